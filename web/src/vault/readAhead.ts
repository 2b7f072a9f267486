// Opening a document reads its file as soon as the URL names it, while the views are still being
// drawn: the read goes in the file's order like any step (docQueue.ts), and the document's view
// takes it only when nothing else was asked of the file after it. One read is held at a time,
// and the first document loaded after it takes it or drops it, so that no old text is shown.
import { askedCount, inOrder } from "./docQueue";

type Ahead = { vault: string; path: string; asked: number; text: Promise<string | null> };

let ahead: Ahead | null = null;

/** Starts reading the file for a document about to open. */
export function readAhead(vault: string, path: string, read: (vault: string, path: string) => Promise<string | null>): void {
  const text = inOrder(vault, [path], () => read(vault, path));
  // A failure is for the view that takes the read; a read nobody takes fails unheard.
  text.catch(() => {});
  ahead = { vault, path, asked: askedCount(vault, path), text };
}

/** Drops the read held, if any: the URL no longer names its document. */
export function dropReadAhead(): void {
  ahead = null;
}

/** The read made ahead for this file when nothing was asked of it since, or null; held no more after. */
export function takeReadAhead(vault: string, path: string): Promise<string | null> | null {
  const held = ahead;
  ahead = null;
  if (!held || held.vault !== vault || held.path !== path || held.asked !== askedCount(vault, path)) return null;
  return held.text;
}
