// The lines that differ between two lists of lines, found as git finds them (Myers' O(ND)
// comparison): the work grows with the length times the number of lines that differ, so a few
// changes far apart in a large document cost a scan, not a comparison of every line with every
// other.

/** Lines `aFrom`..`aTo` of the first list are replaced by lines `bFrom`..`bTo` of the second. */
export interface LineHunk {
  aFrom: number;
  aTo: number;
  bFrom: number;
  bTo: number;
}

// Past this many steps, or this many differing lines, the two lists are taken as too different to
// compare line by line (the walk back keeps a record that grows with the square of the latter).
const MAX_STEPS = 20_000_000;
const MAX_DIFFERENT = 2_000;

/**
 * The hunks that turn `a` into `b`, in order, each between lines both share; null when finding
 * them would take more than the limits.
 */
export function lineDiff(a: readonly string[], b: readonly string[]): LineHunk[] | null {
  // Lines are compared as they are: along a run of shared lines each is compared with one other,
  // which costs less than first giving every line a number.
  const x = a;
  const y = b;
  const n = x.length;
  const m = y.length;
  const offset = n + m + 1;
  // For each diagonal k (lines of `a` taken minus lines of `b`), how far along `a` it has come.
  const v = new Int32Array(2 * offset + 1);
  // Each round's start, kept for walking back along the shortest path.
  const trace: Int32Array[] = [];
  let steps = 0;
  for (let d = 0; d <= Math.min(n + m, MAX_DIFFERENT); d++) {
    trace.push(v.slice(offset - d - 1, offset + d + 2));
    for (let k = -d; k <= d; k += 2) {
      const down = k === -d || (k !== d && v[offset + k - 1]! < v[offset + k + 1]!);
      let i = down ? v[offset + k + 1]! : v[offset + k - 1]! + 1;
      let j = i - k;
      const from = i;
      while (i < n && j < m && x[i] === y[j]) {
        i++;
        j++;
      }
      steps += 1 + i - from;
      v[offset + k] = i;
      if (i >= n && j >= m) return walkBack(trace, n, m);
    }
    if (steps > MAX_STEPS) return null;
  }
  return null;
}

// Follows the shortest path from its end back to its start; the steps between two shared lines
// make one hunk.
function walkBack(trace: Int32Array[], n: number, m: number): LineHunk[] {
  const hunks: LineHunk[] = [];
  let open: LineHunk | null = null;
  const close = () => {
    if (open) hunks.push(open);
    open = null;
  };
  let i = n;
  let j = m;
  for (let d = trace.length - 1; d > 0; d--) {
    const round = trace[d]!;
    const at = (k: number) => round[k + d + 1]!;
    const k = i - j;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const prevI = at(down ? k + 1 : k - 1);
    const prevJ = prevI - (down ? k + 1 : k - 1);
    // Where this round's one step (a line of `b` added, or one of `a` dropped) ends; from there to
    // (i, j) the lines are shared.
    const stepI = down ? prevI : prevI + 1;
    const stepJ = down ? prevJ + 1 : prevJ;
    if (i > stepI) close();
    if (open) {
      (open as LineHunk).aFrom = prevI;
      (open as LineHunk).bFrom = prevJ;
    } else {
      open = { aFrom: prevI, aTo: stepI, bFrom: prevJ, bTo: stepJ };
    }
    i = prevI;
    j = prevJ;
  }
  close();
  return hunks.reverse();
}
