// What a chat or a run shows, built from the session's `onEvent` messages by one pure reducer.
// Each message is read field by field: a missing or mistyped field takes its default, and a
// message of an unknown kind changes nothing.

export interface SelectChoice {
  value: string;
  name: string;
}

export interface ConfigOption {
  id: string;
  name: string;
  currentValue: string | null;
  choices: SelectChoice[];
}

export interface PermissionOption {
  optionId: string;
  name: string;
  kind: string;
}

export interface PermissionRequest {
  id: string;
  title: string;
  toolCallId: string | null;
  options: PermissionOption[];
  /** An answer is on its way: the request stays shown until it has been taken. */
  answering: boolean;
}

export interface ToolCall {
  toolCallId: string;
  title: string;
  kind: string;
  status: string;
  /** The tool's input as text: it is shown as written, never as markup. */
  input: string;
  /** What the call produced (its content, else its raw output) as text, shown as written. */
  output: string;
}

export type TimelineItem =
  | { type: "user"; text: string }
  | { type: "agent"; text: string }
  | { type: "thought"; text: string }
  | { type: "tool"; call: ToolCall }
  | { type: "error"; text: string }
  | { type: "note"; text: string };

export type SessionStatus = "idle" | "starting" | "running" | "waiting" | "failed" | "done";

export interface ChatState {
  status: SessionStatus;
  configOptions: ConfigOption[];
  items: TimelineItem[];
  pending: PermissionRequest[];
}

export const INITIAL_CHAT: ChatState = { status: "idle", configOptions: [], items: [], pending: [] };

/**
 * A session message as it arrives, or what the page itself adds to a chat: the user's own
 * message {kind: "user_message", text}, an answer on its way {kind: "permission_answering", id,
 * answering}, an answered request {kind: "permission_answered", id}, a start the native side
 * refused {kind: "start_failed", message}.
 */
export type ChatAction = Record<string, unknown>;

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown, fallback: string): string => (typeof v === "string" ? v : fallback);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** The choices of a select option, groups flattened into one list in their order. */
export function flattenChoices(options: unknown): SelectChoice[] {
  const out: SelectChoice[] = [];
  for (const entry of list(options)) {
    if (!isObject(entry)) continue;
    if (typeof entry.value === "string") {
      out.push({ value: entry.value, name: text(entry.name, entry.value) });
    } else if (Array.isArray(entry.options)) {
      out.push(...flattenChoices(entry.options));
    }
  }
  return out;
}

export function readConfigOptions(raw: unknown): ConfigOption[] {
  return list(raw)
    .filter(isObject)
    .filter((o) => typeof o.id === "string")
    .map((o) => ({
      id: o.id as string,
      name: text(o.name, o.id as string),
      currentValue: typeof o.currentValue === "string" ? o.currentValue : null,
      choices: flattenChoices(o.options),
    }));
}

/** The model option's choices and current value; none when the agent offers no model choice. */
export function modelOption(state: ChatState): ConfigOption | null {
  return state.configOptions.find((o) => o.id === "model") ?? null;
}

function readPermission(m: Json): PermissionRequest | null {
  if (typeof m.id !== "string") return null;
  return {
    id: m.id,
    title: text(m.title, "Tool"),
    toolCallId: typeof m.toolCallId === "string" ? m.toolCallId : null,
    options: list(m.options)
      .filter(isObject)
      .filter((o) => typeof o.optionId === "string")
      .map((o) => ({ optionId: o.optionId as string, name: text(o.name, o.optionId as string), kind: text(o.kind, "") })),
    answering: false,
  };
}

function contentText(content: unknown): string {
  if (isObject(content) && content.type === "text" && typeof content.text === "string") return content.text;
  return "";
}

function appendText(items: TimelineItem[], type: "agent" | "thought", chunk: string): TimelineItem[] {
  if (chunk === "") return items;
  const last = items[items.length - 1];
  if (last && last.type === type) return [...items.slice(0, -1), { type, text: last.text + chunk }];
  return [...items, { type, text: chunk }];
}

function inputText(raw: unknown): string {
  if (raw === undefined || raw === null) return "";
  if (typeof raw === "string") return raw;
  try {
    return JSON.stringify(raw, null, 2);
  } catch {
    return String(raw);
  }
}

// One piece of a call's content: its text, a diff as the file's path and new text, or the
// terminal it runs in.
function contentPieceText(piece: unknown): string {
  if (!isObject(piece)) return "";
  if (piece.type === "content") return contentText(piece.content);
  if (piece.type === "diff") return `${text(piece.path, "")}\n${text(piece.newText, "")}`;
  if (piece.type === "terminal") return `terminal ${text(piece.terminalId, "")}`;
  return "";
}

