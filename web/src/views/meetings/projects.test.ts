import { expect, test } from "vitest";
import { preferredVault, projectsOf } from "./projects";

test("every folder of the tree is a project: those holding documents as well as those marked by .gitkeep", () => {
  expect(projectsOf([
    "docs/welcome.md", "docs/meetings/2024-05-01.md", "docs/meetings/q2/plan.md", "docs/empty/.gitkeep", "docs/a.png",
  ])).toEqual(["docs", "docs/empty", "docs/meetings", "docs/meetings/q2"]);
  expect(projectsOf([])).toEqual(["docs"]);
});

test("the vault offered first is the one asked for while listed, then the one the user works in, then the first", () => {
  const names = ["alpha", "notes", "team"];
  expect(preferredVault(names, "team", "notes")).toBe("team");
  expect(preferredVault(names, "gone", "notes")).toBe("notes");
  expect(preferredVault(names, null, undefined)).toBe("alpha");
  expect(preferredVault([], "notes")).toBeNull();
});
