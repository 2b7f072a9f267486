// One agent session of the page (a chat, or a one-turn run): it starts the session, feeds every
// `onEvent` message to the reducer, and sends the user's messages, answers, model choices,
// interrupts and the stop. It lives outside the view, so that leaving the view loses nothing.
//
// A session given up (a new chat, another vault, folder or agent) is stopped as soon as it
// exists: its start may still be waiting for its vaults to be refreshed, and the start command
// then goes out only if it is still wanted. The next session's start waits until the sessions
// given up are stopped, so that one never runs unseen beside the one shown.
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
  /** The folder of the vault the session is about (its project). */
  folder: string;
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
  folder: string | null;
  extraVaults: string[];
  chat: ChatState;
}

const EMPTY: SessionView = { runId: null, agent: null, vault: null, folder: null, extraVaults: [], chat: INITIAL_CHAT };

// One start of a session, from the moment it is asked for until its "exit".
interface Attempt {
  runId: string;
  /** Settles once the start command has answered: true when the run exists. */
  started: Promise<boolean>;
  /** Given up: its start command is not to go out any more, and a run it made is stopped. */
  abandoned: boolean;
  /** Its "exit" came, or it never started: nothing more can reach it. */
  over: boolean;
  channel: HostChannel | null;
  /** The stop, once asked for: answers the refusal's text, or null. */
  stopping: Promise<string | null> | null;
}

// A hidden page draws no frames: its updates are still taken in within a short while.
const HIDDEN_PAGE_MS = 100;

