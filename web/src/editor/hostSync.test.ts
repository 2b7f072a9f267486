import { history, redo, undo, undoDepth } from "@codemirror/commands";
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

test("text from disk comes in as the lines that changed and the cursor stays; undo takes back only the user's typing", () => {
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

  // The user's step, mapped across the change from disk, is the only one there is to undo.
  expect(undoDepth(state)).toBe(1);
  undo({ state, dispatch: (t) => (state = t.state) });
  expect(state.doc.toString()).toBe(lines("# Title from disk", "first", "middle", "last", "added on disk"));
  expect(undo({ state, dispatch: (t) => (state = t.state) })).toBe(false);
  redo({ state, dispatch: (t) => (state = t.state) });
  expect(state.doc.toString()).toBe(disk);
  expect(hostTextChange(state, disk)).toBeNull();
});

test("an undo right after a change from disk, with nothing typed, leaves the change in place", () => {
  let state = EditorState.create({ doc: lines("a", "b"), extensions: history() });
  state = state.update(hostTextChange(state, lines("a", "b from a teammate"))!).state;
  expect(undo({ state, dispatch: (t) => (state = t.state) })).toBe(false);
  expect(state.doc.toString()).toBe(lines("a", "b from a teammate"));
});
