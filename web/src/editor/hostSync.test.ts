import { history, undo } from "@codemirror/commands";
import { EditorSelection, EditorState, type Transaction } from "@codemirror/state";
import { expect, test } from "vitest";
import { fromHost, hostTextChange } from "./hostSync";

const lines = (...l: string[]) => l.map((x) => `${x}\n`).join("");

// An editor state the user typed into, with its history, as a headless editor holds it.
function typed(initial: string, typing: string, at: number) {
  let state = EditorState.create({ doc: initial, extensions: history() });
  state = state.update({ changes: { from: at, insert: typing }, selection: EditorSelection.cursor(at + typing.length), userEvent: "input.type" }).state;
  return state;
}

test("text from disk comes in as the lines that changed, the cursor stays, one undo takes back only that", () => {
  const initial = lines("# Title", "first", "middle", "last");
  const at = initial.indexOf("middle") + "middle".length;
  let state = typed(initial, " typed", at);
  const cursor = state.selection.main.head;
  const disk = lines("# Title from disk", "first", "middle typed", "last", "added on disk");
  const spec = hostTextChange(state, disk);
  expect(spec).not.toBeNull();
  const tr: Transaction = state.update(spec!);
  expect(tr.annotation(fromHost)).toBe(true);
  state = tr.state;
  expect(state.doc.toString()).toBe(disk);
  expect(state.selection.main.head).toBe(cursor + " from disk".length);

  undo({ state, dispatch: (t) => (state = t.state) });
  expect(state.doc.toString()).toBe(lines("# Title", "first", "middle typed", "last"));
  undo({ state, dispatch: (t) => (state = t.state) });
  expect(state.doc.toString()).toBe(initial);
  expect(hostTextChange(state, initial)).toBeNull();
});
