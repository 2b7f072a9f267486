import { expect, test } from "vitest";
import { firstHeading, indexEntries, visibleRows } from "./docTree";

test.each([
  ["# Title\ntext", "Title"],
  ["intro\n\n## Second level ##\n", "Second level"],
  ["```\n# not a heading\n```\n# Real", "Real"],
  ["Setext\n======\n", "Setext"],
  ["- item\n---\n", null],
  ["no heading", null],
])("first heading of %j", (md, want) => expect(firstHeading(md)).toBe(want));

test("folders come from paths and .gitkeep markers; titles from headings or names", () => {
  const index = indexEntries([
    { path: "docs/b.md", body: "# Beta", updatedMs: 1 },
    { path: "docs/a.md", body: "plain", updatedMs: 1 },
    { path: "docs/empty/.gitkeep", body: null, updatedMs: 1 },
    { path: "docs/notes/deep/c.md", body: "# Gamma", updatedMs: 1 },
    { path: "docs/pic.PNG", body: null, updatedMs: 1 },
  ]);
  const show = (open: string[]) =>
    visibleRows(index, new Set(open)).map((r) => `${"  ".repeat(r.depth)}${r.kind === "folder" ? "/" : ""}${r.title}`);
  expect(show([])).toEqual(["/empty", "/notes", "a", "Beta", "pic.PNG"]);
  expect(show(["docs/notes", "docs/notes/deep"])).toEqual(["/empty", "/notes", "  /deep", "    Gamma", "a", "Beta", "pic.PNG"]);
});
