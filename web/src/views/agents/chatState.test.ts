import { describe, expect, test } from "vitest";
import { answerText, flattenChoices, INITIAL_CHAT, modelOption, reduceChat, type ChatAction, type ChatState } from "./chatState";

// Short notations for the session's messages.
const status = (s?: string) => (s === undefined ? { kind: "status" } : { kind: "status", status: s });
const chunk = (t: string) => ({ kind: "session_update", update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text: t } } });
const thought = (t: string) => ({ kind: "session_update", update: { sessionUpdate: "agent_thought_chunk", content: { type: "text", text: t } } });
const ask = (id: string, extra: Record<string, unknown> = {}) => ({
  kind: "permission_request", id, title: `title ${id}`, toolCallId: `tc-${id}`,
  options: [{ optionId: "ok", name: "Allow", kind: "allow_once" }], ...extra,
});
const result = (stopReason?: string) => (stopReason === undefined ? { kind: "result" } : { kind: "result", stopReason });
const MODELS = [{ id: "model", name: "Model", currentValue: "default", options: [
  { value: "default", name: "Default" },
  { group: "more", name: "More", options: [{ value: "haiku", name: "Haiku" }, { group: "deeper", options: [{ value: "opus" }] }] },
] }];

// The state in one line: status | timeline | pending ids | model choices@current.
function show(s: ChatState): string {
  const items = s.items.map((i) => (i.type === "tool" ? `tool:${i.call.toolCallId}:${i.call.status}:${i.call.title}:${i.call.input}` : `${i.type}:${i.text}`));
  const model = modelOption(s);
  const models = model ? `${model.choices.map((c) => c.value).join(",")}@${model.currentValue}` : "-";
  return `${s.status} | ${items.join(" / ")} | ${s.pending.map((p) => `${p.id}(${p.title},${p.toolCallId},${p.options.length})`).join(",")} | ${models}`;
}

const run = (messages: ChatAction[]) => messages.reduce(reduceChat, INITIAL_CHAT);

