import { afterEach, expect, test } from "vitest";
import { installFakeHost, type FakeHost } from "../../testing/fakeHost";
import { updateHostedConnection } from "../../hosted/connection";
import { AgentSession, type StartOptions } from "./session";

let host: FakeHost | null = null;
afterEach(() => host?.remove());

const options = (o: Partial<StartOptions> = {}): StartOptions => ({
  kind: "chat", agent: "claude", vault: "notes", folder: "docs", extraVaults: ["b"], userText: "hi", prompt: "wrapped hi",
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

function deferred<T = unknown>() {
  let resolve: (v: T) => void = () => {};
  let reject: (e: unknown) => void = () => {};
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}
const until = async (what: () => boolean) => {
  for (let i = 0; i < 100 && !what(); i++) await new Promise((r) => setTimeout(r, 0));
  expect(what()).toBe(true);
};
const CLEAN = [VAULTS[0]!];
const cmds = (h: FakeHost) => h.calls.map((c) => `${c.cmd}${c.args.runId ? ` ${c.args.runId}` : ""}`);

test("a chat given up while its vault is still refreshed never starts, and its channel is closed", async () => {
  const refresh = deferred();
  host = installFakeHost((cmd) => (cmd === "list_vaults" ? CLEAN : cmd === "refresh_vault_to_remote" ? refresh.promise : null));
  const session = new AgentSession();
  const starting = session.start(options({ extraVaults: [] }));
  await until(() => host!.calls.some((c) => c.cmd === "refresh_vault_to_remote"));
  const resetting = session.reset();
  expect(session.snapshot().runId).toBeNull();
  refresh.resolve(null);
  await Promise.all([starting, resetting]);
  expect(cmds(host)).toEqual(["list_vaults", "refresh_vault_to_remote"]);
  expect(host.channels.every((c) => c.closed)).toBe(true);
  expect(session.snapshot().runId).toBeNull();
});

test("a chat given up while its start is on its way is stopped as soon as it exists, before the next one starts", async () => {
  const firstStart = deferred();
  let starts = 0;
  host = installFakeHost((cmd) => {
    if (cmd === "list_vaults") return CLEAN;
    if (cmd === "start_agent_chat") return starts++ === 0 ? firstStart.promise : null;
    return null;
  });
  const session = new AgentSession();
  const first = session.start(options({ extraVaults: [] }));
  await until(() => starts === 1);
  const old = session.snapshot().runId!;
  const second = session.start(options({ extraVaults: [], userText: "again" }));
  const next = session.snapshot().runId!;
  await new Promise((r) => setTimeout(r, 10));
  expect(starts).toBe(1);
  firstStart.resolve(null);
  await Promise.all([first, second]);
  expect(cmds(host).filter((c) => !c.startsWith("list_vaults") && !c.startsWith("refresh"))).toEqual([
    `start_agent_chat ${old}`, `stop_agent_run ${old}`, `start_agent_chat ${next}`,
  ]);
  // The old session's exit closes its channel and changes nothing shown.
  host.channels[0]?.onmessage?.({ kind: "exit" });
  expect(host.channels.map((c) => c.closed)).toEqual([true, false]);
  expect(session.snapshot().chat.status).toBe("starting");
  host.channels[1]?.onmessage?.({ kind: "exit" });
  expect(host.channels[1]?.closed).toBe(true);
});

test("a message typed while the chat starts waits for the start instead of failing", async () => {
  const start = deferred();
  host = installFakeHost((cmd) => (cmd === "list_vaults" ? CLEAN : cmd === "start_agent_chat" ? start.promise : null));
  const session = new AgentSession();
  const starting = session.start(options({ extraVaults: [] }));
  const sending = session.send("and one more thing");
  await until(() => host!.calls.some((c) => c.cmd === "start_agent_chat"));
  expect(host.calls.some((c) => c.cmd === "send_agent_chat_message")).toBe(false);
  start.resolve(null);
  await Promise.all([starting, sending]);
  expect(host.calls.at(-1)).toEqual({ cmd: "send_agent_chat_message", args: { runId: session.snapshot().runId, text: "and one more thing" } });
  expect(session.snapshot().chat.items.map((i) => i.type)).toEqual(["user", "user"]);
});

test("a permission answer that fails keeps the request, so that it can be answered again", async () => {
  let refusals = 1;
  host = installFakeHost((cmd) => {
    if (cmd === "list_vaults") return CLEAN;
    if (cmd === "send_agent_permission" && refusals-- > 0) return new Error("agent run is busy");
    return null;
  });
  const session = new AgentSession();
  await session.start(options({ extraVaults: [] }));
  host.channels[0]?.onmessage?.({ kind: "permission_request", id: "pr-1", title: "Write", options: [{ optionId: "ok", name: "Allow", kind: "allow_once" }] });
  await session.answer("pr-1", "ok");
  expect(session.snapshot().chat.pending.map((p) => [p.id, p.answering])).toEqual([["pr-1", false]]);
  expect(session.snapshot().chat.items.at(-1)).toEqual({ type: "note", text: "agent run is busy" });
  await session.answer("pr-1", "ok");
  expect(session.snapshot().chat.pending).toEqual([]);
  expect(host.calls.filter((c) => c.cmd === "send_agent_permission")).toHaveLength(2);
});

test("stopped while it starts, a chat does not start and shows as done", async () => {
  const refresh = deferred();
  host = installFakeHost((cmd) => (cmd === "list_vaults" ? CLEAN : cmd === "refresh_vault_to_remote" ? refresh.promise : null));
  const session = new AgentSession();
  const starting = session.start(options({ extraVaults: [] }));
  await until(() => host!.calls.some((c) => c.cmd === "refresh_vault_to_remote"));
  const stopping = session.stop();
  refresh.resolve(null);
  await Promise.all([starting, stopping]);
  expect(cmds(host)).toEqual(["list_vaults", "refresh_vault_to_remote"]);
  expect(session.snapshot().chat.status).toBe("done");
});

test("a flood of updates is taken in at once and heard of once a frame", async () => {
  host = installFakeHost((cmd) => (cmd === "list_vaults" ? CLEAN : null));
  const session = new AgentSession();
  await session.start(options({ extraVaults: [] }));
  let heard = 0;
  session.subscribe(() => heard++);
  const chunk = { kind: "session_update", update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text: "a" } } };
  for (let i = 0; i < 5000; i++) host.channels[0]?.onmessage?.(chunk);
  expect(session.snapshot().chat.items.at(-1)).toEqual({ type: "agent", text: "a".repeat(5000) });
  expect(heard).toBe(0);
  // Node draws no frames: the hidden page's bound is what brings the news.
  await new Promise((r) => setTimeout(r, 250));
  expect(heard).toBe(1);
  host.channels[0]?.onmessage?.({ kind: "result", stopReason: "end_turn" });
  expect(heard).toBe(2);
  expect(session.snapshot().chat.status).toBe("waiting");
});
