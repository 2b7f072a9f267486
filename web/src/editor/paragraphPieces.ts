// The Markdown parser reads a paragraph's inline syntax in one go, only once the paragraph has
// ended, and parses it again whole after each change inside it. A document of one paragraph
// thousands of lines long (a pasted log, a long poem) would cost a full pass over it at open and
// on every keystroke. Such a paragraph is parsed as pieces of a bounded number of lines instead:
// each keystroke re-reads one piece. Only highlighting sees the seam, for the rare emphasis or
// link that spans it.
import type { LeafBlock, MarkdownConfig } from "@lezer/markdown";

export const PARAGRAPH_PIECE_LINES = 50;

export function paragraphPieces(lines = PARAGRAPH_PIECE_LINES): MarkdownConfig {
  // Called once per further line of a paragraph, so counting the calls counts its lines.
  const seen = new WeakMap<LeafBlock, number>();
  return {
    parseBlock: [
      {
        name: "ParagraphPiece",
        endLeaf: (_cx, _line, leaf) => {
          const count = (seen.get(leaf) ?? 1) + 1;
          seen.set(leaf, count);
          return count > lines;
        },
      },
    ],
  };
}
