// The only place React meets CodeMirror: React decides which document is open, CodeMirror owns
// its text.
import { useId, useLayoutEffect, useRef } from "react";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { useDocsTexts } from "../i18n/docsTexts";
import { adoptEditorStyles } from "./cspStyles";
import { docText } from "./docText";
import { applyHostText } from "./hostSync";
import { LineBreaks } from "./lineBreaks";
import { editorExtensions } from "./setup";

/** What the page does with the editor's text outside of the user's typing. */
export interface EditorAccess {
  text(): string;
  /** Shows text from disk as a change of its own (neither an edit nor a save). */
  show(text: string): void;
  /** True while an input method composes text that is not final yet. */
  composing(): boolean;
  /** Takes the focus with the cursor at the end of the first line, where a new document's title ends. */
  focusAtFirstLineEnd(): void;
}

export interface EditorPaneProps {
  docKey: string;
  initial: string;
  /** Hands over the editor's text while the editor exists, and null once it is gone. */
  bind?(access: EditorAccess | null): void;
  onChange(text: () => string): void;
  onSave(): void;
}

export default function EditorPane({ docKey, initial, bind, onChange, onSave }: EditorPaneProps) {
  const host = useRef<HTMLDivElement>(null);
  const helpId = useId();
  const t = useDocsTexts();
  const view = useRef<EditorView | null>(null);
  const callbacks = useRef({ onChange, onSave, bind });
  callbacks.current = { onChange, onSave, bind };

  // Made in the commit that shows the pane, so that the first frame painted holds the editor.
  useLayoutEffect(() => {
    if (!host.current) return;
    // The editor joins lines with "\n"; the page reads and writes the text with the file's endings.
    const breaks = new LineBreaks(initial);
    const v = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: initial,
        extensions: [
          editorExtensions({
            onChange: (t) => callbacks.current.onChange(() => breaks.restore(t())),
            onSave: () => callbacks.current.onSave(),
          }),
          EditorView.contentAttributes.of({ "aria-describedby": helpId }),
        ],
      }),
    });
    view.current = v;
    callbacks.current.bind?.({
      text: () => breaks.restore(docText(v.state.doc)),
      show: (text) => applyHostText(v, breaks.take(text)),
      composing: () => v.composing,
      focusAtFirstLineEnd: () => {
        v.dispatch({ selection: { anchor: v.state.doc.line(1).to } });
        v.focus();
      },
    });
    adoptEditorStyles();
    performance.mark("quevra:editor-ready");
    return () => {
      callbacks.current.bind?.(null);
      v.destroy();
      view.current = null;
    };
    // A new document gets a new editor; the initial text of the same one is not reapplied.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [docKey]);

  return (
    <>
      <div ref={host} className="editor" data-testid="editor" />
      <span id={helpId} className="sr-only" data-testid="editor-help">{t.editorHelp}</span>
    </>
  );
}
