// The native side as the open documents use it: every change through the vault's operations, so
// that each one schedules the vault's sync.
import { readDocSource } from "../bridge";
import type { DocHost } from "./docOps";
import { vaultOps } from "./store";

export const docHost: DocHost = {
  read: readDocSource,
  write: vaultOps.write,
  move: vaultOps.move,
  remove: vaultOps.remove,
};
