import { describe, expect, test } from "vitest";
import { lineEdits, merge3, sharedEnds, splitLines } from "./merge";

const lines = (...l: string[]) => l.map((x) => `${x}\n`).join("");
const applyEdits = (text: string, edits: { from: number; to: number; insert: string }[]) =>
  [...edits].reverse().reduce((t, e) => t.slice(0, e.from) + e.insert + t.slice(e.to), text);

describe("three-way merge by lines", () => {
  const base = lines("# Notes", "one", "two", "three", "four");
  test.each([
    ["theirs at the top, mine at the end", base, lines("# Notes", "one", "two", "three", "four", "five"),
      lines("# Notes!", "one", "two", "three", "four"), lines("# Notes!", "one", "two", "three", "four", "five")],
    ["the same change on both sides", base, lines("# Notes", "one", "2", "three", "four"),
      lines("# Notes", "one", "2", "three", "four"), lines("# Notes", "one", "2", "three", "four")],
    ["their removal of a line beside my insertion", base, lines("# Notes", "one", "two", "three", "3½", "four"),
      lines("# Notes", "two", "three", "four"), lines("# Notes", "two", "three", "3½", "four")],
    ["their change between two of mine", lines("a", "b", "c", "d", "e", "f", "g"), lines("a", "B", "c", "d", "e", "F", "g"),
      lines("a", "b", "c", "D", "e", "f", "g"), lines("a", "B", "c", "D", "e", "F", "g")],
    ["only mine changed", base, lines("x"), base, lines("x")],
    ["only theirs changed", base, base, lines("y"), lines("y")],
    ["no line break at the end", "a\nb\nc", "a\nb\nc!", "A\nb\nc", "A\nb\nc!"],
  ])("%s", (_name, from, mine, theirs, want) => {
    expect(merge3(from, mine, theirs)).toEqual({ clean: true, text: want });
  });

  test("changes to the same line, or to lines next to each other, overlap: both sides are named", () => {
    const merged = merge3(base, lines("# Notes", "one", "mine", "three", "four"), lines("# Notes", "one", "theirs", "three", "four"));
    expect(merged).toEqual({ clean: false, overlaps: [{ base: "two\n", mine: "mine\n", theirs: "theirs\n" }] });
    expect(merge3(base, lines("# Notes", "1", "two", "three", "four"), lines("# Notes", "one", "2", "three", "four")))
      .toEqual({ clean: false, overlaps: [{ base: "one\ntwo\n", mine: "1\ntwo\n", theirs: "one\n2\n" }] });
  });

  test("a megabyte of identical lines merges changes at both ends", () => {
    const body = "the same line of prose, again and again\n".repeat(30_000);
    const merged = merge3(`# Big\n${body}end\n`, `# Big\n${body}end, mine\n`, `# Big, theirs\n${body}end\n`);
    expect(merged).toEqual({ clean: true, text: `# Big, theirs\n${body}end, mine\n` });
  });
});

describe("the pieces of a merge", () => {
  test.each([
    ["", []],
    ["a", ["a"]],
    ["a\n\nb\n", ["a\n", "\n", "b\n"]],
  ])("splitLines(%j)", (text, want) => expect(splitLines(text)).toEqual(want));

  test.each([
    [["x\nA\n", "y\nA\n"], { head: 0, tail: 2 }],
    [["x\nA\n", "x\ny\nA\n"], { head: 2, tail: 2 }],
    [["same\n", "same\n"], { head: 5, tail: 0 }],
    [["ab\ncd", "ab\ncx"], { head: 3, tail: 0 }],
    [["x".repeat(9000) + "\nA\n" + "y".repeat(9000), "x".repeat(9000) + "\nB\n" + "y".repeat(9000)], { head: 9001, tail: 9000 }],
  ])("sharedEnds(%j) keeps to whole lines", (texts, want) => {
    const [a, b] = texts as [string, string];
    expect(sharedEnds(a, b)).toEqual(want);
    expect(sharedEnds(b, a)).toEqual(want);
  });

  test("lineEdits gives one replacement per changed place, and they turn one text into the other", () => {
    const from = lines("a", "b", "c", "d", "e", "f");
    const to = lines("A", "b", "c", "d", "e", "F", "g");
    const edits = lineEdits(from, to);
    expect(edits).toHaveLength(2);
    expect(applyEdits(from, edits)).toBe(to);
    expect(lineEdits(from, from)).toEqual([]);
  });
});
