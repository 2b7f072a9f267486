import { EditorState, type ChangeSpec } from "@codemirror/state";
import { expect, test } from "vitest";
import { merge3 } from "../vault/merge";
import { gitMergeFile } from "../testing/gitMergeFile";
import { docText } from "./docText";
import { LineBreaks } from "./lineBreaks";

// The text on disk in an editor as the page makes one, and what the page would save after `edits`.
function edited(raw: string, ...edits: ChangeSpec[]): string {
  const breaks = new LineBreaks(raw);
  let state = EditorState.create({ doc: raw });
  for (const changes of edits) state = state.update({ changes, userEvent: "input" }).state;
  return breaks.restore(docText(state.doc));
}

test.each([
  ["LF", "a\nb\nc\n"],
  ["CRLF", "a\r\nb\r\nc\r\n"],
  ["mixed", "a\r\nb\nc\r\nd"],
  ["lone CR", "a\rb\rc\r"],
  ["CRLF, no break at the end", "a\r\nb"],
])("%s: a letter typed and deleted leaves every byte as it was", (_name, raw) => {
  expect(edited(raw, { from: 2, insert: "x" }, { from: 2, to: 3 })).toBe(raw);
});

test.each([
  ["CRLF: a changed line keeps its ending, a new line takes CRLF", "a\r\nb\r\nc\r\n",
    [{ from: 2, to: 3, insert: "B" }, { from: 6, insert: "d\n" }], "a\r\nB\r\nc\r\nd\r\n"],
  ["mixed: a changed line keeps its own ending, a new one the usual", "a\r\nb\nc\r\nd\r\n",
    [{ from: 2, to: 3, insert: "B" }, { from: 4, insert: "x\n" }], "a\r\nB\nx\r\nc\r\nd\r\n"],
  ["lone CR: a line split in two", "ab\rc\r", [{ from: 1, insert: "\n" }], "a\rb\rc\r"],
  ["CRLF: a break added at the end", "a\r\nb", [{ from: 3, insert: "\n" }], "a\r\nb\r\n"],
  ["CRLF: lines removed", "a\r\nb\r\nc\r\n", [{ from: 0, to: 4 }], "c\r\n"],
] as const)("%s", (_name, raw, edits, want) => {
  expect(edited(raw, ...edits)).toBe(want);
});

test("text from disk is taken as the new layout, and the editor holds it with \"\\n\" breaks", () => {
  const breaks = new LineBreaks("a\nb\n");
  expect(breaks.take("a\r\nb\r\nc\r\n")).toBe("a\nb\nc\n");
  expect(breaks.restore("a\nb\nc\n")).toBe("a\r\nb\r\nc\r\n");
  expect(breaks.restore("a\nb\nc\nd\n")).toBe("a\r\nb\r\nc\r\nd\r\n");
});

test("a CRLF document the user changed at line 1 and the file at line 5 merges as git merge-file merges it", () => {
  const base = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\n";
  const mine = edited(base, { from: 0, to: 3, insert: "ONE" });
  const theirs = base.replace("five", "FIVE");
  const merged = merge3(base, mine, theirs);
  expect(merged).toEqual({ clean: true, text: "ONE\r\ntwo\r\nthree\r\nfour\r\nFIVE\r\nsix\r\n" });
  expect(gitMergeFile(base, mine, theirs)).toBe("ONE\r\ntwo\r\nthree\r\nfour\r\nFIVE\r\nsix\r\n");
});
