import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { memoryStorage } from "../testing/memoryStorage";

const VAULTS = ["notes", "other"].map((name) => ({ name, path: `/v/${name}`, branch: "main", remoteUrl: null, isDirty: false }));

beforeEach(() => {
  vi.resetModules();
  vi.stubGlobal("window", { localStorage: memoryStorage(), location: { hash: "" }, addEventListener() {}, removeEventListener() {} });
  vi.stubGlobal("performance", { mark() {} });
});
afterEach(() => vi.unstubAllGlobals());

test.each([
  ["a listed vault is shown, and the page goes to the document", "other", "docs/x.md", "other", "#/docs/docs/x.md"],
  ["an unknown vault still goes to the document", "elsewhere", "docs/a b.md", "notes", "#/docs/docs/a%20b.md"],
  ["no path goes to the documents", "elsewhere", null, "notes", "#/docs"],
])("%s", async (_what, vault, path, shown, hash) => {
  const { installFakeHost } = await import("../testing/fakeHost");
  installFakeHost((cmd) => (cmd === "list_vaults" ? VAULTS : null));
  const { openFromLocalMcp } = await import("./localMcpOpen");
  const { getVaultState } = await import("../vault/store");
  vi.spyOn(console, "warn").mockImplementation(() => {});
  await openFromLocalMcp({ vault, path });
  expect(getVaultState().current).toBe(shown);
  expect(window.location.hash).toBe(hash);
});
