// Three-way merge of a document by lines, as `git merge-file` merges: the text both sides started
// from, the user's and the file's. Each side's changes are found as hunks of the base (the lines
// it shares with the base at its start and end set aside, the rest compared line by line); hunks
// of the two sides that touch or overlap make one region, and only a region both sides changed
// differently is an overlap. A change in a large document costs a scan, and a side too changed to
// compare line by line counts as one hunk, which overlaps only what it spans.
import { lineDiff } from "./lineDiff";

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

/**
 * Merges the user's changes and the file's since `base`. Clean when they touch different lines
 * (or make the same change); otherwise names each place where they overlap.
 */
export function merge3(base: string, mine: string, theirs: string): Merged {
  if (mine === base || mine === theirs) return { clean: true, text: theirs };
  if (theirs === base) return { clean: true, text: mine };
  const overlaps: Overlap[] = [];
  const text = mergeRegions(base, mine, theirs, (o) => (overlaps.push(o), o.mine));
  return overlaps.length > 0 ? { clean: false, overlaps } : { clean: true, text };
}

/**
 * The merge of the user's changes and the file's where the user's side is taken in every place
 * they overlap: what "keep mine" writes, with the file's changes elsewhere kept.
 */
export function mergeKeepingMine(base: string, mine: string, theirs: string): string {
  if (mine === base || mine === theirs) return theirs;
  if (theirs === base) return mine;
  return mergeRegions(base, mine, theirs, (o) => o.mine);
}

interface SideEdit extends Edit {
  mine: boolean;
}

// Goes through the base region by region: a region one side changed takes that side's text, one
// both changed alike takes it once, and one they changed differently takes what `overlap` gives.
function mergeRegions(base: string, mine: string, theirs: string, overlap: (o: Overlap) => string): string {
  const edits: SideEdit[] = [
    ...lineEdits(base, mine).map((e) => ({ ...e, mine: true })),
    ...lineEdits(base, theirs).map((e) => ({ ...e, mine: false })),
  ].sort((x, y) => x.from - y.from || x.to - y.to);
  const out: string[] = [];
  let at = 0;
  for (let first = 0; first < edits.length;) {
    // A region: the edits that touch or overlap one another, of either side.
    let last = first + 1;
    let to = edits[first]!.to;
    while (last < edits.length && edits[last]!.from <= to) to = Math.max(to, edits[last++]!.to);
    const region = edits.slice(first, last);
    const from = region[0]!.from;
    out.push(base.slice(at, from));
    const side = (ofMine: boolean) => applyEdits(base, from, to, region.filter((e) => e.mine === ofMine));
    if (region.every((e) => e.mine === region[0]!.mine)) out.push(side(region[0]!.mine));
    else {
      const o = { base: base.slice(from, to), mine: side(true), theirs: side(false) };
      out.push(o.mine === o.theirs ? o.mine : overlap(o));
    }
    at = to;
    first = last;
  }
  out.push(base.slice(at));
  return out.join("");
}

/** `text` from `from` to `to`, with `edits` (in order, within that span) made. */
function applyEdits(text: string, from: number, to: number, edits: readonly Edit[]): string {
  let out = "";
  let at = from;
  for (const e of edits) {
    out += text.slice(at, e.from) + e.insert;
    at = e.to;
  }
  return out + text.slice(at, to);
}

/**
 * The replacements that turn `from` into `to`, line by line, each as small as the lines allow, so
 * that a change elsewhere leaves a cursor where it is. Each starts and ends at a line's start (or
 * the text's end); texts too different to compare line by line give one replacement.
 */
export function lineEdits(from: string, to: string): Edit[] {
  if (from === to) return [];
  const { head, tail } = sharedEnds(from, to);
  const a = splitLines(middle(from, head, tail));
  const b = splitLines(middle(to, head, tail));
  const hunks = lineDiff(a, b);
  if (!hunks) return [{ from: head, to: from.length - tail, insert: middle(to, head, tail) }];
  // Where each line of the middle starts in `from`, and where the middle ends.
  const starts = [head];
  let at = head;
  for (const line of a) starts.push((at += line.length));
  return hunks.map((h) => ({
    from: starts[h.aFrom]!,
    to: starts[h.aTo]!,
    insert: b.slice(h.bFrom, h.bTo).join(""),
  }));
}
