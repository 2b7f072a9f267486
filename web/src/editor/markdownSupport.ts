// Markdown for the editor, made to stay fast in documents of megabytes.
//
// CodeMirror parses again after each change, reusing the old tree where the text is the same.
// Before a change (and before the end of a tree parsed only part of the way) the Markdown parser
// reuses blocks only up to the last blank line, since a change can alter the block just before
// it (a setext underline, a lazy continuation line). In a document whose blank lines are far
// apart, that reuses next to nothing: each keystroke parsed everything from the last blank line
// on. Here the reusable part ends instead at a block boundary two blocks before the change, which
// a change cannot reach; with long paragraphs parsed in pieces (paragraphPieces), a keystroke
// re-reads a few pieces wherever it is.
import { markdown } from "@codemirror/lang-markdown";
import { Language, LanguageSupport } from "@codemirror/language";
import { Parser, TreeFragment, type Input, type PartialParse } from "@lezer/common";
import { paragraphPieces } from "./paragraphPieces";

/** The fragments as the Markdown parser may reuse them: an open end moved back to a safe block boundary. */
export function reusableFragments(fragments: readonly TreeFragment[]): readonly TreeFragment[] {
  return fragments.map((fragment) => {
    if (!fragment.openEnd) return fragment;
    const end = safeEnd(fragment);
    return end > fragment.from ? new TreeFragment(fragment.from, end, fragment.tree, fragment.offset, fragment.openStart, false) : fragment;
  });
}

// The end of the last top-level block that neither holds the fragment's end nor lies just
// before the block that does; -1 when there is none.
function safeEnd(fragment: TreeFragment): number {
  let block = fragment.tree.topNode.childBefore(fragment.to + fragment.offset);
  for (let i = 0; i < 2 && block; i += 1) block = block.prevSibling;
  return block ? block.to - fragment.offset : -1;
}

class ReusingParser extends Parser {
  constructor(private readonly inner: Parser) {
    super();
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    return this.inner.createParse(input, reusableFragments(fragments), ranges);
  }
}

/** The parser the editor's Markdown uses (exported for its tests). */
export function editorMarkdownParser(): Parser {
  return new ReusingParser(markdown({ extensions: [paragraphPieces()] }).language.parser);
}

export function markdownSupport(): LanguageSupport {
  const base = markdown({ extensions: [paragraphPieces()] });
  // The same language data, so that Markdown's own commands know the trees as theirs.
  const language = new Language(base.language.data, new ReusingParser(base.language.parser), [], base.language.name);
  return new LanguageSupport(language, base.support);
}
