// The vault list asked for by the page's first script, before the application's code is there.
import { listVaults } from "../bridge/commands";
import type { LocalVault } from "../bridge/types";

/** The question, and its answer as soon as it has come (so that it can be shown at once). */
export interface EarlyList {
  asked: Promise<LocalVault[]>;
  answer: { vaults: LocalVault[] } | { error: unknown } | null;
}

let early: EarlyList | null = null;

export function askVaultsEarly(): void {
  performance.mark("quevra:vaults-asked");
  const list: EarlyList = { asked: listVaults(), answer: null };
  list.asked.then(
    (vaults) => {
      list.answer = { vaults };
    },
    (error: unknown) => {
      list.answer = { error };
    },
  );
  early = list;
}

/** The early question, once; null when there was none. */
export function takeEarlyVaults(): EarlyList | null {
  const list = early;
  early = null;
  return list;
}
