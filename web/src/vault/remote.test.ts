import { describe, expect, test } from "vitest";
import { parseGithubRepo, remoteMatches } from "./remote";

const ref = { owner: "Acme", repo: "Docs" };

describe("remote URLs naming a repository", () => {
  test.each([
    ["https://github.com/acme/docs.git", true],
    ["https://github.com/ACME/DOCS", true],
    ["https://github.com/acme/docs/", true],
    ["https://github.com/acme/docs.git/", true],
    ["https://github.com/acme/%64ocs.git", true],
    ["https://github.com/acme/docs%zz.git", false],
    ["https://github.com/acme/%E0%A4%A.git", false],
    ["https://token@github.com/acme/docs.git", true],
    ["https://gitlab.example.com/acme/docs.git", true],
    ["git@github.com:acme/docs.git", true],
    ["git@github.com:Acme/Docs", true],
    ["ssh://git@github.com/acme/docs.git", true],
    ["ssh://git@github.com:2222/acme/docs/", true],
    ["https://github.com/acme/docs-old.git", false],
    ["https://github.com/other/docs.git", false],
    ["https://github.com/group/acme/docs.git", false],
    ["https://github.com/acme", false],
    ["http://github.com/acme/docs.git", false],
    ["git://github.com/acme/docs.git", false],
    ["/srv/git/acme/docs.git", false],
    ["file:///srv/acme/docs.git", false],
    ["github.com:acme/docs.git", false],
    ["", false],
    [null, false],
  ])("%s → %s", (url, want) => expect(remoteMatches(url, ref)).toBe(want));
});

describe("what the user types for a GitHub repository", () => {
  test.each([
    ["acme/docs", { owner: "acme", repo: "docs", cloneUrl: "https://github.com/acme/docs.git", vaultName: "acme__docs" }],
    [" https://github.com/acme/docs.git ", { owner: "acme", repo: "docs", cloneUrl: "https://github.com/acme/docs.git", vaultName: "acme__docs" }],
    ["https://GitHub.com/acme/my.docs/", { owner: "acme", repo: "my.docs", cloneUrl: "https://github.com/acme/my.docs.git", vaultName: "acme__my.docs" }],
    ["acme", null],
    ["acme/docs/extra", null],
    ["https://gitlab.com/acme/docs", null],
    ["https://github.com:444/acme/docs", null],
    ["acme/../docs", null],
    ["acme/d o c s", null],
    ["git@github.com:acme/docs.git", null],
  ])("%s", (input, want) => expect(parseGithubRepo(input)).toEqual(want));
});
