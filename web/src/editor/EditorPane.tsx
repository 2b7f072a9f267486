// The only place React meets CodeMirror: React decides which document is open, CodeMirror owns
// its text.
import { useEffect, useLayoutEffect, useRef } from "react";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { adoptEditorStyles } from "./cspStyles";
import { applyHostText, editorExtensions } from "./setup";

export interface EditorPaneProps {
  docKey: string;
  initial: string;
  /** Text from disk to show in place of the current one (only given while nothing is unsaved). */
  hostText: string | null;
  onChange(text: () => string): void;
  onSave(): void;
}

export default function EditorPane({ docKey, initial, hostText, onChange, onSave }: EditorPaneProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const callbacks = useRef({ onChange, onSave });
  callbacks.current = { onChange, onSave };

  // Made in the commit that shows the pane, so that the first frame painted holds the editor.
  useLayoutEffect(() => {
    if (!host.current) return;
    const v = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: initial,
        extensions: editorExtensions({
          onChange: (t) => callbacks.current.onChange(t),
          onSave: () => callbacks.current.onSave(),
        }),
      }),
    });
    view.current = v;
    adoptEditorStyles();
    performance.mark("quevra:editor-ready");
    return () => {
      v.destroy();
      view.current = null;
    };
    // A new document gets a new editor; the initial text of the same one is not reapplied.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [docKey]);

  useEffect(() => {
    if (hostText !== null && view.current) applyHostText(view.current, hostText);
  }, [hostText]);

  return <div ref={host} className="editor" data-testid="editor" />;
}
