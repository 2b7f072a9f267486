// The first editor of a page runs CodeMirror's code for the first time and mounts its styles,
// which takes several times as long as making any later one. One made and dropped while the page
// is idle pays for that ahead of the first document the user opens.
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { adoptEditorStyles } from "./cspStyles";
import { editorExtensions } from "./setup";

const SAMPLE = "# Heading\n\nSome *emphasis*, `code` and a [link](other.md).\n\n- a list\n- of items\n\n> a quote\n";

let warmed = false;

export function warmEditor(): void {
  if (warmed) return;
  warmed = true;
  const host = document.createElement("div");
  host.className = "editor editor-warm-up";
  host.setAttribute("aria-hidden", "true");
  document.body.append(host);
  const view = new EditorView({
    parent: host,
    state: EditorState.create({ doc: SAMPLE, extensions: editorExtensions({ onChange() {}, onSave() {} }) }),
  });
  adoptEditorStyles();
  // Dropped once it has been measured and drawn, or soon in a window that does not draw.
  let dropped = false;
  const drop = () => {
    if (dropped) return;
    dropped = true;
    view.destroy();
    host.remove();
  };
  requestAnimationFrame(() => setTimeout(drop, 0));
  setTimeout(drop, 1000);
}
