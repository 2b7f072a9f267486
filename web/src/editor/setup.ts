// The document editor: CodeMirror with Markdown, its history and search, and the app's keys.
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching, defaultHighlightStyle, indentOnInput, syntaxHighlighting } from "@codemirror/language";
import { EditorState, type Extension } from "@codemirror/state";
import {
  EditorView, drawSelection, highlightActiveLine, keymap, lineNumbers, placeholder,
} from "@codemirror/view";
import { searchKeymap, highlightSelectionMatches } from "@codemirror/search";
import { docText } from "./docText";
import { fromHost } from "./hostSync";
import { markdownSupport } from "./markdownSupport";
import { tabPassesUntilTyped } from "./tabFocus";

export interface EditorCallbacks {
  /** The text is read only when it is needed: a keystroke in a large document stays cheap. */
  onChange(text: () => string): void;
  onSave(): void;
}

const theme = EditorView.theme({
  "&": { height: "100%", fontSize: "14px" },
  ".cm-scroller": { fontFamily: "ui-monospace, 'DejaVu Sans Mono', monospace", lineHeight: "1.55" },
  ".cm-content": { padding: "12px 0", caretColor: "var(--fg)" },
  ".cm-gutters": { background: "var(--bg-side)", color: "var(--muted)", border: "none" },
  ".cm-activeLine": { background: "color-mix(in srgb, var(--accent) 6%, transparent)" },
  "&.cm-focused": { outline: "none" },
});

export function editorExtensions(cb: EditorCallbacks, readOnly = false): Extension {
  return [
    lineNumbers(),
    history(),
    drawSelection(),
    indentOnInput(),
    bracketMatching(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    markdownSupport(),
    EditorView.lineWrapping,
    placeholder("Start writing…"),
    keymap.of([
      { key: "Mod-s", preventDefault: true, run: () => (cb.onSave(), true) },
      ...defaultKeymap, ...historyKeymap, ...searchKeymap, indentWithTab,
    ]),
    tabPassesUntilTyped(),
    EditorState.readOnly.of(readOnly),
    EditorView.updateListener.of((u) => {
      if (u.docChanged && !u.transactions.every((t) => t.annotation(fromHost))) {
        const doc = u.state.doc;
        cb.onChange(() => docText(doc));
      }
    }),
    theme,
  ];
}
