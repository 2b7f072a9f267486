// The floor of the editor: the page's own editor extensions over a document read through the
// host, in a bare page. The box it fills is set from outside to the page's editor's, so that
// both draw the same lines. Opening marks the same moment as the page.
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { readDocSource } from "../../../web/src/bridge/commands";
import { adoptEditorStyles } from "../../../web/src/editor/cspStyles";
import { editorExtensions } from "../../../web/src/editor/setup";
import { warmEditor } from "../../../web/src/editor/warmUp";
import "./floor.css";

// "#/<vault>/<vault-relative path>" opens that document.
async function open(): Promise<void> {
  const match = /^#\/([^/]+)\/(.+)$/.exec(window.location.hash);
  const host = document.getElementById("root");
  if (!match || !host) return;
  const text = await readDocSource(match[1], decodeURIComponent(match[2]));
  if (text === null) throw new Error(`${match[2]}: no such document`);
  host.replaceChildren();
  const pane = document.createElement("div");
  pane.className = "editor";
  pane.dataset.openDoc = match[2];
  host.append(pane);
  new EditorView({
    parent: pane,
    state: EditorState.create({ doc: text, extensions: editorExtensions({ onChange() {}, onSave() {} }) }),
  });
  adoptEditorStyles();
  performance.mark("quevra:editor-ready");
}

// The page readies its editor while idle before a document is opened: so does the floor.
warmEditor();
window.addEventListener("hashchange", () => void open());
