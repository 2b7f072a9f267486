// Application events the page listens for, each payload checked before it reaches a handler.
import { listenRaw, type Unlisten } from "./client";
import type { LocalMcpOpen, MeetingPayload, MeetingTargetPayload } from "./types";

export interface Events {
  "tray:open-meetings": null;
  "meeting-prompt:changed": MeetingPayload | null;
  "meeting-prompt:accepted": MeetingTargetPayload;
  "local-mcp:open": LocalMcpOpen;
  "deep-link://new-url": string[];
  /** The app is about to end with `code`: the page saves, then asks for that exit itself. */
  "app:exit-requested": { code: number };
  /** The main window was closed with no tray icon shown: it stays until the page has told how to come back and quit. */
  "main-window:close-without-tray": null;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function parseMeeting(raw: unknown): MeetingPayload | null {
  if (!isObject(raw) || typeof raw.sessionId !== "number" || typeof raw.appName !== "string") return null;
  return {
    sessionId: raw.sessionId,
    appName: raw.appName,
    bundleId: typeof raw.bundleId === "string" ? raw.bundleId : "",
    kind: raw.kind === "browser" ? "browser" : "app",
  };
}

// Each parser answers the payload, or undefined for one that does not fit.
const parsers: { [K in keyof Events]: (raw: unknown) => Events[K] | undefined } = {
  "tray:open-meetings": () => null,
  "meeting-prompt:changed": (raw) => (raw === null ? null : parseMeeting(raw) ?? undefined),
  "meeting-prompt:accepted": (raw) =>
    isObject(raw) && typeof raw.workspaceId === "string" && typeof raw.projectId === "string"
      ? { workspaceId: raw.workspaceId, projectId: raw.projectId }
      : undefined,
  "local-mcp:open": (raw) =>
    isObject(raw) && typeof raw.vault === "string" && (raw.path === null || raw.path === undefined || typeof raw.path === "string")
      ? { vault: raw.vault, path: typeof raw.path === "string" ? raw.path : null }
      : undefined,
  "app:exit-requested": (raw) =>
    isObject(raw) && Number.isInteger(raw.code) ? { code: raw.code as number } : undefined,
  "main-window:close-without-tray": () => null,
  "deep-link://new-url": (raw) =>
    Array.isArray(raw) && raw.every((u) => typeof u === "string") ? (raw as string[]) : typeof raw === "string" ? [raw] : undefined,
};

export { parseMeeting };

/** Listens for one application event; a payload that does not fit is dropped with a warning. */
export function listen<K extends keyof Events>(event: K, handler: (payload: Events[K]) => void): Promise<Unlisten> {
  return listenRaw(event, (raw) => {
    const payload = parsers[event](raw);
    if (payload === undefined) console.warn(`dropped ${event} with an unexpected payload`);
    else handler(payload);
  });
}

/**
 * Subscribes from an effect: answers the cleanup, which stops the listener once it is in place
 * (also when the effect ends before listening has finished).
 */
export function subscribe<K extends keyof Events>(
  event: K,
  handler: (payload: Events[K]) => void,
  onListening?: () => void,
): () => void {
  let stopped = false;
  let stop: Unlisten | null = null;
  listen(event, (p) => {
    if (!stopped) handler(p);
  }).then(
    (s) => {
      if (stopped) void s();
      else {
        stop = s;
        onListening?.();
      }
    },
    (e) => console.error(`listening for ${event}: ${e instanceof Error ? e.message : String(e)}`),
  );
  return () => {
    stopped = true;
    if (stop) void stop();
  };
}
