import { describe, expect, test } from "vitest";
import { gitMergeFile } from "../testing/gitMergeFile";
import { lineEdits, merge3, mergeKeepingMine, sharedEnds, splitLines } from "./merge";

const lines = (...l: string[]) => l.map((x) => `${x}\n`).join("");
const applyEdits = (text: string, edits: { from: number; to: number; insert: string }[]) =>
  [...edits].reverse().reduce((t, e) => t.slice(0, e.from) + e.insert + t.slice(e.to), text);

const base = lines("# Notes", "one", "two", "three", "four");
const cleanCases: [string, string, string, string, string][] = [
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
];

describe("three-way merge by lines", () => {
  test.each(cleanCases)("%s", (_name, from, mine, theirs, want) => {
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

// A document of 2,601 lines, Markdown-like: numbered paragraphs between blank lines, and a
// heading every fifty lines.
const large = Array.from({ length: 2601 }, (_, i) => (i % 50 === 0 ? `## Part ${i / 50}` : i % 2 ? `Paragraph ${i}.` : ""));
const edited = (changes: Record<number, string>, eol = "\n") =>
  large.map((line, i) => (changes[i + 1] ?? line) + eol).join("");
const repeated = (changes: Record<number, string>) =>
  Array.from({ length: 2601 }, (_, i) => `${changes[i + 1] ?? "Lorem ipsum dolor sit amet."}\n`).join("");
const crlf = (...l: string[]) => l.map((x) => `${x}\r\n`).join("");

describe("a merge is clean exactly where git merge-file's is, and gives its text", () => {
  test.each([
  ["a large document: theirs at lines 11 and 1,291, mine at 651", edited({}), edited({ 651: "Mine." }),
      edited({ 11: "Theirs, early.", 1291: "Theirs, late." })],
  ["a large document of one line repeated: theirs at lines 10 and 1,290, mine at 650", repeated({}), repeated({ 650: "Mine." }),
    repeated({ 10: "Theirs, early.", 1290: "Theirs, late." })],
  ["a large document: both change line 651 differently", edited({}), edited({ 651: "Mine." }),
      edited({ 11: "Theirs.", 651: "Theirs too." })],
  ["a large document: the same change on both sides among others", edited({}), edited({ 5: "Same.", 2001: "Mine." }),
      edited({ 5: "Same.", 11: "Theirs." })],
  ["CRLF: mine at line 1, theirs at line 5", crlf("a", "b", "c", "d", "e", "f"), crlf("A", "b", "c", "d", "e", "f"),
      crlf("a", "b", "c", "d", "E", "f")],
  ["CRLF: both at line 3", crlf("a", "b", "c", "d"), crlf("a", "b", "mine", "d"), crlf("a", "b", "theirs", "d")],
  ["CRLF in a large document", edited({}, "\r\n"), edited({ 2: "Mine." }, "\r\n"), edited({ 2600: "Theirs." }, "\r\n")],
  ["mixed endings, each side on its own line", "a\r\nb\nc\r\nd\n", "A\r\nb\nc\r\nd\n", "a\r\nb\nc\r\nD\n"],
  ["a line's ending changed on one side only", "a\nb\nc\nd\n", "a\r\nb\nc\nd\n", "a\nb\nc\nD\n"],
  ["lone CR: one line to git, so two changes overlap", "a\rb\rc\r", "A\rb\rc\r", "a\rb\rC\r"],
  ["a repeated line added beside their change", lines("a", "b", "b", "c"), lines("a", "b", "b", "b", "c"), lines("a", "b", "b", "C")],
  ["both add at the end", lines("a", "b"), lines("a", "b", "mine"), lines("a", "b", "theirs")],
  ["mine removes a line, theirs changes the next but one", lines("a", "b", "c", "d"), lines("a", "c", "d"), lines("a", "b", "c", "D")],
  ["mine removes a line, theirs changes the next", lines("a", "b", "c", "d"), lines("a", "c", "d"), lines("a", "b", "C", "d")],
    ...cleanCases.map(([name, from, mine, theirs]) => [name, from, mine, theirs]),
  ])("%s", (_name, base, mine, theirs) => {
    const merged = merge3(base, mine, theirs);
    const git = gitMergeFile(base, mine, theirs);
    expect(merged.clean ? merged.text : null).toEqual(git);
  });
});

describe("keeping mine where the sides overlap", () => {
  test("keeps their changes elsewhere, and mine where both changed", () => {
    const base = edited({});
    const mine = edited({ 651: "Mine.", 1500: "Mine again." });
    const theirs = edited({ 11: "Theirs.", 651: "Theirs too.", 2001: "Theirs, late." });
    expect(merge3(base, mine, theirs).clean).toBe(false);
    expect(mergeKeepingMine(base, mine, theirs)).toBe(edited({ 11: "Theirs.", 651: "Mine.", 1500: "Mine again.", 2001: "Theirs, late." }));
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
