// The tree's keys, as in a file tree: Up and Down move, Right opens a folder (or goes into it),
// Left closes it (or goes to its folder), Home and End jump, Enter opens the row.
import { parentOf, type DocRow } from "../../vault/docTree";

export type TreeAction =
  | { kind: "move"; index: number }
  | { kind: "toggle"; folder: string }
  | { kind: "open"; path: string }
  | { kind: "none" };

export function treeKey(key: string, rows: DocRow[], active: number, open: ReadonlySet<string>): TreeAction {
  if (rows.length === 0) return { kind: "none" };
  const at = Math.min(Math.max(active, 0), rows.length - 1);
  const row = rows[at] as DocRow;
  switch (key) {
    case "ArrowDown":
      return { kind: "move", index: Math.min(at + 1, rows.length - 1) };
    case "ArrowUp":
      return { kind: "move", index: Math.max(at - 1, 0) };
    case "Home":
      return { kind: "move", index: 0 };
    case "End":
      return { kind: "move", index: rows.length - 1 };
    case "ArrowRight":
      if (row.kind !== "folder") return { kind: "none" };
      return open.has(row.path) ? { kind: "move", index: Math.min(at + 1, rows.length - 1) } : { kind: "toggle", folder: row.path };
    case "ArrowLeft": {
      if (row.kind === "folder" && open.has(row.path)) return { kind: "toggle", folder: row.path };
      const parent = rows.findIndex((r) => r.kind === "folder" && r.path === parentOf(row.path));
      return parent >= 0 ? { kind: "move", index: parent } : { kind: "none" };
    }
    case "Enter":
    case " ":
      return row.kind === "folder" ? { kind: "toggle", folder: row.path } : { kind: "open", path: row.path };
    default:
      return { kind: "none" };
  }
}
