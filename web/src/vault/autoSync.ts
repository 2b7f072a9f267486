// Keeps every vault in use synchronised with its remote: every 30 seconds, whenever the window
// gains focus, and 2.5 seconds after the last change made through the native side.
import type { SyncOutcome } from "../bridge/types";

export const SYNC_MESSAGE = "docs: sync from Quevra desktop";
export const SYNC_INTERVAL_MS = 30_000;
export const WRITE_DEBOUNCE_MS = 2_500;

export type SyncState = "idle" | "syncing" | "conflict" | "error";

export interface AutoSyncHooks {
  sync(vaultName: string, message: string): Promise<SyncOutcome>;
  /** Registers the one focus listener; answers its removal. */
  onFocus(listener: () => void): () => void;
  onState(vaultName: string, state: SyncState, detail: string | null): void;
  /** The pull brought changes from the remote. */
  onPulled(vaultName: string): void;
  log(line: string): void;
}

export class AutoSync {
  readonly #intervals = new Map<string, ReturnType<typeof setInterval>>();
  readonly #debounces = new Map<string, ReturnType<typeof setTimeout>>();
  readonly #inFlight = new Set<string>();
  readonly #suspended = new Set<string>();
  // Vaults changed while their sync was in flight: that sync may have missed the change.
  readonly #again = new Set<string>();
  #removeFocus: (() => void) | null = null;
  #stopped = false;

  constructor(private readonly hooks: AutoSyncHooks) {}

  /** A vault in use joins once: its timer starts and it is synced at once. */
  join(vaultName: string): void {
    if (this.#stopped || this.#intervals.has(vaultName) || this.#suspended.has(vaultName)) return;
    this.#intervals.set(vaultName, setInterval(() => void this.sync(vaultName), SYNC_INTERVAL_MS));
    this.#removeFocus ??= this.hooks.onFocus(() => {
      for (const name of this.#intervals.keys()) void this.sync(name);
    });
    void this.sync(vaultName);
  }

  /** A write, move, folder change or deletion went through: sync once the changes settle. */
  changed(vaultName: string): void {
    if (this.#stopped || this.#suspended.has(vaultName)) return;
    this.join(vaultName);
    const pending = this.#debounces.get(vaultName);
    if (pending !== undefined) clearTimeout(pending);
    this.#debounces.set(
      vaultName,
      setTimeout(() => {
        this.#debounces.delete(vaultName);
        if (this.#inFlight.has(vaultName)) this.#again.add(vaultName);
        else void this.sync(vaultName);
      }, WRITE_DEBOUNCE_MS),
    );
  }

  isSuspended(vaultName: string): boolean {
    return this.#suspended.has(vaultName);
  }

  async sync(vaultName: string): Promise<void> {
    if (this.#stopped || this.#inFlight.has(vaultName) || this.#suspended.has(vaultName)) return;
    this.#inFlight.add(vaultName);
    this.hooks.onState(vaultName, "syncing", null);
    try {
      const outcome = await this.hooks.sync(vaultName, SYNC_MESSAGE);
      if (outcome.status === "conflict") {
        this.#suspend(vaultName);
        this.hooks.log(`sync of ${vaultName} stopped on a conflict: ${outcome.message ?? ""}`);
        this.hooks.onState(vaultName, "conflict", outcome.message);
        // The pull went through and only the edits git had set aside clashed: the documents on
        // disk changed, and now hold both versions.
        if (outcome.pulled) this.hooks.onPulled(vaultName);
        return;
      }
      this.hooks.onState(vaultName, "idle", null);
      if (outcome.pulled) this.hooks.onPulled(vaultName);
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      this.hooks.log(`sync of ${vaultName} failed: ${text}`);
      this.hooks.onState(vaultName, "error", text);
    } finally {
      this.#inFlight.delete(vaultName);
      if (this.#again.delete(vaultName)) void this.sync(vaultName);
    }
  }

  /** Clears every timer and the focus listener. */
  stop(): void {
    this.#stopped = true;
    for (const t of this.#intervals.values()) clearInterval(t);
    for (const t of this.#debounces.values()) clearTimeout(t);
    this.#intervals.clear();
    this.#debounces.clear();
    this.#removeFocus?.();
    this.#removeFocus = null;
    this.#again.clear();
  }

  #suspend(vaultName: string): void {
    this.#suspended.add(vaultName);
    this.#again.delete(vaultName);
    const interval = this.#intervals.get(vaultName);
    if (interval !== undefined) clearInterval(interval);
    this.#intervals.delete(vaultName);
    const pending = this.#debounces.get(vaultName);
    if (pending !== undefined) clearTimeout(pending);
    this.#debounces.delete(vaultName);
  }
}