describe("reduceChat", () => {
  test.each<[string, ChatAction[], string]>([
    ["starting, then running", [status("starting"), status("running")], "running |  |  | -"],
    ["a missing or unknown status reads as starting", [status("running"), status()], "starting |  |  | -"],
    ["authenticating reads as starting", [status("authenticating")], "starting |  |  | -"],
    ["chunks append to one answer, thinking apart", [status("running"), chunk("He"), chunk("llo"), thought("hm"), chunk("!")],
      "running | agent:Hello / thought:hm / agent:! |  | -"],
    ["the user's message starts a new answer", [chunk("a"), { kind: "user_message", text: "q" }, chunk("b")], "idle | agent:a / user:q / agent:b |  | -"],
    ["a chunk that is not text adds nothing", [{ kind: "session_update", update: { sessionUpdate: "agent_message_chunk", content: { type: "image" } } }], "idle |  |  | -"],
    ["a missing update is ignored", [{ kind: "session_update" }, { kind: "session_update", update: { sessionUpdate: "plan" } }], "idle |  |  | -"],
    ["tool call then its update", [
      { kind: "session_update", update: { sessionUpdate: "tool_call", toolCallId: "t1", title: "Read", status: "pending", rawInput: { path: "<b>x</b>" } } },
      { kind: "session_update", update: { sessionUpdate: "tool_call_update", toolCallId: "t1", status: "completed" } },
    ], 'idle | tool:t1:completed:Read:{\n  "path": "<b>x</b>"\n} |  | -'],
    ["an update of an unseen tool call adds it", [{ kind: "session_update", update: { sessionUpdate: "tool_call_update", toolCallId: "t9" } }], "idle | tool:t9:pending:t9: |  | -"],
    ["model choices flattened from groups", [{ kind: "config_options", configOptions: MODELS }], "idle |  |  | default,haiku,opus@default"],
    ["null options read as none", [{ kind: "config_options", configOptions: MODELS }, { kind: "config_options", configOptions: null }], "idle |  |  | -"],
    ["missing options read as none", [{ kind: "config_options" }], "idle |  |  | -"],
    ["config_option_update replaces the options", [
      { kind: "config_options", configOptions: MODELS },
      { kind: "session_update", update: { sessionUpdate: "config_option_update", configOptions: [{ ...MODELS[0], currentValue: "haiku" }] } },
    ], "idle |  |  | default,haiku,opus@haiku"],
    ["a pending id is not added twice", [ask("pr-1"), ask("pr-1"), ask("pr-2")], "idle |  | pr-1(title pr-1,tc-pr-1,1),pr-2(title pr-2,tc-pr-2,1) | -"],
    ["a request's missing fields take their defaults", [{ kind: "permission_request", id: "pr-1" }], "idle |  | pr-1(Tool,null,0) | -"],
    ["a request without an id cannot be answered and is dropped", [{ kind: "permission_request", title: "x" }], "idle |  |  | -"],
    ["end_turn ends quietly and drops pending requests", [status("running"), ask("pr-1"), result("end_turn")], "waiting |  |  | -"],
    ["cancelled ends quietly", [status("running"), result("cancelled")], "waiting |  |  | -"],
    ["a missing stop reason reads as end_turn", [status("running"), result()], "waiting |  |  | -"],
    ["other reasons are an error line", [status("running"), result("max_tokens"), result("refusal")],
      "waiting | error:The turn ended: max_tokens / error:The turn ended: refusal |  | -"],
    ["after a result the same id may be asked again", [ask("pr-1"), result(), ask("pr-1")], "waiting |  | pr-1(title pr-1,tc-pr-1,1) | -"],
    ["config_error is a note and the session goes on", [status("running"), { kind: "config_error", message: "no such model" }, { kind: "config_error" }],
      "running | note:no such model / note:failed to update the agent config |  | -"],
    ["error then exit stays failed and drops requests", [status("running"), ask("pr-1"), { kind: "error", message: "ACP session failed: boom" }, { kind: "exit", stopped: false, code: null }],
      "failed | error:ACP session failed: boom |  | -"],
    ["an error's missing message takes the default", [{ kind: "error" }], "failed | error:agent session failed |  | -"],
    ["exit alone is done and drops requests", [status("running"), ask("pr-3"), { kind: "exit" }], "done |  |  | -"],
    ["an answered request leaves the pending ones", [ask("pr-1"), ask("pr-2"), { kind: "permission_answered", id: "pr-1" }], "idle |  | pr-2(title pr-2,tc-pr-2,1) | -"],
    ["a refused start fails with the native text", [{ kind: "user_message", text: "hi" }, { kind: "start_failed", message: "invalid Quevra PAT" }], "failed | user:hi / error:invalid Quevra PAT |  | -"],
    ["unknown kinds and non-objects change nothing", [{ kind: "mystery" }, null as unknown as ChatAction, [] as unknown as ChatAction], "idle |  |  | -"],
  ])("%s", (_name, messages, want) => expect(show(run(messages))).toBe(want));

  const toolUpdate = (update: Record<string, unknown>) => ({ kind: "session_update", update: { sessionUpdate: "tool_call_update", toolCallId: "t1", ...update } });
  test.each<[string, ChatAction[], string]>([
    ["a call's text content is its result", [toolUpdate({ content: [{ type: "content", content: { type: "text", text: "<b>read</b>" } }] })], "<b>read</b>"],
    ["a diff shows its file and new text", [toolUpdate({ content: [{ type: "diff", path: "/v/docs/a.md", oldText: "a", newText: "b" }] })], "/v/docs/a.md\nb"],
    ["pieces are joined, unknown ones left out", [toolUpdate({ content: [{ type: "content", content: { type: "text", text: "one" } }, { type: "image" }, { type: "terminal", terminalId: "term-1" }] })],
      "one\n\nterminal term-1"],
    ["without content the raw output is shown", [toolUpdate({ rawOutput: { lines: 2 } })], '{\n  "lines": 2\n}'],
    ["a later update without either keeps the result", [toolUpdate({ rawOutput: "done" }), toolUpdate({ status: "completed" })], "done"],
    ["new content replaces the result", [toolUpdate({ rawOutput: "first" }), toolUpdate({ content: [] })], ""],
  ])("%s", (_name, messages, output) => {
    const item = run(messages).items[0];
    expect(item?.type === "tool" ? item.call.output : null).toBe(output);
  });

  test("the permission options keep their kinds, in the agent's order", () => {
    const s = run([ask("pr-1", { options: [
      { optionId: "a", name: "Allow", kind: "allow_once" }, { optionId: "b", name: "Always", kind: "allow_always" },
      { optionId: "c", name: "No", kind: "reject_once" }, { name: "no id" },
    ] })]);
    expect(s.pending[0]?.options).toEqual([
      { optionId: "a", name: "Allow", kind: "allow_once" }, { optionId: "b", name: "Always", kind: "allow_always" },
      { optionId: "c", name: "No", kind: "reject_once" },
    ]);
  });

  test("a run's answer gathers every agent chunk", () => {
    expect(answerText(run([chunk("one"), thought("x"), chunk(" two"), { kind: "user_message", text: "u" }, chunk("three")]))).toBe("one twothree");
  });
});

describe("flattenChoices", () => {
  test.each<[string, unknown, string]>([
    ["plain values", [{ value: "a", name: "A" }, { value: "b" }], "a=A,b=b"],
    ["groups in order", MODELS[0]?.options, "default=Default,haiku=Haiku,opus=opus"],
    ["not a list", { value: "a" }, ""],
    ["entries without a value or options", [{ name: "x" }, 3, { value: 4 }], ""],
  ])("%s", (_n, options, want) => expect(flattenChoices(options).map((c) => `${c.value}=${c.name}`).join(",")).toBe(want));
});
