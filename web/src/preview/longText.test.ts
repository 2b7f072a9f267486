import { expect, test } from "vitest";
import { BREAK_EVERY, breakablePieces, breakLongRunsInHtml, clipText } from "./longText";

const word = (n: number) => "x".repeat(n);
const longestRun = (text: string) => Math.max(0, ...text.split(/\s|<wbr>/).map((w) => w.length));

test.each([
  ["short words stay whole", "a few short words", ["a few short words"]],
  ["a run at the bound is one piece", word(BREAK_EVERY), [word(BREAK_EVERY)]],
  ["a long run is cut every BREAK_EVERY characters", word(BREAK_EVERY * 2 + 5), [word(BREAK_EVERY), word(BREAK_EVERY), word(5)]],
  ["white space starts a run again", `${word(BREAK_EVERY - 1)} ${word(BREAK_EVERY - 1)}`, [`${word(BREAK_EVERY - 1)} ${word(BREAK_EVERY - 1)}`]],
  ["empty text is one empty piece", "", [""]],
])("%s", (_name, text, pieces) => {
  expect(breakablePieces(text)).toEqual(pieces);
  expect(breakablePieces(text).join("")).toBe(text);
});

test("a cut never splits a surrogate pair", () => {
  const text = "😀".repeat(BREAK_EVERY * 3);
  const pieces = breakablePieces(text);
  expect(pieces.join("")).toBe(text);
  for (const piece of pieces) expect(piece.length % 2).toBe(0);
});

test("long runs of HTML text get break opportunities, tags and references never", () => {
  const href = `https://example.com/${word(300)}`;
  const html = `<p><a href="${href}" title='a>${word(200)}'>${word(200)}&amp;${word(200)}</a></p><pre><code>${word(1000)}</code></pre>`;
  const broken = breakLongRunsInHtml(html);
  expect(broken.replaceAll("<wbr>", "")).toBe(html);
  expect(broken).toContain(`href="${href}"`);
  expect(broken).toContain(`title='a>${word(200)}'`);
  expect(broken).toContain("&amp;");
  const text = broken.slice(broken.indexOf("'>") + 2).replace(/<(?!wbr>)[^>]*>/g, " ");
  expect(longestRun(text.replaceAll("&amp;", "&"))).toBeLessThanOrEqual(BREAK_EVERY);
});

test("HTML with ordinary words is unchanged", () => {
  const html = "<h1>Title</h1><p>Some <em>text</em> &lt;here&gt;.</p>";
  expect(breakLongRunsInHtml(html)).toBe(html);
});

test.each([
  ["a text within the limit is whole", "abc\ndef", 10, { shown: "abc\ndef", hidden: 0 }],
  ["a cut lands on a line end near the limit", `${word(95)}\n${word(20)}`, 100, { shown: word(95), hidden: 21 }],
  ["without a line end near it, the cut is at the limit", `${word(10)}\n${word(200)}`, 100, { shown: `${word(10)}\n${word(89)}`, hidden: 111 }],
])("%s", (_name, text, limit, clipped) => {
  expect(clipText(text, limit)).toEqual(clipped);
});

test("a clip never splits a surrogate pair", () => {
  const { shown, hidden } = clipText("😀".repeat(100), 51);
  expect(shown).toBe("😀".repeat(25));
  expect(hidden).toBe(150);
});