function beforeNextFrame(run: () => void): void {
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    run();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(once);
  setTimeout(once, HIDDEN_PAGE_MS);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export class AgentSession {
  private view: SessionView = EMPTY;
  private attempt: Attempt | null = null;
  private readonly retiring = new Set<Promise<unknown>>();
  private readonly subscribers = new Set<() => void>();

  readonly snapshot = (): SessionView => this.view;

  readonly subscribe = (fn: () => void): (() => void) => {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  };

  private publish(view: SessionView): void {
    this.view = view;
    this.notify();
  }

  private notify(): void {
    this.notifyDue = false;
    for (const fn of this.subscribers) fn();
  }

  // An agent can send thousands of updates a second: the view takes them in at once, and its
  // subscribers hear of them at most once a frame, however many came.
  private notifyBeforeNextFrame(): void {
    if (this.notifyDue) return;
    this.notifyDue = true;
    beforeNextFrame(() => {
      if (this.notifyDue) this.notify();
    });
  }

  private notifyDue = false;

  private dispatch(runId: string, action: ChatAction, when: "now" | "frame" = "now"): void {
    // Messages of a session that was replaced are not shown.
    if (this.view.runId !== runId) return;
    this.view = { ...this.view, chat: reduceChat(this.view.chat, action) };
    if (when === "now") this.notify();
    else this.notifyBeforeNextFrame();
  }

  /** Starts a new session; the previous one is given up first. */
  async start(o: StartOptions): Promise<void> {
    this.giveUpCurrent();
    // Only sessions given up before this one can be waited for: any given up later is this one
    // or a newer one.
    const earlier = [...this.retiring];
    const runId = `${o.kind}-${crypto.randomUUID()}`;
    let settle: (running: boolean) => void = () => {};
    const attempt: Attempt = {
      runId, started: new Promise((resolve) => (settle = resolve)), abandoned: false, over: false, channel: null, stopping: null,
    };
    this.attempt = attempt;
    this.publish({
      runId, agent: o.agent, vault: o.vault, folder: o.folder, extraVaults: [...o.extraVaults], chat: { ...INITIAL_CHAT, status: "starting" },
    });
    this.dispatch(runId, { kind: "user_message", text: o.userText });
    const connection = hostedConnection();
    try {
      const gitToken = gitTokenOrNull(connection);
      const { warnings } = await prepareVaults([o.vault, ...o.extraVaults], gitToken);
      for (const w of warnings) this.dispatch(runId, { kind: "config_error", message: w });
      attempt.channel = createChannel<Record<string, unknown>>((m) => this.receive(attempt, o, m), (raw) => (isObject(raw) ? raw : null));
      if (!attempt.abandoned) await Promise.allSettled(earlier);
      if (attempt.abandoned) {
        this.finish(attempt);
        this.dispatch(runId, { kind: "exit" });
        return settle(false);
      }
      const common = {
        runId, vaultName: o.vault, extraVaultNames: o.extraVaults, agent: o.agent, modelId: o.modelId, gitToken,
        mcpEndpoint: connection.mcpEndpoint, mcpToken: connection.mcpToken, onEvent: attempt.channel,
      };
      if (o.kind === "chat") await startAgentChat({ ...common, prompt: o.prompt });
      else await startAgentRun({ ...common, prompt: o.prompt, unattended: o.unattended });
      settle(true);
    } catch (e) {
      this.finish(attempt);
      this.dispatch(runId, { kind: "start_failed", message: errorText(e) });
      settle(false);
    }
  }

  private receive(attempt: Attempt, o: StartOptions, m: Record<string, unknown>): void {
    if (m.kind === "permission_request" && !attempt.abandoned && typeof document !== "undefined" && !document.hasFocus()) {
      void notify("Quevra", o.permissionNotice(typeof m.title === "string" ? m.title : "Tool"));
    }
    this.dispatch(attempt.runId, m, m.kind === "session_update" ? "frame" : "now");
    if (m.kind === "exit") this.finish(attempt);
  }

  // Nothing more comes for the attempt: its channel is closed.
  private finish(attempt: Attempt): void {
    attempt.over = true;
    attempt.channel?.close();
    attempt.channel = null;
  }

  /** Stops the attempt once its start has answered (at once when it already has). */
  private stopAttempt(attempt: Attempt): Promise<string | null> {
    attempt.abandoned = true;
    attempt.stopping ??= (async () => {
      if (!(await attempt.started) || attempt.over) return null;
      try {
        await stopAgentRun(attempt.runId);
        return null;
      } catch (e) {
        return errorText(e);
      }
    })();
    return attempt.stopping;
  }

  private giveUpCurrent(): Promise<unknown> {
    const attempt = this.attempt;
    this.attempt = null;
    if (!attempt || attempt.over) return Promise.resolve();
    const stopping = this.stopAttempt(attempt);
    this.retiring.add(stopping);
    void stopping.finally(() => this.retiring.delete(stopping));
    return stopping;
  }

  private async call(runId: string, what: () => Promise<unknown>): Promise<boolean> {
    try {
      await what();
      return true;
    } catch (e) {
      this.dispatch(runId, { kind: "config_error", message: errorText(e) });
      return false;
    }
  }

  /** A further message; while the session is still starting it waits for the start. */
  async send(text: string): Promise<void> {
    const attempt = this.attempt;
    if (!attempt) return;
    this.dispatch(attempt.runId, { kind: "user_message", text });
    if (!(await attempt.started) || attempt.abandoned || attempt.over) return;
    await this.call(attempt.runId, () => sendAgentChatMessage(attempt.runId, text));
  }

  /** The request stays offered until its answer has been taken, so that a failed one can be given again. */
  async answer(requestId: string, optionId: string): Promise<void> {
    const attempt = this.attempt;
    if (!attempt) return;
    const { runId } = attempt;
    this.dispatch(runId, { kind: "permission_answering", id: requestId, answering: true });
    if (await this.call(runId, () => sendAgentPermission(runId, requestId, optionId))) {
      this.dispatch(runId, { kind: "permission_answered", id: requestId });
    } else {
      this.dispatch(runId, { kind: "permission_answering", id: requestId, answering: false });
    }
  }

  async chooseModel(valueId: string): Promise<void> {
    const attempt = this.attempt;
    if (!attempt || isOver(this.view.chat)) return;
    await this.call(attempt.runId, () => setAgentChatConfig(attempt.runId, "model", valueId));
  }

  async interrupt(): Promise<void> {
    const attempt = this.attempt;
    if (attempt) await this.call(attempt.runId, () => interruptAgentChat(attempt.runId));
  }

  /** Stops the session shown, also while it starts; its last messages ("exit") still arrive. */
  async stop(): Promise<void> {
    const attempt = this.attempt;
    if (!attempt || attempt.over || isOver(this.view.chat)) return;
    const refused = await this.stopAttempt(attempt);
    if (refused !== null) this.dispatch(attempt.runId, { kind: "config_error", message: refused });
  }

  /** Gives the session up and clears the view for a new one; settles once it is stopped. */
  async reset(): Promise<void> {
    const stopping = this.giveUpCurrent();
    this.publish(EMPTY);
    await stopping;
  }

  /** Whether the next message starts a session rather than continuing one. */
  get needsStart(): boolean {
    return this.attempt === null || isOver(this.view.chat);
  }
}

export const chatSession = new AgentSession();
export const runSession = new AgentSession();

export function useSession(session: AgentSession): SessionView {
  return useSyncExternalStore(session.subscribe, session.snapshot);
}
