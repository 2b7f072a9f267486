// The page's vault state: the list, the vault shown, each vault's sync state, and the operations
// that change a vault, each of which tells the auto-sync controller.
import { useSyncExternalStore } from "react";
import * as bridge from "../bridge";
import type { LocalVault } from "../bridge/types";
import { AutoSync, type SyncState } from "./autoSync";
import { takeEarlyVaults } from "./earlyList";
import { VaultMemo } from "./ensureVault";
import { isAuthFailure } from "./syncProblems";

export interface VaultSync {
  state: SyncState;
  detail: string | null;
}

export interface VaultStoreState {
  vaults: LocalVault[] | null;
  listError: string | null;
  current: string | null;
  sync: Record<string, VaultSync>;
  /** Counts the pulls that brought changes, per vault: views reload when it moves. */
  pulled: Record<string, number>;
  /**
   * Counts finished syncs, per vault: the listing also holds files removed since the last
   * commit, so the tree is read again once a sync has committed their removal.
   */
  synced: Record<string, number>;
  /**
   * The vaults whose remote refused git's sign-in, with git's text: told once, until a sync
   * gets through or the user dismisses it for the page's life.
   */
  authFailures: Record<string, string>;
}

const CURRENT_KEY = "quevra-desktop.current-vault";

/** The vault the user last chose to work in (also read by the meeting prompt's window). */
export function storedCurrent(): string | null {
  try {
    const value: unknown = JSON.parse(window.localStorage.getItem(CURRENT_KEY) ?? "null");
    return typeof value === "object" && value !== null && typeof (value as { name?: unknown }).name === "string"
      ? (value as { name: string }).name
      : null;
  } catch {
    return null;
  }
}

let state: VaultStoreState = { vaults: null, listError: null, current: null, sync: {}, pulled: {}, synced: {}, authFailures: {} };
const authDismissed = new Set<string>();
let initialised = false;
const subscribers = new Set<() => void>();

function set(next: Partial<VaultStoreState>): void {
  state = { ...state, ...next };
  for (const fn of subscribers) fn();
}

export function useVaultStore(): VaultStoreState {
  return useSyncExternalStore(
    (fn) => {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    () => state,
  );
}

export const getVaultState = (): VaultStoreState => state;

let controller: AutoSync | null = null;

/** The page's one auto-sync controller, stopped when the page unloads. */
export function autoSync(): AutoSync {
  if (controller) return controller;
  const c = new AutoSync({
    sync: (name, message) => bridge.syncVault(name, message),
    onFocus: (listener) => {
      window.addEventListener("focus", listener);
      return () => window.removeEventListener("focus", listener);
    },
    onState: (name, s, detail) =>
      set({
        sync: { ...state.sync, [name]: { state: s, detail } },
        ...(s === "idle" ? { synced: { ...state.synced, [name]: (state.synced[name] ?? 0) + 1 } } : {}),
        ...authFailuresAfter(name, s, detail),
      }),
    onPulled: (name) => set({ pulled: { ...state.pulled, [name]: (state.pulled[name] ?? 0) + 1 } }),
    log: (line) => console.error(`auto-sync: ${line}`),
  });
  window.addEventListener("pagehide", () => c.stop(), { once: true });
  controller = c;
  return c;
}

function authFailuresAfter(name: string, s: SyncState, detail: string | null): Partial<VaultStoreState> {
  if (s === "error" && isAuthFailure(detail) && !authDismissed.has(name) && state.authFailures[name] === undefined) {
    return { authFailures: { ...state.authFailures, [name]: detail ?? "" } };
  }
  if (s === "idle" && state.authFailures[name] !== undefined) {
    const { [name]: _gone, ...rest } = state.authFailures;
    return { authFailures: rest };
  }
  return {};
}

/** The user has read the sign-in notice of a vault: it is not shown again in this page's life. */
export function dismissAuthFailure(name: string): void {
  authDismissed.add(name);
  const { [name]: _gone, ...rest } = state.authFailures;
  set({ authFailures: rest });
}

export function refreshVaults(): Promise<LocalVault[] | null> {
  return applyVaultList(bridge.listVaults());
}

function showVaults(vaults: LocalVault[]): void {
  performance.mark("quevra:vaults-listed");
  if (!initialised) {
    initialised = true;
    const remembered = storedCurrent();
    const current = vaults.some((v) => v.name === remembered) ? remembered : (vaults[0]?.name ?? null);
    set({ vaults, listError: null, current });
    if (current) autoSync().join(current);
  } else {
    set({ vaults, listError: null });
  }
}

async function applyVaultList(asked: Promise<LocalVault[]>): Promise<LocalVault[] | null> {
  try {
    const vaults = await asked;
    showVaults(vaults);
    return vaults;
  } catch (error) {
    set({ listError: bridge.errorText(error) });
    return null;
  }
}

let startList: Promise<LocalVault[] | null> | null = null;

/**
 * The vault list the page starts with: the answer to the page's first script's question when
 * it asked one (shown at once when it has already come), else a question asked now. Settles
 * once the list or its error is in the store.
 */
export async function startVaults(): Promise<void> {
  if (startList) return void (await startList);
  if (initialised) return;
  const early = takeEarlyVaults();
  if (early?.answer && "vaults" in early.answer) return showVaults(early.answer.vaults);
  const asked = applyVaultList(early?.asked ?? bridge.listVaults());
  startList = asked;
  await asked;
}

/**
 * The start-up question, once: the first view takes its answer instead of asking again. Null
 * when there is none (then the view asks itself).
 */
export function takeStartVaults(): Promise<LocalVault[] | null> | null {
  const asked = startList;
  startList = null;
  return asked;
}

export function selectVault(name: string): void {
  if (state.current !== name) set({ current: name });
  try {
    window.localStorage.setItem(CURRENT_KEY, JSON.stringify({ name }));
  } catch {
    // the choice is only kept for this page then
  }
  autoSync().join(name);
}

/** The vaults of GitHub repositories, remembered for the page's life. */
export const vaultMemo = new VaultMemo({
  listVaults: bridge.listVaults,
  cloneVault: bridge.cloneVault,
  refreshVaultToRemote: bridge.refreshVaultToRemote,
});

// Every change goes through here so that the vault's sync is scheduled after it.
async function changing<T>(vault: string, run: Promise<T>): Promise<T> {
  const result = await run;
  autoSync().changed(vault);
  return result;
}

export const vaultOps = {
  write: (vault: string, path: string, markdown: string, expectedSha256?: string | null) =>
    changing(vault, bridge.writeDocument(vault, path, markdown, expectedSha256)),
  move: (vault: string, from: string, to: string) => changing(vault, bridge.moveDocument(vault, from, to)),
  remove: (vault: string, path: string) => changing(vault, bridge.deleteDocFile(vault, path)),
  createFolder: (vault: string, folder: string) => changing(vault, bridge.createDocFolder(vault, `docs/${folder}`)),
  deleteFolder: (vault: string, folder: string) => changing(vault, bridge.deleteDocFolder(vault, `docs/${folder}`)),
  upload: (vault: string, path: string, base64: string) => changing(vault, bridge.writeFileBase64(vault, path, base64)),
};
