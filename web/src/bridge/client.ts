// The only code that knows the host object the native side puts on the page. Everything else
// goes through the typed functions of this folder.
import type { Commands } from "./commands";
import type { Plugins } from "./plugins";

export interface HostChannel {
  readonly id: number;
  onmessage: ((message: unknown) => void) | null;
  close(): void;
}

export type Unlisten = () => Promise<unknown>;

interface HostEvent {
  event: string;
  id: number;
  payload: unknown;
}

interface HostBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  Channel: new (onmessage?: (message: unknown) => void) => HostChannel;
  listen(event: string, listener: (event: HostEvent) => void): Promise<Unlisten>;
  unlisten(event: string, id: number): Promise<unknown>;
  emit(event: string, payload?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __QUEVRA__?: HostBridge;
  }
}

let testHost: HostBridge | null | undefined;

/** Unit tests put a fake host in place of the window's. */
export function setHostForTests(fake: HostBridge | null | undefined): void {
  testHost = fake;
}

function host(): HostBridge | null {
  if (testHost !== undefined) return testHost;
  return typeof window !== "undefined" && window.__QUEVRA__ ? window.__QUEVRA__ : null;
}

/** False when the page is opened outside the application (a plain browser, a test page). */
export function hasBridge(): boolean {
  return host() !== null;
}

export const NO_BRIDGE = "not running inside Quevra desktop";

export type CommandName = keyof Commands | keyof Plugins;
type Entry<K extends CommandName> = K extends keyof Commands
  ? Commands[K]
  : K extends keyof Plugins
    ? Plugins[K]
    : never;
export type ArgsOf<K extends CommandName> = Entry<K>["args"];
export type ResultOf<K extends CommandName> = Entry<K>["result"];

/** The error text of a rejected call: the native side rejects with the error's text. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

/**
 * Invokes a command with its named arguments. A rejection is logged with the command's name and
 * thrown on as an Error whose message is the native side's text.
 */
export async function invoke<K extends CommandName>(cmd: K, args: ArgsOf<K>): Promise<ResultOf<K>> {
  const bridge = host();
  if (!bridge) {
    console.error(`${cmd}: ${NO_BRIDGE}`);
    throw new Error(NO_BRIDGE);
  }
  try {
    return (await bridge.invoke(cmd, args as Record<string, unknown>)) as ResultOf<K>;
  } catch (reason) {
    const text = errorText(reason);
    console.error(`${cmd}: ${text}`);
    throw new Error(text);
  }
}

/** A new per-call channel; `parse` turns each raw message into the caller's type or drops it. */
export function createChannel<T>(onMessage: (message: T) => void, parse: (raw: unknown) => T | null): HostChannel {
  const bridge = host();
  if (!bridge) throw new Error(NO_BRIDGE);
  return new bridge.Channel((raw) => {
    const message = parse(raw);
    if (message === null) console.warn("dropped a channel message that does not parse");
    else onMessage(message);
  });
}

/** Listens for an application event; answers the function that stops listening. */
export async function listenRaw(event: string, listener: (payload: unknown) => void): Promise<Unlisten> {
  const bridge = host();
  if (!bridge) throw new Error(NO_BRIDGE);
  return bridge.listen(event, (e) => listener(e.payload));
}
