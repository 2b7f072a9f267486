import { afterEach, expect, test } from "vitest";
import { installFakeHost, type FakeHost } from "../../testing/fakeHost";
import { updateHostedConnection } from "../../hosted/connection";
import { AgentSession, type StartOptions } from "./session";

let host: FakeHost | null = null;
afterEach(() => host?.remove());

const options = (o: Partial<StartOptions> = {}): StartOptions => ({
  kind: "chat", agent: "claude", vault: "notes", extraVaults: ["b"], userText: "hi", prompt: "wrapped hi",
  modelId: null, unattended: false, permissionNotice: (t) => t, ...o,
});
const VAULTS = [
  { name: "notes", path: "/v/notes", branch: "main", remoteUrl: "https://github.com/o/notes.git", isDirty: false },
  { name: "b", path: "/v/b", branch: "trunk", remoteUrl: "git@github.com:o/b.git", isDirty: true },
];

test("a start refreshes clean vaults, warns of dirty ones, passes the record, and a new start stops the old chat", async () => {
  host = installFakeHost((cmd) => (cmd === "list_vaults" ? VAULTS : null));
  updateHostedConnection({ mcpEndpoint: "https://h/functions/v1/mcp", mcpToken: "quevra_pat_1", gitToken: " t1 " });
  const session = new AgentSession();
  await session.start(options());
  const first = session.snapshot().runId!;
  expect(first).toMatch(/^chat-[0-9a-f-]{36}$/);
  host.channels[0]?.onmessage?.({ kind: "status", status: "running" });
  expect(host.calls.map((c) => c.cmd)).toEqual(["list_vaults", "refresh_vault_to_remote", "start_agent_chat"]);
  expect(host.calls[1]?.args).toEqual({ vaultName: "notes", defaultBranch: "main", githubToken: "t1" });
  const { onEvent, ...record } = host.calls[2]!.args;
  expect(record).toEqual({
    runId: first, vaultName: "notes", extraVaultNames: ["b"], agent: "claude", modelId: null, gitToken: "t1",
    mcpEndpoint: "https://h/functions/v1/mcp", mcpToken: "quevra_pat_1", prompt: "wrapped hi",
  });
  expect(onEvent).toBe(host.channels[0]);
  expect(session.snapshot().chat.items.map((i) => i.type)).toEqual(["user", "note"]);

  await session.start(options({ userText: "again" }));
  expect(host.calls.find((c) => c.cmd === "stop_agent_run")?.args).toEqual({ runId: first });
  // The old session's last messages no longer reach the view.
  host.channels[0]?.onmessage?.({ kind: "error", message: "late" });
  expect(session.snapshot().chat.status).toBe("starting");
});

test("a refused start shows the native text and stops nothing", async () => {
  host = installFakeHost((cmd) => {
    if (cmd === "list_vaults") return [];
    return null;
  });
  const session = new AgentSession();
  await session.start(options({ extraVaults: [] }));
  expect(session.snapshot().chat.status).toBe("failed");
  expect(session.snapshot().chat.items.at(-1)).toEqual({ type: "error", text: "no such vault: notes" });
  await session.stop();
  expect(host.calls.some((c) => c.cmd === "stop_agent_run")).toBe(false);
});
