// Before an agent starts, each chosen vault that has a repository remote is brought up to date:
// refreshed when clean; a vault with uncommitted changes is used as it is, with a warning, so
// that nothing of the user's is lost.
import { listVaults, refreshVaultToRemote, type LocalVault } from "../../bridge";

export interface Prepared {
  warnings: string[];
}

export const staleWarning = (name: string) =>
  `${name} has uncommitted changes, so it was not refreshed: the agent may start from a stale commit.`;

export async function prepareVaults(names: readonly string[], gitToken: string | null): Promise<Prepared> {
  const vaults = await listVaults();
  const warnings: string[] = [];
  for (const name of names) {
    const vault: LocalVault | undefined = vaults.find((v) => v.name === name);
    if (!vault) throw new Error(`no such vault: ${name}`);
    if (!vault.remoteUrl) continue;
    if (vault.isDirty) {
      warnings.push(staleWarning(name));
      continue;
    }
    // The local branch stands for the repository's default branch, which only the hosted
    // service records.
    await refreshVaultToRemote(name, vault.branch || "main", gitToken);
  }
  return { warnings };
}
