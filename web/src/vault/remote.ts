// Which repository a vault's remote names, and the vault a GitHub repository gets.

export interface RepoRef {
  owner: string;
  repo: string;
}

export interface GithubRepo extends RepoRef {
  cloneUrl: string;
  vaultName: string;
}

function trimRepoPath(path: string): string {
  let p = path.replace(/\/+$/, "");
  if (p.toLowerCase().endsWith(".git")) p = p.slice(0, -4);
  return p.replace(/\/+$/, "");
}

function ownerAndRepo(path: string): RepoRef | null {
  const parts = trimRepoPath(path.replace(/^\/+/, "")).split("/");
  if (parts.length !== 2) return null;
  const [owner = "", repo = ""] = parts;
  return owner && repo ? { owner, repo } : null;
}

/**
 * The owner and repository a remote URL names, in the three forms accepted: an https URL, the
 * short SSH form "user@host:owner/repo", and an ssh URL; a trailing "/" and ".git" are ignored.
 */
export function parseRemote(url: string | null): RepoRef | null {
  if (!url) return null;
  const text = url.trim();
  const short = /^[^@/\s:]+@[^:/\s]+:([^\s]+)$/.exec(text);
  if (short && !text.includes("://")) return ownerAndRepo(short[1] ?? "");
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return null;
  }
  if (parsed.protocol !== "https:" && parsed.protocol !== "ssh:") return null;
  if (parsed.search || parsed.hash) return null;
  let path: string;
  try {
    path = decodeURIComponent(parsed.pathname);
  } catch {
    // A malformed escape names no repository; it must not fail the look-up of the others.
    return null;
  }
  return ownerAndRepo(path);
}

/** Owner and repository compared without regard to case. */
export function remoteMatches(url: string | null, ref: RepoRef): boolean {
  const found = parseRemote(url);
  return (
    found !== null &&
    found.owner.toLowerCase() === ref.owner.toLowerCase() &&
    found.repo.toLowerCase() === ref.repo.toLowerCase()
  );
}

const NAME_PART = /^[A-Za-z0-9._-]+$/;

/**
 * A GitHub repository from what the user typed: "owner/name" or its https URL on GitHub.
 * Answers null for anything else.
 */
export function parseGithubRepo(input: string): GithubRepo | null {
  const text = input.trim();
  let ref: RepoRef | null;
  if (/^https:\/\//i.test(text)) {
    let url: URL;
    try {
      url = new URL(text);
    } catch {
      return null;
    }
    if (url.hostname.toLowerCase() !== "github.com" || url.search || url.hash || url.username || url.port) return null;
    ref = ownerAndRepo(url.pathname);
  } else {
    ref = ownerAndRepo(text);
  }
  if (!ref || !NAME_PART.test(ref.owner) || !NAME_PART.test(ref.repo)) return null;
  if (ref.repo === "." || ref.repo === ".." || ref.owner === "." || ref.owner === "..") return null;
  return {
    ...ref,
    cloneUrl: `https://github.com/${ref.owner}/${ref.repo}.git`,
    vaultName: `${ref.owner}__${ref.repo}`,
  };
}
