import { markdownLanguage } from "@codemirror/lang-markdown";
import { EditorState } from "@codemirror/state";
import { TreeFragment, type Input, type Tree } from "@lezer/common";
import { describe, expect, test } from "vitest";
import { editorMarkdownParser, markdownSupport } from "./markdownSupport";

const parser = editorMarkdownParser();

// A string input that counts the parser's reads (about one per line it looks at).
function countingInput(text: string): Input & { count: number } {
  const input = {
    count: 0,
    length: text.length,
    lineChunks: false,
    chunk(from: number) {
      input.count += 1;
      return text.slice(from, from + 1024);
    },
    read(from: number, to: number) {
      input.count += 1;
      return text.slice(from, to);
    },
  };
  return input;
}

// Parses `before`, applies one edit incrementally; answers the new tree, a fresh parse of the
// new text, and how many reads of the new text the incremental parse made.
function edit(before: string, at: number, remove: number, insert: string, stopAt?: number) {
  const old = parse(before, [], stopAt);
  const after = before.slice(0, at) + insert + before.slice(at + remove);
  const fragments = TreeFragment.applyChanges(TreeFragment.addTree(old, [], stopAt !== undefined), [
    { fromA: at, toA: at + remove, fromB: at, toB: at + insert.length },
  ]);
  const input = countingInput(after);
  const incremental = parse(input, fragments, stopAt === undefined ? undefined : stopAt + insert.length - remove);
  return { incremental, fresh: parse(after, [], stopAt === undefined ? undefined : stopAt + insert.length - remove), reads: input.count };
}

function parse(input: string | Input, fragments: readonly TreeFragment[], stopAt?: number): Tree {
  const run = parser.startParse(input, fragments);
  if (stopAt !== undefined) run.stopAt(stopAt);
  for (;;) {
    const tree = run.advance();
    if (tree) return tree;
  }
}

const prose = (lines: number) => Array.from({ length: lines }, (_, i) => `Line ${i} of a paragraph without blank lines.`).join("\n");
const LINES = 3000;
const LONG = `# Title\n\n${prose(LINES)}\n`;

describe("the editor's Markdown parser", () => {
  test.each([
    ["a character at the start of a long paragraph", LONG, 12, 0, "x"],
    ["a character in its middle", LONG, LONG.length >> 1, 0, "x"],
    ["a character at its end", LONG, LONG.length - 3, 0, "x"],
    ["a line break in its middle", LONG, LONG.length >> 1, 0, "\n"],
    ["a blank line in its middle", LONG, LONG.indexOf("\n", LONG.length >> 1), 0, "\n\n"],
    ["a setext underline under a paragraph", "para one\n\npara two\nnext", 20, 0, "\n==="],
    ["a fence opened before later blocks", `${prose(5)}\n\n${prose(5)}\n\n${prose(5)}`, 260, 0, "\n```\n"],
    ["a lazy line joined to a quote", "> quoted\n\nafter\nmore", 9, 1, ""],
    ["a list item's text", "- one\n- two\n\n  still two\n- three\n\ntail", 8, 0, "x"],
    ["a deletion across blocks", `${prose(5)}\n\n${prose(5)}\n\n${prose(5)}`, 200, 300, ""],
  ])("%s parses as a fresh parse would", (_name, doc, at, remove, insert) => {
    const { incremental, fresh } = edit(doc, at, remove, insert);
    expect(incremental.toString()).toBe(fresh.toString());
  });

  test.each([
    ["near the start", 20],
    ["in the middle", LONG.length >> 1],
    ["near the end", LONG.length - 20],
  ])("a keystroke %s of a long paragraph re-reads a few of its lines", (_name, at) => {
    expect(edit(LONG, at, 0, "x").reads).toBeLessThan(LINES / 10);
  });

  test("a tree parsed part of the way is reused up to near its end", () => {
    const { incremental, fresh, reads } = edit(LONG, 20, 0, "x", 60_000);
    expect(incremental.toString()).toBe(fresh.toString());
    expect(reads).toBeLessThan(LINES / 10);
  });

  test("Markdown's own commands take the trees as Markdown", () => {
    const state = EditorState.create({ doc: "- item", extensions: markdownSupport() });
    expect(markdownLanguage.isActiveAt(state, 3)).toBe(true);
  });
});
