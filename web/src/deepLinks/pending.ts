// Open links the page cannot follow yet, kept in local storage for at most a day. Every kind of
// link names something of the hosted workspace, so each one waits here, shown to the user, until
// it is removed or too old.
import type { DeepLink } from "./parse";

export const PENDING_KEY = "quevra-desktop.pending-navigation";
export const PENDING_MAX_AGE_MS = 24 * 60 * 60 * 1000;

export interface PendingLink {
  url: string;
  /** What the link names: "<kind>/<id>[?query]" or "messages/<channel>[?m=<id>]". */
  target: string;
  kind: string;
  id: string;
  receivedMs: number;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function isPending(v: unknown): v is PendingLink {
  return (
    isObject(v) &&
    typeof v.url === "string" &&
    typeof v.target === "string" &&
    typeof v.kind === "string" &&
    typeof v.id === "string" &&
    typeof v.receivedMs === "number"
  );
}

/** The pending links younger than a day, oldest first; anything else stored reads as none. */
export function readPending(storage: Storage, now: number): PendingLink[] {
  let value: unknown = null;
  try {
    value = JSON.parse(storage.getItem(PENDING_KEY) ?? "null");
  } catch {
    // not JSON: none pending
  }
  const links = isObject(value) && Array.isArray(value.links) ? value.links : [];
  return links.filter(isPending).filter((l) => now - l.receivedMs < PENDING_MAX_AGE_MS && l.receivedMs <= now);
}

function write(storage: Storage, links: PendingLink[]): void {
  if (links.length === 0) storage.removeItem(PENDING_KEY);
  else storage.setItem(PENDING_KEY, JSON.stringify({ links }));
}

export function pendingOf(url: string, link: Exclude<DeepLink, { type: "auth" }>, now: number): PendingLink {
  return link.type === "open"
    ? { url, target: link.target, kind: link.kind, id: link.id, receivedMs: now }
    : { url, target: link.target, kind: "messages", id: link.channelId, receivedMs: now };
}

/** Keeps a link; the same target again replaces the older entry. Answers the list as stored. */
export function addPending(storage: Storage, entry: PendingLink, now: number): PendingLink[] {
  const links = [...readPending(storage, now).filter((l) => l.target !== entry.target), entry];
  write(storage, links);
  return links;
}

export function removePending(storage: Storage, target: string, now: number): PendingLink[] {
  const links = readPending(storage, now).filter((l) => l.target !== target);
  write(storage, links);
  return links;
}
