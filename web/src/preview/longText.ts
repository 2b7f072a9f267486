// Text the engine lays out in one go. A run of characters with no break opportunity (a pasted
// key, a minified line, a stretch of Base64) costs its line breaking time that grows much faster
// than the run, and a very large text blocks the page however it is broken. So every long run is
// given a break opportunity every BREAK_EVERY characters (an opportunity, never a character: a
// copy of the text is unchanged), and what one text shows is bounded, with the rest a step away.

/** Characters of one run without white space after which a break opportunity is offered. */
export const BREAK_EVERY = 80;

/** How much of one text is shown at first; each "show more" adds as much again. */
export const SHOWN_STEP = 50_000;

const isSpace = (c: string) => c === " " || c === "\n" || c === "\t" || c === "\r" || c === "\f";

// A cut between the two halves of a surrogate pair would split one character in two.
const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/** The text in pieces, none with a run longer than BREAK_EVERY characters without white space. */
export function breakablePieces(text: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  let run = 0;
  for (let i = 0; i < text.length; i++) {
    if (isSpace(text.charAt(i))) {
      run = 0;
      continue;
    }
    if (isHighSurrogate(text.charCodeAt(i))) continue;
    if (++run < BREAK_EVERY) continue;
    pieces.push(text.slice(start, i + 1));
    start = i + 1;
    run = 0;
  }
  if (start < text.length || pieces.length === 0) pieces.push(text.slice(start));
  return pieces;
}

/**
 * The HTML with `<wbr>` in every long run of its text: never inside a tag (quoted attribute
 * values included) nor inside a character reference.
 */
export function breakLongRunsInHtml(html: string): string {
  let out = "";
  let run = 0;
  let i = 0;
  while (i < html.length) {
    const c = html.charAt(i);
    if (c === "<") {
      const end = tagEnd(html, i);
      out += html.slice(i, end);
      i = end;
      run = 0;
      continue;
    }
    let unit = c;
    if (c === "&") {
      const semi = html.indexOf(";", i);
      if (semi > i && semi - i <= 32) unit = html.slice(i, semi + 1);
    } else if (isHighSurrogate(html.charCodeAt(i)) && i + 1 < html.length) {
      unit = html.slice(i, i + 2);
    }
    out += unit;
    i += unit.length;
    if (isSpace(c)) {
      run = 0;
    } else if (++run >= BREAK_EVERY) {
      out += "<wbr>";
      run = 0;
    }
  }
  return out;
}

// Where the tag that opens at `at` ends: after its ">", quoted values skipped.
function tagEnd(html: string, at: number): number {
  let quote: string | null = null;
  for (let i = at + 1; i < html.length; i++) {
    const c = html.charAt(i);
    if (quote) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === ">") {
      return i + 1;
    }
  }
  return html.length;
}

export interface Clipped {
  shown: string;
  /** How many characters of the text are not shown. */
  hidden: number;
}

/** The start of the text within `limit` characters, cut at a line's end when one is near. */
export function clipText(text: string, limit: number): Clipped {
  if (text.length <= limit) return { shown: text, hidden: 0 };
  let cut = text.lastIndexOf("\n", limit);
  if (cut < limit * 0.9) cut = limit;
  if (isHighSurrogate(text.charCodeAt(cut - 1))) cut -= 1;
  return { shown: text.slice(0, cut), hidden: text.length - cut };
}
