import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { memoryStorage } from "../testing/memoryStorage";

const VAULTS = [{ name: "notes", path: "/v/notes", branch: "main", remoteUrl: null, isDirty: false }];

// A fresh page each time: the store, the early question and the fake host from one module set.
async function freshPage(answerList: () => unknown) {
  vi.resetModules();
  const { installFakeHost } = await import("../testing/fakeHost");
  const host = installFakeHost((cmd) => (cmd === "list_vaults" ? answerList() : new Promise(() => {})));
  const early = await import("./earlyList");
  const store = await import("./store");
  const listCalls = () => host.calls.filter((c) => c.cmd === "list_vaults").length;
  return { host, early, store, listCalls };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the vault list at start", () => {
  beforeEach(() => {
    vi.stubGlobal("window", { localStorage: memoryStorage(), addEventListener() {}, removeEventListener() {} });
    vi.stubGlobal("performance", { mark() {} });
  });
  afterEach(() => vi.unstubAllGlobals());

  test("an answer that came before the application started is shown at once, asked once", async () => {
    const { early, store, listCalls } = await freshPage(() => VAULTS);
    early.askVaultsEarly();
    await settle();
    void store.startVaults();
    expect(store.getVaultState()).toMatchObject({ vaults: VAULTS, current: "notes", listError: null });
    expect(store.takeStartVaults()).toBeNull();
    expect(listCalls()).toBe(1);
  });

  test("a question still on its way is handed to the first view, once", async () => {
    let answer: (v: unknown) => void = () => {};
    const { early, store, listCalls } = await freshPage(() => new Promise((resolve) => (answer = resolve)));
    early.askVaultsEarly();
    const started = store.startVaults();
    const first = store.takeStartVaults();
    expect(first).not.toBeNull();
    expect(store.takeStartVaults()).toBeNull();
    answer(VAULTS);
    await started;
    expect(store.getVaultState().vaults).toEqual(VAULTS);
    expect(await first).toEqual(VAULTS);
    expect(listCalls()).toBe(1);
  });

  test("the answer taken after it came is still the first view's, so it does not ask again", async () => {
    const { early, store, listCalls } = await freshPage(() => new Promise((resolve) => setTimeout(() => resolve(VAULTS), 5)));
    early.askVaultsEarly();
    await store.startVaults();
    expect(await store.takeStartVaults()).toEqual(VAULTS);
    expect(store.takeStartVaults()).toBeNull();
    expect(listCalls()).toBe(1);
  });

  test("an early refusal is shown as the list's error", async () => {
    const { early, store } = await freshPage(() => new Error("vaults folder unreadable"));
    early.askVaultsEarly();
    await settle();
    await store.startVaults();
    expect(store.getVaultState()).toMatchObject({ vaults: null, listError: "vaults folder unreadable" });
  });

  test("without an early question the store asks itself", async () => {
    const { store, listCalls } = await freshPage(() => VAULTS);
    void store.startVaults();
    expect(await store.takeStartVaults()).toEqual(VAULTS);
    expect(listCalls()).toBe(1);
  });
});
