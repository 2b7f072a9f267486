import { expect, test } from "vitest";
import { answerBlocks } from "./answerBlocks";

test.each<[string, string, string[]]>([
  ["one paragraph", "Hello **there**", ["Hello **there**"]],
  ["paragraphs end at their blank line", "one\n\ntwo\nlines\n\nthree", ["one\n\n", "two\nlines\n\n", "three"]],
  ["a fence keeps its blank lines", "a\n\n```js\nx\n\ny\n```\n\nb", ["a\n\n", "```js\nx\n\ny\n```\n\n", "b"]],
  ["an open fence holds the rest", "```\nx\n\ny", ["```\nx\n\ny"]],
  ["a shorter or other fence does not close one", "````\n```\n\n~~~~\n\n````\n\nz", ["````\n```\n\n~~~~\n\n````\n\n", "z"]],
  ["further blank lines make a block of their own", "a\n\n\n\nb", ["a\n\n", "\n\n", "b"]],
  ["empty", "", []],
])("%s", (_name, text, blocks) => {
  expect(answerBlocks(text)).toEqual(blocks);
  expect(answerBlocks(text).join("")).toBe(text);
});
