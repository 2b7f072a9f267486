// Unsaved edits of open documents. Whatever must not lose them (leaving a document, installing
// an update) flushes them first.
type Flush = () => Promise<boolean>;

const flushes = new Set<Flush>();

export function registerPendingSave(flush: Flush): () => void {
  flushes.add(flush);
  return () => flushes.delete(flush);
}

/** Saves every unsaved edit; true when all were saved. */
export async function flushPendingSaves(): Promise<boolean> {
  const results = await Promise.all([...flushes].map((f) => f().catch(() => false)));
  return results.every(Boolean);
}
