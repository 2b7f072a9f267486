// An editor's text as one string. Joining a large document costs milliseconds, and a save asks
// for it more than once in one step (to merge, then to show the merge): a document's text,
// being immutable, is joined once.
import type { Text } from "@codemirror/state";

const joined = new WeakMap<Text, string>();

/** The text of `doc`, joined once per document state. */
export function docText(doc: Text): string {
  let text = joined.get(doc);
  if (text === undefined) {
    text = doc.toString();
    joined.set(doc, text);
  }
  return text;
}
