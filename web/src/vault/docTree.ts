// The documents of a vault as a tree: folders from the paths and from their ".gitkeep" markers,
// titles from each Markdown document's first heading.
import type { DocEntry } from "../bridge/types";

export const GITKEEP = ".gitkeep";

export interface DocFile {
  path: string;
  title: string;
  isMarkdown: boolean;
  updatedMs: number;
}

export interface DocRow {
  kind: "folder" | "file";
  path: string;
  name: string;
  depth: number;
  title: string;
}

export const isMarkdownPath = (path: string): boolean => path.toLowerCase().endsWith(".md");
export const baseName = (path: string): string => path.slice(path.lastIndexOf("/") + 1);
export const parentOf = (path: string): string => path.slice(0, Math.max(0, path.lastIndexOf("/")));

/** The text of the first ATX or setext heading, or null. */
export function firstHeading(markdown: string): string | null {
  const lines = markdown.split(/\r?\n/, 200);
  let inFence = false;
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i] ?? "";
    if (/^\s{0,3}(```|~~~)/.test(line)) inFence = !inFence;
    if (inFence) continue;
    const atx = /^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (atx && atx[1]) return atx[1];
    const next = lines[i + 1] ?? "";
    if (line.trim() && /^\s{0,3}(=+|-+)\s*$/.test(next) && !/^\s{0,3}[-*+]\s/.test(line)) return line.trim();
  }
  return null;
}

export function titleOf(path: string, body: string | null): string {
  const name = baseName(path);
  if (!isMarkdownPath(path)) return name;
  return (body !== null ? firstHeading(body) : null) ?? name.slice(0, -3);
}

export interface DocIndex {
  files: Map<string, DocFile>;
  folders: Set<string>;
}

export function indexEntries(entries: DocEntry[]): DocIndex {
  const files = new Map<string, DocFile>();
  const folders = new Set<string>();
  for (const entry of entries) {
    for (let dir = parentOf(entry.path); dir.includes("/"); dir = parentOf(dir)) folders.add(dir);
    if (baseName(entry.path) === GITKEEP) continue;
    files.set(entry.path, {
      path: entry.path,
      title: titleOf(entry.path, entry.body),
      isMarkdown: isMarkdownPath(entry.path),
      updatedMs: entry.updatedMs,
    });
  }
  return { files, folders };
}

/**
 * The rows shown: folders first, then files by title, each folder's content only when it is
 * open. The "docs" folder itself is the root and not a row.
 */
export function visibleRows(index: DocIndex, open: ReadonlySet<string>, root = "docs"): DocRow[] {
  const children = new Map<string, { folders: string[]; files: DocFile[] }>();
  const slot = (dir: string) => {
    let s = children.get(dir);
    if (!s) children.set(dir, (s = { folders: [], files: [] }));
    return s;
  };
  for (const folder of index.folders) slot(parentOf(folder)).folders.push(folder);
  for (const file of index.files.values()) slot(parentOf(file.path)).files.push(file);
  const rows: DocRow[] = [];
  const walk = (dir: string, depth: number) => {
    const s = children.get(dir);
    if (!s) return;
    for (const folder of [...s.folders].sort((a, b) => a.localeCompare(b))) {
      rows.push({ kind: "folder", path: folder, name: baseName(folder), depth, title: baseName(folder) });
      if (open.has(folder)) walk(folder, depth + 1);
    }
    for (const file of [...s.files].sort((a, b) => a.title.localeCompare(b.title) || a.path.localeCompare(b.path))) {
      rows.push({ kind: "file", path: file.path, name: baseName(file.path), depth, title: file.title });
    }
  };
  walk(root, 0);
  return rows;
}
