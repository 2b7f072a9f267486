// A vault's projects: its `docs` folder and every folder under it that the listing shows
// (a folder is listed by its ".gitkeep").
import { listDocEntries } from "../../bridge";

export function projectsOf(paths: readonly string[]): string[] {
  const folders = new Set<string>(["docs"]);
  for (const path of paths) {
    if (path.endsWith("/.gitkeep")) folders.add(path.slice(0, -"/.gitkeep".length));
  }
  return [...folders].sort((a, b) => (a === "docs" ? -1 : b === "docs" ? 1 : a.localeCompare(b)));
}

export async function listProjects(vaultName: string): Promise<string[]> {
  const entries = await listDocEntries(vaultName);
  return projectsOf(entries.map((e) => e.path));
}
