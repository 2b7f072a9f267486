import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { SyncOutcome } from "../bridge/types";
import { AutoSync, SYNC_MESSAGE, type AutoSyncHooks } from "./autoSync";

const synced: SyncOutcome = { status: "synced", pulled: false, message: null };
const conflict: SyncOutcome = { status: "conflict", pulled: false, message: "CONFLICT (content)" };

// Hooks whose sync answers what each vault's queue says next (synced when empty), and a focus
// source the test fires.
function harness(answers: Record<string, (SyncOutcome | Error)[]> = {}) {
  const calls: string[] = [];
  const states: string[] = [];
  let focus: (() => void) | null = null;
  const hooks = {
    sync: vi.fn(async (vault: string, message: string) => {
      expect(message).toBe(SYNC_MESSAGE);
      calls.push(vault);
      const next = answers[vault]?.shift() ?? synced;
      if (next instanceof Error) throw next;
      return next;
    }),
    onFocus: vi.fn((listener: () => void) => {
      focus = listener;
      return () => {
        focus = null;
      };
    }),
    onState: vi.fn((vault: string, state: string) => void states.push(`${vault}:${state}`)),
    onPulled: vi.fn(),
    log: vi.fn(),
  } satisfies AutoSyncHooks;
  const controller = new AutoSync(hooks);
  return { controller, hooks, calls, states, focus: () => focus?.(), hasFocus: () => focus !== null };
}

// Lets the promise callbacks of finished syncs run.
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("auto-sync", () => {
  test("joining syncs at once, then every 30 s; one focus listener for all vaults", async () => {
    const h = harness();
    h.controller.join("a");
    h.controller.join("b");
    h.controller.join("a");
    await settle();
    expect(h.calls).toEqual(["a", "b"]);
    expect(h.hooks.onFocus).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(h.calls).toEqual(["a", "b", "a", "b"]);
    h.focus();
    await settle();
    expect(h.calls).toEqual(["a", "b", "a", "b", "a", "b"]);
  });

  test("three writes within 2.5 s make one sync, 2.5 s after the last", async () => {
    const h = harness();
    h.controller.join("a");
    await settle();
    h.calls.length = 0;
    h.controller.changed("a");
    await vi.advanceTimersByTimeAsync(1_000);
    h.controller.changed("a");
    await vi.advanceTimersByTimeAsync(1_000);
    h.controller.changed("a");
    await vi.advanceTimersByTimeAsync(2_499);
    expect(h.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.calls).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.calls).toEqual(["a"]);
  });

  test("a conflict suspends that vault only: timer, focus and writes; another goes on", async () => {
    const h = harness({ a: [conflict] });
    h.controller.join("a");
    h.controller.join("b");
    await settle();
    expect(h.states).toContain("a:conflict");
    expect(h.controller.isSuspended("a")).toBe(true);
    expect(h.hooks.log).toHaveBeenCalledWith(expect.stringContaining("CONFLICT (content)"));
    h.calls.length = 0;
    await vi.advanceTimersByTimeAsync(30_000);
    h.focus();
    h.controller.changed("a");
    h.controller.changed("b");
    h.controller.join("a");
    await vi.advanceTimersByTimeAsync(2_500);
    expect(h.calls).toEqual(["b", "b", "b"]);
  });

  test("a conflict after a pull that moved the branch reads the documents again; one before it does not", async () => {
    const autostash = "Applying autostash resulted in conflicts.\nYour changes are safe in the stash.\nUU docs/a.md";
    const h = harness({ a: [{ status: "conflict", pulled: true, message: autostash }], b: [conflict] });
    h.controller.join("a");
    h.controller.join("b");
    await settle();
    expect(h.hooks.onState).toHaveBeenCalledWith("a", "conflict", autostash);
    expect(h.hooks.onPulled.mock.calls).toEqual([["a"]]);
    expect(h.controller.isSuspended("a")).toBe(true);
  });

  test("no sync of a vault overlaps one in flight", async () => {
    let release: (o: SyncOutcome) => void = () => {};
    const h = harness();
    h.hooks.sync.mockImplementationOnce(async (vault) => {
      h.calls.push(vault);
      return new Promise<SyncOutcome>((r) => (release = r));
    });
    h.controller.join("a");
    h.focus();
    h.controller.changed("a");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(h.calls).toEqual(["a"]);
    release(synced);
    await settle();
    // The change met the sync in flight: one more runs after it, then the focus one.
    expect(h.calls).toEqual(["a", "a"]);
    h.focus();
    await settle();
    expect(h.calls).toEqual(["a", "a", "a"]);
  });

  test("a change whose debounced sync meets one in flight is synced once that one ends", async () => {
    let release: (o: SyncOutcome) => void = () => {};
    const h = harness();
    h.hooks.sync.mockImplementationOnce(async (vault) => {
      h.calls.push(vault);
      return new Promise<SyncOutcome>((r) => (release = r));
    });
    h.controller.join("a");
    h.controller.changed("a");
    h.controller.changed("a");
    await vi.advanceTimersByTimeAsync(2_500);
    expect(h.calls).toEqual(["a"]);
    release(synced);
    await settle();
    expect(h.calls).toEqual(["a", "a"]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.calls).toEqual(["a", "a"]);
  });

  test("an error shows until a sync succeeds and is retried at the next trigger", async () => {
    const h = harness({ a: [new Error("git: could not read from remote")] });
    h.controller.join("a");
    await settle();
    expect(h.states).toEqual(["a:syncing", "a:error"]);
    expect(h.hooks.log).toHaveBeenCalledWith("sync of a failed: git: could not read from remote");
    h.focus();
    await settle();
    expect(h.states).toEqual(["a:syncing", "a:error", "a:syncing", "a:idle"]);
  });

  test("a pull that moved the branch asks for a reload", async () => {
    const h = harness({ a: [{ status: "synced", pulled: true, message: null }] });
    h.controller.join("a");
    await settle();
    expect(h.hooks.onPulled).toHaveBeenCalledWith("a");
  });

  test("stopping clears every timer and the focus listener", async () => {
    const h = harness();
    h.controller.join("a");
    h.controller.changed("a");
    await settle();
    h.controller.stop();
    expect(h.hasFocus()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    h.controller.changed("a");
    h.controller.join("b");
    expect(vi.getTimerCount()).toBe(0);
  });
});
