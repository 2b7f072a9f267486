// Ensuring a vault for a GitHub repository: an existing clone is found by its remote and brought
// up to date when it is clean, otherwise the repository is cloned under its vault name.
import type { LocalVault } from "../bridge/types";
import { remoteMatches, type GithubRepo } from "./remote";

export interface EnsureDeps {
  listVaults(): Promise<LocalVault[]>;
  cloneVault(url: string, name: string, token: string | null): Promise<LocalVault>;
  refreshVaultToRemote(name: string, defaultBranch: string, token: string | null): Promise<LocalVault>;
}

export interface EnsuredVault {
  name: string;
  /** Set when the vault has uncommitted changes and was used without a refresh. */
  staleWarning: boolean;
}

export const UNRESOLVED = "cloned repository could not be resolved";

export async function ensureVault(
  deps: EnsureDeps,
  repo: GithubRepo,
  token: string | null,
  defaultBranch = "main",
): Promise<EnsuredVault> {
  const found = (await deps.listVaults()).find((v) => remoteMatches(v.remoteUrl, repo));
  if (found?.isDirty) return { name: found.name, staleWarning: true };
  if (found) {
    await deps.refreshVaultToRemote(found.name, defaultBranch, token);
    return { name: found.name, staleWarning: false };
  }
  await deps.cloneVault(repo.cloneUrl, repo.vaultName, token);
  const cloned = (await deps.listVaults()).find((v) => remoteMatches(v.remoteUrl, repo));
  if (!cloned) throw new Error(UNRESOLVED);
  return { name: cloned.name, staleWarning: false };
}

/**
 * The vault of each repository, remembered for the page's life; a failed look-up is forgotten so
 * that the next one tries again.
 */
export class VaultMemo {
  readonly #known = new Map<string, Promise<EnsuredVault>>();

  constructor(private readonly deps: EnsureDeps) {}

  ensure(repo: GithubRepo, token: string | null): Promise<EnsuredVault> {
    const key = `${repo.owner}/${repo.repo}`.toLowerCase();
    const known = this.#known.get(key);
    if (known) return known;
    const attempt = ensureVault(this.deps, repo, token);
    this.#known.set(key, attempt);
    attempt.catch(() => {
      if (this.#known.get(key) === attempt) this.#known.delete(key);
    });
    return attempt;
  }
}
