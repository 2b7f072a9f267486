import { describe, expect, test, vi } from "vitest";
import type { LocalVault } from "../bridge/types";
import { UNRESOLVED, VaultMemo, ensureVault, type EnsureDeps } from "./ensureVault";
import { parseGithubRepo } from "./remote";

const repo = parseGithubRepo("Acme/Docs")!;
const vault = (name: string, remoteUrl: string | null, isDirty = false): LocalVault => ({
  name, path: `/v/${name}`, branch: "main", remoteUrl, isDirty,
});

function deps(lists: LocalVault[][]) {
  return {
    listVaults: vi.fn(async (): Promise<LocalVault[]> => lists.shift() ?? []),
    cloneVault: vi.fn(async (_u: string, name: string) => vault(name, null)),
    refreshVaultToRemote: vi.fn(async (name: string) => vault(name, null)),
  } satisfies EnsureDeps;
}

describe("ensuring a vault", () => {
  test("a clean match is refreshed to the default branch with the token", async () => {
    const d = deps([[vault("mine", "git@github.com:acme/docs.git")]]);
    expect(await ensureVault(d, repo, "tok")).toEqual({ name: "mine", staleWarning: false });
    expect(d.refreshVaultToRemote).toHaveBeenCalledWith("mine", "main", "tok");
    expect(d.cloneVault).not.toHaveBeenCalled();
  });

  test("a dirty match is used as it is, with a warning", async () => {
    const d = deps([[vault("mine", "https://github.com/ACME/docs", true)]]);
    expect(await ensureVault(d, repo, null)).toEqual({ name: "mine", staleWarning: true });
    expect(d.refreshVaultToRemote).not.toHaveBeenCalled();
  });

  test("no match clones under owner__name; a clone that does not show up fails", async () => {
    const d = deps([[], [vault("Acme__Docs", "https://github.com/Acme/Docs.git")]]);
    expect((await ensureVault(d, repo, null)).name).toBe("Acme__Docs");
    expect(d.cloneVault).toHaveBeenCalledWith("https://github.com/Acme/Docs.git", "Acme__Docs", null);
    await expect(ensureVault(deps([[], []]), repo, null)).rejects.toThrow(UNRESOLVED);
  });

  test("the memo keeps a success for the page's life and forgets a failure", async () => {
    const d = deps([]);
    d.listVaults.mockRejectedValueOnce(new Error("io: denied"));
    d.listVaults.mockResolvedValue([vault("mine", "https://github.com/acme/docs.git")]);
    const memo = new VaultMemo(d);
    await expect(memo.ensure(repo, null)).rejects.toThrow("io: denied");
    expect((await memo.ensure(repo, null)).name).toBe("mine");
    expect((await memo.ensure(parseGithubRepo("acme/DOCS")!, null)).name).toBe("mine");
    expect(d.listVaults).toHaveBeenCalledTimes(2);
  });
});

test("a listed vault whose remote holds a malformed escape does not match and does not fail the look-up", async () => {
  const d = deps([[vault("broken", "https://github.com/acme/%zz.git"), vault("mine", "https://github.com/acme/docs.git")]]);
  expect(await ensureVault(d, repo, null)).toEqual({ name: "mine", staleWarning: false });
});
