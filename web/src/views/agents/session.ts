// One agent session of the page (a chat, or a one-turn run): it starts the session, feeds every
// `onEvent` message to the reducer, and sends the user's messages, answers, model choices,
// interrupts and the stop. It lives outside the view, so that leaving the view loses nothing.
import { useSyncExternalStore } from "react";
import {
  createChannel, errorText, interruptAgentChat, sendAgentChatMessage, sendAgentPermission, setAgentChatConfig,
  startAgentChat, startAgentRun, stopAgentRun, type HostChannel,
} from "../../bridge";
import { gitTokenOrNull, hostedConnection } from "../../hosted/connection";
import { notify } from "../../platform/notifications";
import type { AgentKind } from "./agentModels";
import { INITIAL_CHAT, isOver, reduceChat, type ChatAction, type ChatState } from "./chatState";
import { prepareVaults } from "./vaultPrep";

export interface StartOptions {
  kind: "chat" | "run";
  agent: AgentKind;
  vault: string;
  extraVaults: string[];
  /** What the user typed, shown in the timeline. */
  userText: string;
  /** What the agent gets: the user's text with its context. */
  prompt: string;
  modelId: string | null;
  unattended: boolean;
  /** The texts of a notification for a permission request. */
  permissionNotice: (title: string) => string;
}

export interface SessionView {
  runId: string | null;
  agent: AgentKind | null;
  vault: string | null;
  chat: ChatState;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export class AgentSession {
  private view: SessionView = { runId: null, agent: null, vault: null, chat: INITIAL_CHAT };
  private channel: HostChannel | null = null;
  private readonly subscribers = new Set<() => void>();

  readonly snapshot = (): SessionView => this.view;

  readonly subscribe = (fn: () => void): (() => void) => {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  };

  private dispatch(runId: string, action: ChatAction): void {
    // Messages of a session that was replaced are not shown.
    if (this.view.runId !== runId) return;
    this.view = { ...this.view, chat: reduceChat(this.view.chat, action) };
    for (const fn of this.subscribers) fn();
  }

  /** Starts a new session; a previous one still running is stopped first. */
  async start(o: StartOptions): Promise<void> {
    await this.stop();
    const runId = `${o.kind}-${crypto.randomUUID()}`;
    this.view = { runId, agent: o.agent, vault: o.vault, chat: { ...INITIAL_CHAT, status: "starting" } };
    this.dispatch(runId, { kind: "user_message", text: o.userText });
    const connection = hostedConnection();
    try {
      const gitToken = gitTokenOrNull(connection);
      const { warnings } = await prepareVaults([o.vault, ...o.extraVaults], gitToken);
      for (const w of warnings) this.dispatch(runId, { kind: "config_error", message: w });
      const onEvent = createChannel<Record<string, unknown>>((m) => {
        if (m.kind === "permission_request" && typeof document !== "undefined" && !document.hasFocus()) {
          void notify("Quevra", o.permissionNotice(typeof m.title === "string" ? m.title : "Tool"));
        }
        this.dispatch(runId, m);
      }, (raw) => (isObject(raw) ? raw : null));
      this.channel = onEvent;
      const common = {
        runId, vaultName: o.vault, extraVaultNames: o.extraVaults, agent: o.agent, modelId: o.modelId, gitToken,
        mcpEndpoint: connection.mcpEndpoint, mcpToken: connection.mcpToken, onEvent,
      };
      if (o.kind === "chat") await startAgentChat({ ...common, prompt: o.prompt });
      else await startAgentRun({ ...common, prompt: o.prompt, unattended: o.unattended });
    } catch (e) {
      this.channel?.close();
      this.channel = null;
      this.dispatch(runId, { kind: "start_failed", message: errorText(e) });
    }
  }

  private async call(what: () => Promise<unknown>): Promise<void> {
    const runId = this.view.runId;
    if (!runId) return;
    try {
      await what();
    } catch (e) {
      this.dispatch(runId, { kind: "config_error", message: errorText(e) });
    }
  }

  async send(text: string): Promise<void> {
    const runId = this.view.runId;
    if (!runId) return;
    this.dispatch(runId, { kind: "user_message", text });
    await this.call(() => sendAgentChatMessage(runId, text));
  }

  async answer(requestId: string, optionId: string): Promise<void> {
    const runId = this.view.runId;
    if (!runId) return;
    this.dispatch(runId, { kind: "permission_answered", id: requestId });
    await this.call(() => sendAgentPermission(runId, requestId, optionId));
  }

  async chooseModel(valueId: string): Promise<void> {
    const runId = this.view.runId;
    if (!runId || isOver(this.view.chat)) return;
    await this.call(() => setAgentChatConfig(runId, "model", valueId));
  }

  async interrupt(): Promise<void> {
    const runId = this.view.runId;
    if (runId) await this.call(() => interruptAgentChat(runId));
  }

  /** Stops the session if it still runs; its last messages ("exit") still arrive. */
  async stop(): Promise<void> {
    const { runId, chat } = this.view;
    if (!runId || isOver(chat)) return;
    await this.call(() => stopAgentRun(runId));
  }

  /** Stops the session and clears the view for a new one. */
  async reset(): Promise<void> {
    await this.stop();
    this.channel = null;
    this.view = { runId: null, agent: null, vault: null, chat: INITIAL_CHAT };
    for (const fn of this.subscribers) fn();
  }

  /** Whether the next message starts a session rather than continuing one. */
  get needsStart(): boolean {
    return this.view.runId === null || isOver(this.view.chat);
  }
}

export const chatSession = new AgentSession();
export const runSession = new AgentSession();

export function useSession(session: AgentSession): SessionView {
  return useSyncExternalStore(session.subscribe, session.snapshot);
}
