// Three-way merge of a document by lines: the text both sides started from, the user's and the
// file's. Each side's changes are first found as one span of the base (the lines it shares with
// the base at its start and end set aside): spans apart merge at once, and only spans that meet
// are compared line by line, so a change in a large document costs a scan, not a comparison of
// every line with every other.
import { diff3MergeRegions, diffIndices } from "node-diff3";

/** Where the two sides changed the same lines differently. */
export interface Overlap {
  base: string;
  mine: string;
  theirs: string;
}

export type Merged = { clean: true; text: string } | { clean: false; overlaps: Overlap[] };

/** One replacement in a text, in its own offsets. */
export interface Edit {
  from: number;
  to: number;
  insert: string;
}

// node-diff3 compares lines in time that grows with the product of the two counts of lines (and
// of the lines that occur often): past this the span is taken as too large to merge line by line,
// and the user decides.
const MAX_LINE_PAIRS = 4_000_000;

/** The lines of a text, each with its own line break, so that joining them gives the text back. */
export function splitLines(text: string): string[] {
  const lines: string[] = [];
  let start = 0;
  for (let nl = text.indexOf("\n"); nl !== -1; nl = text.indexOf("\n", start)) {
    lines.push(text.slice(start, nl + 1));
    start = nl + 1;
  }
  if (start < text.length) lines.push(text.slice(start));
  return lines;
}

// Texts are compared a block at a time (one native comparison each), then by characters within
// the first block that differs: a scan of a megabyte costs a few hundred comparisons.
const BLOCK = 4096;

function sharedHead(a: string, b: string, limit: number): number {
  let at = 0;
  while (at + BLOCK <= limit && a.slice(at, at + BLOCK) === b.slice(at, at + BLOCK)) at += BLOCK;
  while (at < limit && a.charCodeAt(at) === b.charCodeAt(at)) at += 1;
  return at;
}

function sharedTail(a: string, b: string, limit: number): number {
  let n = 0;
  while (n + BLOCK <= limit && a.slice(a.length - n - BLOCK, a.length - n) === b.slice(b.length - n - BLOCK, b.length - n)) {
    n += BLOCK;
  }
  while (n < limit && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n += 1;
  return n;
}

/**
 * The length of the start and of the end that two texts share, each cut to whole lines, and never
 * overlapping within either of them.
 */
export function sharedEnds(a: string, b: string): { head: number; tail: number } {
  const shortest = Math.min(a.length, b.length);
  let head = sharedHead(a, b, shortest);
  head = head === 0 ? 0 : a.lastIndexOf("\n", head - 1) + 1;
  let tail = sharedTail(a, b, shortest - head);
  // The shared end starts at a line's start in both texts, so both middles end with whole lines.
  const atLineStart = (t: string) => t.length === tail || t.charCodeAt(t.length - tail - 1) === 10;
  if (tail > 0 && !(atLineStart(a) && atLineStart(b))) {
    const nl = a.indexOf("\n", a.length - tail);
    tail = nl === -1 ? 0 : a.length - (nl + 1);
  }
  return { head, tail };
}

const middle = (t: string, head: number, tail: number) => t.slice(head, t.length - tail);

function lineCountsFit(first: string[], ...others: string[][]): boolean {
  if (!others.every((other) => first.length * other.length <= MAX_LINE_PAIRS)) return false;
  const counts = new Map<string, number>();
  for (const line of first) counts.set(line, (counts.get(line) ?? 0) + 1);
  return others.every((other) => {
    let pairs = 0;
    for (const line of other) pairs += counts.get(line) ?? 0;
    return pairs <= MAX_LINE_PAIRS;
  });
}

/** The span of `base` that `side` changed (whole lines), and what `side` has in its place. */
function changedSpan(base: string, side: string): { from: number; to: number; insert: string } {
  const { head, tail } = sharedEnds(base, side);
  return { from: head, to: base.length - tail, insert: middle(side, head, tail) };
}

/**
 * Merges the user's changes and the file's since `base`. Clean when they touch different lines
 * (or make the same change); otherwise names each place where they overlap.
 */
export function merge3(base: string, mine: string, theirs: string): Merged {
  if (mine === base || mine === theirs) return { clean: true, text: theirs };
  if (theirs === base) return { clean: true, text: mine };
  // Each side's changes lie within one span of the base; spans apart merge as they are.
  const a = changedSpan(base, mine);
  const b = changedSpan(base, theirs);
  if (a.to < b.from || b.to < a.from) {
    const [first, second] = a.from < b.from ? [a, b] : [b, a];
    return {
      clean: true,
      text: base.slice(0, first.from) + first.insert + base.slice(first.to, second.from) + second.insert + base.slice(second.to),
    };
  }
  const from = Math.min(a.from, b.from);
  const tail = base.length - Math.max(a.to, b.to);
  return mergeLines(base.slice(from, base.length - tail), middle(mine, from, tail), middle(theirs, from, tail),
    mine.slice(0, from), mine.slice(mine.length - tail));
}

function mergeLines(base: string, mine: string, theirs: string, before: string, after: string): Merged {
  const o = splitLines(base);
  const a = splitLines(mine);
  const b = splitLines(theirs);
  if (!lineCountsFit(o, a, b)) return { clean: false, overlaps: [{ base, mine, theirs }] };
  const merged: string[] = [];
  const overlaps: Overlap[] = [];
  for (const region of diff3MergeRegions(a, o, b)) {
    if (region.stable) {
      merged.push(...region.bufferContent);
      continue;
    }
    const mineText = region.aContent.join("");
    const theirsText = region.bContent.join("");
    if (mineText === theirsText) merged.push(mineText);
    else overlaps.push({ base: region.oContent.join(""), mine: mineText, theirs: theirsText });
  }
  if (overlaps.length > 0) return { clean: false, overlaps };
  return { clean: true, text: before + merged.join("") + after };
}

/**
 * The replacements that turn `from` into `to`, line by line, each as small as the lines allow, so
 * that a change elsewhere leaves a cursor where it is.
 */
export function lineEdits(from: string, to: string): Edit[] {
  if (from === to) return [];
  const { head, tail } = sharedEnds(from, to);
  const a = splitLines(middle(from, head, tail));
  const b = splitLines(middle(to, head, tail));
  const whole = [{ from: head, to: from.length - tail, insert: middle(to, head, tail) }];
  if (!lineCountsFit(a, b)) return whole;
  // Where each line of the middle starts in `from`, and where the middle ends.
  const starts = [head];
  let at = head;
  for (const line of a) starts.push((at += line.length));
  const offset = (line: number) => starts[line] ?? at;
  return diffIndices(a, b).map((d) => ({
    from: offset(d.buffer1[0]),
    to: offset(d.buffer1[0] + d.buffer1[1]),
    insert: d.buffer2Content.join(""),
  }));
}
