// An answer streams in as many small chunks. Rendering its whole Markdown again at each chunk
// costs the square of its length; split at the blank lines between its blocks, only the last
// block (the one still growing) is rendered again. A blank line inside a fenced code block is
// part of that block.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** The answer's Markdown blocks, in order; joined they give the answer back. */
export function answerBlocks(text: string): string[] {
  const blocks: string[] = [];
  let fence: string | null = null;
  let start = 0;
  let at = 0;
  while (at < text.length) {
    const end = text.indexOf("\n", at);
    const lineEnd = end < 0 ? text.length : end;
    const line = text.slice(at, lineEnd);
    const marker = FENCE.exec(line)?.[1] ?? null;
    if (fence === null && marker !== null) {
      fence = marker;
    } else if (fence !== null && marker !== null && marker.charAt(0) === fence.charAt(0) && marker.length >= fence.length && line.trim() === marker) {
      fence = null;
    } else if (fence === null && line.trim() === "" && lineEnd > start && end >= 0) {
      blocks.push(text.slice(start, end + 1));
      start = end + 1;
    }
    at = end < 0 ? text.length : end + 1;
  }
  if (start < text.length) blocks.push(text.slice(start));
  return blocks;
}
