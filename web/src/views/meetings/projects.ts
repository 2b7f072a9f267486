// A vault's projects, where meetings are recorded and agents work: its `docs` folder and every
// folder under it, as the documents tree shows them (a folder holding documents, or only its
// ".gitkeep").
import { listDocEntries } from "../../bridge";
import { indexEntries } from "../../vault/docTree";

export function projectsOf(paths: readonly string[]): string[] {
  const { folders } = indexEntries(paths.map((path) => ({ path, body: null, updatedMs: 0 })));
  const rest = [...folders].filter((f) => f.startsWith("docs/")).sort((a, b) => a.localeCompare(b));
  return ["docs", ...rest];
}

export async function listProjects(vaultName: string): Promise<string[]> {
  const entries = await listDocEntries(vaultName);
  return projectsOf(entries.map((e) => e.path));
}

/**
 * The vault offered first: the one asked for while it is listed, else the vault the user works
 * in (the documents view's), else the first.
 */
export function preferredVault(names: readonly string[], ...wanted: (string | null | undefined)[]): string | null {
  for (const name of wanted) if (name && names.includes(name)) return name;
  return names[0] ?? null;
}
