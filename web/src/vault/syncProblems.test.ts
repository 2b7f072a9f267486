import { describe, expect, test } from "vitest";
import { conflictPaths, hasConflictMarkers, isAuthFailure, holdsBothVersions, remoteTrouble } from "./syncProblems";

// The native side's reply when a pull left documents holding both versions.
const NATIVE_BOTH_VERSIONS = "git: the remote's changes conflict with edits made during a sync; remove the conflict markers, then sync again\n" +
  "CONFLICT (content): Merge conflict in docs/a.md\nCONFLICT (content): Merge conflict in docs/b c.md";

describe("conflictPaths", () => {
  test.each([
    ["git: Auto-merging docs/welcome.md\nCONFLICT (content): Merge conflict in docs/welcome.md\nerror: could not apply 1a2b3c4... docs: sync\nhint: Resolve all conflicts manually", ["docs/welcome.md"]],
    ["CONFLICT (content): Merge conflict in docs/a b.md\nCONFLICT (content): Merge conflict in docs/c.md\nCONFLICT (content): Merge conflict in docs/c.md", ["docs/a b.md", "docs/c.md"]],
    ["CONFLICT (modify/delete): docs/gone.md deleted in HEAD and modified in 1a2b3c4 (docs: sync).", ["docs/gone.md"]],
    ["CONFLICT (add/add): Merge conflict in docs/new.md", ["docs/new.md"]],
    [NATIVE_BOTH_VERSIONS, ["docs/a.md", "docs/b c.md"]],
    ["Applying autostash resulted in conflicts.\nYour changes are safe in the stash.\nUU docs/a.md\nAA docs/new.md\nUU docs/a.md", ["docs/a.md", "docs/new.md"]],
    ["Unmerged paths:\n\tboth modified:   docs/a b.md\n\tdeleted by them: docs/old.md", ["docs/a b.md", "docs/old.md"]],
    ["git: error: cannot pull with rebase: You have unstaged changes.", []],
    [null, []],
  ])("%j names %j", (message, paths) => {
    expect(conflictPaths(message)).toEqual(paths);
  });
});

describe("hasConflictMarkers", () => {
  test.each([
    ["one\n<<<<<<< Updated upstream\ntheirs\n=======\nmine\n>>>>>>> Stashed changes\nend\n", true],
    ["<<<<<<< HEAD\r\na\r\n||||||| base\r\nb\r\n=======\r\nc\r\n>>>>>>> 1a2b3c4\r\n", true],
    ["<<<<<<< a\n=======\n>>>>>>> b", true],
    ["Text about markers: <<<<<<< and ======= and >>>>>>> inside a line.\n", false],
    ["<<<<<<< only the first\nand nothing after\n", false],
    ["A heading\n=======\n", false],
    ["", false],
  ])("%j is %s", (text, expected) => {
    expect(hasConflictMarkers(text)).toBe(expected);
  });
});

describe("holdsBothVersions", () => {
  test.each([
    ["Applying autostash resulted in conflicts.\nYour changes are safe in the stash.\nUU docs/a.md", true],
    [NATIVE_BOTH_VERSIONS, true],
    ["git: Created autostash: 1a2b3c4\nCONFLICT (content): Merge conflict in docs/a.md\nerror: could not apply 1a2b3c4... docs: sync", false],
    [null, false],
  ])("%j is %s", (message, expected) => {
    expect(holdsBothVersions(message)).toBe(expected);
  });
});

describe("isAuthFailure", () => {
  test.each([
    ["git: remote: Invalid username or token.\nfatal: Authentication failed for 'https://github.com/acme/private.git/'", true],
    ["git: fatal: could not read Username for 'https://github.com': terminal prompts disabled", true],
    ["git: git@github.com: Permission denied (publickey).\nfatal: Could not read from remote repository.", true],
    ["git: fatal: unable to access 'https://example.com/x.git/': The requested URL returned error: 403", true],
    ["git: fatal: unable to access 'https://example.com/x.git/': Could not resolve host: example.com", false],
    ["git: fatal: 'origin' does not appear to be a git repository", false],
    [null, false],
  ])("%j is %s", (text, expected) => {
    expect(isAuthFailure(text)).toBe(expected);
  });
});

describe("remoteTrouble", () => {
  test.each([
    ["git: fatal: unable to access 'http://127.0.0.1:9/x.git/': Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", "unreachable"],
    ["git: fatal: unable to access 'https://no-such-host.invalid/x.git/': Could not resolve host: no-such-host.invalid", "unreachable"],
    ["git: ssh: connect to host 127.0.0.1 port 9: Connection refused\nfatal: Could not read from remote repository.", "unreachable"],
    ["git: `git pull --rebase --autostash` timed out after 120s", "timedOut"],
    ["git: fatal: Authentication failed for 'https://example.com/x.git/'", null],
    ["git: error: cannot pull with rebase: You have unstaged changes.", null],
    [null, null],
  ])("%j is %j", (text, trouble) => {
    expect(remoteTrouble(text)).toBe(trouble);
  });
});
