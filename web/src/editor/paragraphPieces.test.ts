import { markdown } from "@codemirror/lang-markdown";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { describe, expect, test } from "vitest";
import { paragraphPieces } from "./paragraphPieces";

const stateOf = (doc: string, pieceLines: number) =>
  EditorState.create({ doc, extensions: markdown({ extensions: [paragraphPieces(pieceLines)] }) });

// Each top-level block as "Name:first line-last line", lines counted from 1.
function blocksOf(state: EditorState): string[] {
  const tree = ensureSyntaxTree(state, state.doc.length, 5000);
  if (!tree) throw new Error("the document did not parse");
  const out: string[] = [];
  for (let node = tree.topNode.firstChild; node; node = node.nextSibling) {
    out.push(`${node.name}:${state.doc.lineAt(node.from).number}-${state.doc.lineAt(node.to).number}`);
  }
  return out;
}

const blocks = (doc: string, pieceLines: number) => blocksOf(stateOf(doc, pieceLines));

const lines = (n: number, text = "prose") => Array.from({ length: n }, () => text).join("\n");

describe("paragraphPieces", () => {
  test.each([
    ["a short paragraph stays whole", lines(3), ["Paragraph:1-3"]],
    ["a paragraph of exactly the limit stays whole", lines(4), ["Paragraph:1-4"]],
    ["a long paragraph is parsed in pieces", lines(10), ["Paragraph:1-4", "Paragraph:5-8", "Paragraph:9-10"]],
    ["each paragraph counts its own lines", `${lines(3)}\n\n${lines(5)}`, ["Paragraph:1-3", "Paragraph:5-8", "Paragraph:9-9"]],
    ["other blocks are untouched", `# Head\n\n\`\`\`\n${lines(9)}\n\`\`\``, ["ATXHeading1:1-1", "FencedCode:3-13"]],
  ])("%s", (_name, doc, want) => expect(blocks(doc, 4)).toEqual(want));

  test("inline syntax inside a piece is still parsed", () => {
    const state = stateOf(`${lines(5)}\n*stressed* and \`code\``, 4);
    const names: string[] = [];
    ensureSyntaxTree(state, state.doc.length, 5000)?.iterate({ enter: (n) => void names.push(n.name) });
    expect(names).toEqual(expect.arrayContaining(["Emphasis", "InlineCode"]));
  });

  test.each([
    ["a character typed keeps the pieces where they were", { from: 30, insert: "x" }, ["Paragraph:1-4", "Paragraph:5-8", "Paragraph:9-10"]],
    ["a line break moves the later pieces", { from: 32, insert: "\n" }, ["Paragraph:1-4", "Paragraph:5-8", "Paragraph:9-11"]],
  ])("%s, as a parse from scratch would", (_name, change, want) => {
    const start = stateOf(lines(10), 4);
    ensureSyntaxTree(start, start.doc.length, 5000);
    const typed = start.update({ changes: change }).state;
    expect(blocksOf(typed)).toEqual(want);
    expect(blocks(typed.doc.toString(), 4)).toEqual(want);
  });
});
