// The one place that opens call windows: a call opened inside the app by its channel, and a call
// opened from a shared link by its channel and call id. An existing window is brought forward;
// requests for a window that is still being made share that one attempt.
import { isUuid } from "../routing/route";

export const CALL_WINDOW_TITLE = "Quevra Meeting";
export const CALL_WINDOW_TIMEOUT_MS = 15_000;
export const CALL_WINDOW_TIMEOUT = "Call window creation timed out";

export interface CallWindowSpec {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
}

export interface WindowHooks {
  labels(): Promise<string[]>;
  focus(label: string): Promise<unknown>;
  create(spec: CallWindowSpec): Promise<unknown>;
}

export const callLabel = (channelId: string) => `call-${channelId}`;
export const sharedCallLabel = (callId: string) => `call-share-${callId.toLowerCase()}`;

function spec(label: string, hash: string): CallWindowSpec {
  return { label, url: `index.html#/call/${hash}`, title: CALL_WINDOW_TITLE, width: 1080, height: 720, minWidth: 480, minHeight: 360 };
}

function requireUuid(what: string, value: string): void {
  if (!isUuid(value)) throw new Error(`not a ${what} id (a UUID): ${JSON.stringify(value)}`);
}

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(CALL_WINDOW_TIMEOUT)), ms);
  });
  return Promise.race([work, timeout]).finally(() => clearTimeout(timer));
}

export class CallWindows {
  private readonly attempts = new Map<string, Promise<void>>();

  constructor(private readonly hooks: WindowHooks) {}

  /** A call opened inside the app; a window that cannot be made is logged. */
  async openCall(channelId: string): Promise<void> {
    requireUuid("channel", channelId);
    try {
      await this.open(spec(callLabel(channelId), channelId), null);
    } catch (e) {
      console.error(`call window: ${e instanceof Error ? e.message : String(e)}`);
    }
  }

  /** A call opened from a shared link: settles once the window is there, fails after 15 s. */
  openSharedCall(channelId: string, callId: string): Promise<void> {
    requireUuid("channel", channelId);
    requireUuid("call", callId);
    return this.open(spec(sharedCallLabel(callId), `${channelId}?call=${callId}`), CALL_WINDOW_TIMEOUT_MS);
  }

  private open(window: CallWindowSpec, timeoutMs: number | null): Promise<void> {
    const running = this.attempts.get(window.label);
    if (running) return running;
    const attempt = this.focusOrCreate(window, timeoutMs).finally(() => this.attempts.delete(window.label));
    this.attempts.set(window.label, attempt);
    return attempt;
  }

  private async focusOrCreate(window: CallWindowSpec, timeoutMs: number | null): Promise<void> {
    if ((await this.hooks.labels()).includes(window.label)) {
      await this.hooks.focus(window.label);
      return;
    }
    const created = this.hooks.create(window);
    await (timeoutMs === null ? created : withTimeout(created, timeoutMs));
  }
}
