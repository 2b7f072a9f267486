// Text from disk reaches the editor as the few lines that differ, marked as the host's: it is
// neither an edit to save nor a step of the user's history. An undo takes back the user's own
// typing (mapped across the change from disk), never a teammate's or an agent's change, which a
// save would then write over theirs; the cursor stays where the user left it.
import { Annotation, Transaction, type EditorState, type TransactionSpec } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { lineEdits } from "../vault/merge";
import { docText } from "./docText";

/** Marks a change that came from disk, so that it is neither a user edit nor a reason to save. */
export const fromHost = Annotation.define<true>();

/** The transaction that turns the editor's text into `text`, or null when they are the same. */
export function hostTextChange(state: EditorState, text: string): TransactionSpec | null {
  const changes = lineEdits(docText(state.doc), text);
  if (changes.length === 0) return null;
  return { changes, annotations: [fromHost.of(true), Transaction.addToHistory.of(false)] };
}

export function applyHostText(view: EditorView, text: string): void {
  const change = hostTextChange(view.state, text);
  if (change) view.dispatch(change);
}
