import { describe, expect, test } from "vitest";
import { cloneProblem, showsClonedVault } from "./cloneOutcome";

const t = { refusedUrl: (u: string) => `refused ${u}`, cloneFailed: (w: string) => `failed ${w}` };

describe("cloneProblem", () => {
  test.each([
    ["unsupported repository url: /srv/git/handbook.git", { sentence: "refused /srv/git/handbook.git", details: "unsupported repository url: /srv/git/handbook.git" }],
    ["git: Cloning into 'x'...\nfatal: repository 'https://h/x.git/' not found", { sentence: "failed https://h/x.git", details: "Cloning into 'x'...\nfatal: repository 'https://h/x.git/' not found" }],
    ["vault already exists: handbook", { sentence: "vault already exists: handbook", details: null }],
  ])("%j", (error, expected) => {
    expect(cloneProblem(t, "https://h/x.git", error)).toEqual(expected);
  });
});

test("a finished clone leaves an open document open", () => {
  expect(showsClonedVault({ view: "docs", path: "docs/a.md" })).toBe(false);
  expect(showsClonedVault({ view: "docs", path: null })).toBe(true);
  expect(showsClonedVault({ view: "settings" })).toBe(true);
});
