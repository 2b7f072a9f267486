import { expect, test } from "vitest";
import { linkAction, resolveRelative } from "./links";

const DOC = "docs/guide/intro.md";

test.each<[string | null, string, ReturnType<typeof linkAction>]>([
  [DOC, "other.md", { kind: "open", path: "docs/guide/other.md" }],
  [DOC, "../pic.png?x=1#top", { kind: "open", path: "docs/pic.png" }],
  [DOC, "./a%20b.md", { kind: "open", path: "docs/guide/a b.md" }],
  [DOC, "../../README.md", { kind: "none" }],
  [DOC, "bad%zz.md", { kind: "none" }],
  [DOC, "https://example.com/page", { kind: "browser" }],
  [DOC, "HTTP://example.com", { kind: "browser" }],
  [DOC, "mailto:team@example.com", { kind: "browser" }],
  [DOC, "#usage", { kind: "anchor", id: "usage" }],
  [DOC, "#/settings", { kind: "none" }],
  [DOC, "#/call/0b8f6a1e-3c2d-4e5f-8a9b-1c2d3e4f5a6b", { kind: "none" }],
  [DOC, "#%2Fagents", { kind: "none" }],
  [DOC, "#", { kind: "none" }],
  [DOC, "/index.html#/settings", { kind: "none" }],
  [DOC, "//example.com/x", { kind: "none" }],
  [DOC, "app://localhost/index.html#/meetings", { kind: "none" }],
  [DOC, "quevra://open/document/0b8f6a1e-3c2d-4e5f-8a9b-1c2d3e4f5a6b", { kind: "none" }],
  [null, "other.md", { kind: "none" }],
  [null, "https://example.com", { kind: "browser" }],
  [null, "#/settings", { kind: "none" }],
])("%s: %s", (from, href, want) => expect(linkAction(from, href)).toEqual(want));

test("a relative path is resolved from the document's folder and stays inside docs", () => {
  expect(resolveRelative("docs/a.md", "b/c.md")).toBe("docs/b/c.md");
  expect(resolveRelative("docs/a.md", "../x.md")).toBeNull();
  expect(resolveRelative("docs/a.md", "?only=query")).toBeNull();
});
