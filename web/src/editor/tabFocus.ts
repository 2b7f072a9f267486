// Tab passes through the editor until the user types in it, so that a keyboard user moving
// through the page is never caught by indentation; once typing, Tab indents, and Escape then Tab
// leaves (the view's own handling of Escape, which lets the next Tab move the focus).
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";

// The view ends a timed tab-focus mode at the first key other than Tab, Escape or a modifier:
// a day is "until the user types".
const UNTIL_TYPED_MS = 86_400_000;

export const tabPassesUntilTyped = (): Extension =>
  EditorView.domEventObservers({ focus: (_event, view) => view.setTabFocusMode(UNTIL_TYPED_MS) });
