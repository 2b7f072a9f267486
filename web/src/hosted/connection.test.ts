import { afterEach, expect, test, vi } from "vitest";
import { memoryStorage } from "../testing/memoryStorage";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

test("the tokens outlast a reload of the page in its session storage, never in its local storage", async () => {
  const local = memoryStorage();
  const session = memoryStorage();
  vi.stubGlobal("window", { localStorage: local, sessionStorage: session });
  const before = await import("./connection");
  before.updateHostedConnection({ mcpEndpoint: "https://h/functions/v1/mcp", mcpToken: "quevra_pat_1", gitToken: "t1" });
  vi.resetModules();
  const reloaded = await import("./connection");
  expect(reloaded.hostedConnection()).toEqual({ mcpEndpoint: "https://h/functions/v1/mcp", mcpToken: "quevra_pat_1", gitToken: "t1" });
  expect(JSON.stringify([...Array(local.length).keys()].map((i) => local.getItem(local.key(i) ?? "")))).not.toMatch(/quevra_pat_1|t1/);
});
