// What the page ends before a reload takes it away: the agent sessions it started, whose adapters
// would otherwise run on unseen, with their permission requests never to be answered. The
// native side ends what is left at the app's own exit.

export type Ender = () => Promise<unknown>;

const enders = new Set<Ender>();
// A session that will not stop does not keep the page from reloading past this.
const END_WAIT_MS = 3000;

/** Registers what to end; answers the function that takes it back. */
export function onPageEnd(end: Ender): () => void {
  enders.add(end);
  return () => {
    enders.delete(end);
  };
}

/** Ends everything registered, each failure logged; settles at the latest after a short wait. */
export async function endAll(): Promise<void> {
  const ending = Promise.allSettled(
    [...enders].map((end) =>
      end().catch((error: unknown) => console.error(`page end: ${error instanceof Error ? error.message : String(error)}`)),
    ),
  );
  await Promise.race([ending, new Promise((resolve) => setTimeout(resolve, END_WAIT_MS))]);
}
