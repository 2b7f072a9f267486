import { expect, test } from "vitest";
import type { DocRow } from "../../vault/docTree";
import { treeKey } from "./treeKeys";

const row = (kind: DocRow["kind"], path: string, depth: number): DocRow => ({ kind, path, depth, name: path, title: path });
const rows = [row("folder", "docs/guide", 0), row("file", "docs/guide/intro.md", 1), row("file", "docs/welcome.md", 0)];
const open = new Set(["docs/guide"]);

test.each([
  ["ArrowDown", 0, { kind: "move", index: 1 }],
  ["ArrowDown", 2, { kind: "move", index: 2 }],
  ["ArrowUp", 0, { kind: "move", index: 0 }],
  ["End", 0, { kind: "move", index: 2 }],
  ["Home", 2, { kind: "move", index: 0 }],
  ["Enter", 1, { kind: "open", path: "docs/guide/intro.md" }],
  ["Enter", 0, { kind: "toggle", folder: "docs/guide" }],
  ["ArrowRight", 0, { kind: "move", index: 1 }],
  ["ArrowLeft", 0, { kind: "toggle", folder: "docs/guide" }],
  ["ArrowLeft", 1, { kind: "move", index: 0 }],
  ["ArrowLeft", 2, { kind: "none" }],
  ["a", 0, { kind: "none" }],
])("%s at row %i", (key, active, action) => {
  expect(treeKey(key, rows, active, open)).toEqual(action);
});

test("a closed folder opens with ArrowRight", () => {
  expect(treeKey("ArrowRight", rows, 0, new Set())).toEqual({ kind: "toggle", folder: "docs/guide" });
});