// A call's content replaces what came before it; without content, its raw output is shown.
function outputText(update: Json, before: string): string {
  if (Array.isArray(update.content)) {
    const pieces = update.content.map(contentPieceText).filter((t) => t !== "");
    if (pieces.length > 0) return pieces.join("\n\n");
  }
  if ("rawOutput" in update) return inputText(update.rawOutput);
  return Array.isArray(update.content) ? "" : before;
}

// An update for a call not seen yet adds it, so that nothing the agent reports is lost.
function upsertToolCall(items: TimelineItem[], update: Json): TimelineItem[] {
  if (typeof update.toolCallId !== "string") return items;
  const id = update.toolCallId;
  const at = items.findIndex((i) => i.type === "tool" && i.call.toolCallId === id);
  const before: ToolCall =
    at >= 0 ? (items[at] as { type: "tool"; call: ToolCall }).call : { toolCallId: id, title: id, kind: "other", status: "pending", input: "", output: "" };
  const call: ToolCall = {
    toolCallId: id,
    title: text(update.title, before.title),
    kind: text(update.kind, before.kind),
    status: text(update.status, before.status),
    input: "rawInput" in update ? inputText(update.rawInput) : before.input,
    output: outputText(update, before.output),
  };
  if (at < 0) return [...items, { type: "tool", call }];
  return items.map((item, i) => (i === at ? { type: "tool", call } : item));
}

function reduceUpdate(state: ChatState, update: unknown): ChatState {
  if (!isObject(update)) return state;
  switch (update.sessionUpdate) {
    case "agent_message_chunk":
      return { ...state, items: appendText(state.items, "agent", contentText(update.content)) };
    case "agent_thought_chunk":
      return { ...state, items: appendText(state.items, "thought", contentText(update.content)) };
    case "tool_call":
      return { ...state, items: upsertToolCall(state.items, update) };
    case "tool_call_update":
      return { ...state, items: upsertToolCall(state.items, update) };
    case "config_option_update":
      return { ...state, configOptions: readConfigOptions(update.configOptions) };
    default:
      return state;
  }
}

const ENDED_QUIETLY = new Set(["end_turn", "cancelled"]);

export function reduceChat(state: ChatState, message: ChatAction): ChatState {
  if (!isObject(message)) return state;
  switch (message.kind) {
    case "user_message":
      return { ...state, items: [...state.items, { type: "user", text: text(message.text, "") }] };
    case "permission_answering":
      return { ...state, pending: state.pending.map((p) => (p.id === message.id ? { ...p, answering: message.answering === true } : p)) };
    case "permission_answered":
      return { ...state, pending: state.pending.filter((p) => p.id !== message.id) };
    case "start_failed":
      return { ...state, status: "failed", items: [...state.items, { type: "error", text: text(message.message, "agent session failed") }] };
    case "status":
      return { ...state, status: message.status === "running" ? "running" : "starting" };
    case "config_options":
      return { ...state, configOptions: readConfigOptions(message.configOptions) };
    case "session_update":
      return reduceUpdate(state, message.update);
    case "permission_request": {
      const request = readPermission(message);
      if (!request || state.pending.some((p) => p.id === request.id)) return state;
      return { ...state, pending: [...state.pending, request] };
    }
    case "result": {
      const reason = text(message.stopReason, "end_turn");
      const items: TimelineItem[] = ENDED_QUIETLY.has(reason)
        ? state.items
        : [...state.items, { type: "error", text: `The turn ended: ${reason}` }];
      return { ...state, status: state.status === "failed" ? "failed" : "waiting", items, pending: [] };
    }
    case "config_error":
      return { ...state, items: [...state.items, { type: "note", text: text(message.message, "failed to update the agent config") }] };
    case "error":
      return {
        ...state,
        status: "failed",
        items: [...state.items, { type: "error", text: text(message.message, "agent session failed") }],
        pending: [],
      };
    case "exit":
      return { ...state, status: state.status === "failed" ? "failed" : "done", pending: [] };
    default:
      return state;
  }
}

/** The text of all the agent's answers, in order: what a one-turn run reports. */
export function answerText(state: ChatState): string {
  return state.items
    .filter((i): i is { type: "agent"; text: string } => i.type === "agent")
    .map((i) => i.text)
    .join("");
}

/** Whether the session is over: nothing more can be sent to it. */
export const isOver = (s: ChatState): boolean => s.status === "done" || s.status === "failed" || s.status === "idle";
