// Saves the page has started or still owes: what must be on disk before the app restarts for an
// update or the page leaves a document. An open document registers a flush that writes its
// unsaved text and settles once it is written, or rejects with why it was not.

export type Flush = () => Promise<unknown>;

const flushes = new Set<Flush>();

/** Registers a flush; answers the function that takes it back (a view's cleanup). */
export function register(flush: Flush): () => void {
  flushes.add(flush);
  return () => {
    flushes.delete(flush);
  };
}

/** Saves that did not happen, each with its own reason, said as a sentence to the user. */
export class SavesFailed extends Error {
  constructor(readonly reasons: string[]) {
    super(`a document could not be saved: ${reasons.join("; ")}`);
  }
}

/**
 * Runs every registered flush and waits for all of them. Rejects with SavesFailed when any save
 * failed: that text is not on disk, so nothing may go on as if it were.
 */
export async function waitAll(): Promise<void> {
  const results = await Promise.allSettled([...flushes].map((flush) => flush()));
  const failures = results.flatMap((r) =>
    r.status === "rejected" ? [r.reason instanceof Error ? r.reason.message : String(r.reason)] : [],
  );
  if (failures.length > 0) throw new SavesFailed(failures);
}
