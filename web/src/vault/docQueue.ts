// The page's operations on one file run one after the other: a save, a rename, a delete or a
// read of a path waits for every operation on that path asked for before it. An operation on two
// paths (a move) waits for both and holds both. Operations on other paths go on side by side.

const tails = new Map<string, Promise<unknown>>();
// How many operations each path has been asked for, so that a read made ahead can tell whether
// anything was asked of its file after it.
const askedCounts = new Map<string, number>();

const keyOf = (vault: string, path: string) => `${vault}\u0000${path}`;

/** Runs `op` once every earlier operation on any of `paths` has settled, whatever its outcome. */
export function inOrder<T>(vault: string, paths: string[], op: () => Promise<T>): Promise<T> {
  const keys = [...new Set(paths.map((p) => keyOf(vault, p)))];
  const before = keys.map((k) => tails.get(k)).filter((t): t is Promise<unknown> => t !== undefined);
  for (const k of keys) askedCounts.set(k, (askedCounts.get(k) ?? 0) + 1);
  const run = Promise.allSettled(before).then(op);
  const settled = run.then(
    () => undefined,
    () => undefined,
  );
  for (const k of keys) tails.set(k, settled);
  // The last operation on a path leaves no trace once it is done.
  void settled.then(() => {
    for (const k of keys) if (tails.get(k) === settled) tails.delete(k);
  });
  return run;
}

/** Settles once everything asked for so far on the path is done (for tests and for leaving). */
export function idle(vault: string, path: string): Promise<void> {
  return inOrder(vault, [path], async () => undefined);
}

/** How many operations have been asked for on the path so far. */
export function askedCount(vault: string, path: string): number {
  return askedCounts.get(keyOf(vault, path)) ?? 0;
}
