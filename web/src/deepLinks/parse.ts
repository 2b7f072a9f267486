// The links of the app's "quevra:" scheme that the page acts on. Anything that is not exactly
// one of these forms is ignored.
import { isUuid } from "../routing/route";

export const MAX_LINK_LENGTH = 2048;

export const OPEN_KINDS = ["channel", "view", "sprint", "workspace", "call", "project", "issue", "message", "document"] as const;
export type OpenKind = (typeof OPEN_KINDS)[number];

export type DeepLink =
  | { type: "auth"; flow: "callback" | "recovery"; code: string | null; error: string | null }
  | { type: "open"; kind: OpenKind; id: string; query: Record<string, string>; target: string }
  | { type: "message"; channelId: string; messageId: string | null; target: string };

interface Parts {
  host: string;
  path: string;
  query: string | null;
  fragment: string | null;
}

// scheme "//" authority path? ("?" query)? ("#" fragment)?
const SHAPE = /^quevra:\/\/([^/?#]*)([^?#]*)(?:\?([^#]*))?(#.*)?$/i;

function split(url: string): Parts | null {
  const m = SHAPE.exec(url);
  if (!m) return null;
  const authority = m[1] ?? "";
  // A user or password ("@") and a port (":") are never part of our links.
  if (authority.includes("@") || authority.includes(":")) return null;
  return { host: authority.toLowerCase(), path: m[2] ?? "", query: m[3] ?? null, fragment: m[4] ?? null };
}

/** The query's values by key; null when a key is given twice. */
function params(query: string | null): Map<string, string> | null {
  const out = new Map<string, string>();
  if (!query) return out;
  for (const [key, value] of new URLSearchParams(query)) {
    if (out.has(key)) return null;
    out.set(key, value);
  }
  return out;
}

const NO_QUERY = new Set<OpenKind>(["channel", "view", "sprint", "workspace", "call"]);

/** Each kind's optional query value: its key and what it may hold. */
const OPTIONAL: Partial<Record<OpenKind, [string, (v: string) => boolean]>> = {
  project: ["board", (v) => v === "1"],
  issue: ["comment", isUuid],
  message: ["thread", (v) => v === "1"],
  document: ["anchor", (v) => v.length >= 1 && v.length <= 256 && !v.includes("\0")],
};

function openLink(parts: Parts): DeepLink | null {
  const segments = parts.path.split("/");
  if (segments.length !== 3 || segments[0] !== "") return null;
  const [, kind = "", id = ""] = segments;
  if (!(OPEN_KINDS as readonly string[]).includes(kind) || !isUuid(id)) return null;
  const openKind = kind as OpenKind;
  const given = params(parts.query);
  if (!given) return null;
  const query: Record<string, string> = {};
  if (NO_QUERY.has(openKind)) {
    if (given.size > 0) return null;
  } else {
    const [key, valid] = OPTIONAL[openKind] ?? ["", () => false];
    for (const [k, v] of given) {
      if (k !== key || !valid(v)) return null;
      query[k] = v;
    }
  }
  const search = new URLSearchParams(query).toString();
  return { type: "open", kind: openKind, id: id.toLowerCase(), query, target: `${openKind}/${id.toLowerCase()}${search ? `?${search}` : ""}` };
}

const MESSAGE_ID = /^[A-Za-z0-9_-]{1,128}$/;

function messageLink(parts: Parts): DeepLink | null {
  const segments = parts.path.split("/");
  if (segments.length !== 2 || segments[0] !== "") return null;
  const channelId = segments[1] ?? "";
  if (!MESSAGE_ID.test(channelId)) return null;
  const given = params(parts.query);
  if (!given) return null;
  for (const key of given.keys()) if (key !== "m") return null;
  const messageId = given.get("m") ?? null;
  if (messageId !== null && !MESSAGE_ID.test(messageId)) return null;
  return { type: "message", channelId, messageId, target: `messages/${channelId}${messageId ? `?m=${messageId}` : ""}` };
}

function authLink(parts: Parts): DeepLink | null {
  const flow = parts.path === "/callback" ? "callback" : parts.path === "/recovery" ? "recovery" : null;
  if (!flow) return null;
  const given = new URLSearchParams(parts.query ?? "");
  const error = given.get("error_description") || given.get("error") || null;
  return { type: "auth", flow, code: given.get("code") || null, error };
}

/**
 * The link a URL is, or null for any other form. The length limit is that of open links: a
 * sign-in link carries what the provider gives, whatever its length.
 */
export function parseDeepLink(url: string): DeepLink | null {
  const parts = split(url);
  if (!parts) return null;
  if (parts.host === "auth") return authLink(parts);
  if (url.length > MAX_LINK_LENGTH || parts.fragment !== null) return null;
  if (parts.host === "open") return openLink(parts);
  if (parts.host === "messages") return messageLink(parts);
  return null;
}
