// The editor holds lines joined by "\n" whatever ended them on disk ("\r\n", a lone "\r"). What is
// saved gets each line's own ending back: a line the user did not touch keeps its bytes, a changed
// line keeps the ending it had, and a new line takes the ending most of the document uses. A
// document with only "\n" costs nothing.
import { lineEdits } from "../vault/merge";

const BREAK = /\r\n?|\n/g;

/** The text with every line break as "\n", as the editor holds it. */
export const withNewlines = (text: string): string => (text.includes("\r") ? text.replace(/\r\n?/g, "\n") : text);

/** The line endings of one text as it is on disk. */
class Layout {
  readonly lf: string;
  // Where each line starts, in the text as given and in its "\n" form; one more entry for the end.
  readonly #starts: number[] = [0];
  readonly #lfStarts: number[] = [0];
  readonly dominant: string;

  constructor(readonly raw: string) {
    this.lf = withNewlines(raw);
    const counts = new Map<string, number>();
    // Only a text with other breaks than "\n" needs its lines found.
    let lfAt = 0;
    if (this.lf !== raw) {
      for (const m of raw.matchAll(BREAK)) {
        counts.set(m[0], (counts.get(m[0]) ?? 0) + 1);
        lfAt += m.index - this.#starts[this.#starts.length - 1]! + 1;
        this.#starts.push(m.index + m[0].length);
        this.#lfStarts.push(lfAt);
      }
    }
    let dominant = "\n";
    for (const [eol, n] of counts) if (n > (counts.get(dominant) ?? 0)) dominant = eol;
    this.dominant = dominant;
  }

  /** The line that starts at `offset` of the "\n" form (or the text's end), by its number. */
  lineAt(offset: number): number {
    let lo = 0;
    let hi = this.#lfStarts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.#lfStarts[mid]! <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  /** Where an offset of the "\n" form at a line's start, or at the end, lies in the text as given. */
  rawOffset(offset: number): number {
    if (offset >= this.lf.length) return this.raw.length;
    const line = this.lineAt(offset);
    return this.#starts[line]! + offset - this.#lfStarts[line]!;
  }

  /** What ends line `line`: "" for a last line without a break, or one past the last line. */
  ending(line: number): string {
    if (line + 1 >= this.#starts.length) return "";
    const end = this.#starts[line + 1]!;
    return this.raw[end - 2] === "\r" && this.raw[end - 1] === "\n" ? "\r\n" : this.raw[end - 1]!;
  }
}

export class LineBreaks {
  #layout: Layout;
  #last: { lf: string; raw: string } | null = null;

  constructor(raw: string) {
    this.#layout = new Layout(raw);
  }

  /** Takes `raw` as the text on disk the editor now shows; answers it as the editor holds it. */
  take(raw: string): string {
    this.#layout = new Layout(raw);
    this.#last = null;
    return this.#layout.lf;
  }

  /** The editor's text with each line's ending as on disk. */
  restore(lf: string): string {
    const layout = this.#layout;
    if (layout.raw === layout.lf) return lf;
    if (this.#last?.lf === lf) return this.#last.raw;
    const out: string[] = [];
    let at = 0;
    for (const edit of lineEdits(layout.lf, lf)) {
      const from = layout.rawOffset(edit.from);
      out.push(layout.raw.slice(at, from));
      // The new lines take the endings of the lines they replace, in order; the rest the usual one.
      const first = layout.lineAt(edit.from);
      const replaced = edit.to >= layout.lf.length && !layout.lf.endsWith("\n") ? layout.lineAt(edit.to) + 1 - first
        : layout.lineAt(edit.to) - first;
      const lines = edit.insert.split("\n");
      lines.forEach((line, i) => {
        out.push(line);
        if (i < lines.length - 1) out.push((i < replaced && layout.ending(first + i)) || layout.dominant);
      });
      at = layout.rawOffset(edit.to);
    }
    out.push(layout.raw.slice(at));
    const raw = out.join("");
    this.#last = { lf, raw };
    return raw;
  }
}
