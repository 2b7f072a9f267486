// What a click on a link in rendered Markdown does. Documents come from git remotes: a link in
// one opens another document or an attachment of the vault, or a web page in the browser, and
// nothing else. Above all it never moves the window to another view of the app (a "#/settings"
// or "#/call/…" link) nor loads another page in it.
import type { MouseEvent as ReactMouseEvent } from "react";
import { parentOf } from "../vault/docTree";

export type LinkAction =
  | { kind: "open"; path: string }
  | { kind: "browser" }
  | { kind: "anchor"; id: string }
  | { kind: "none" };

const hasScheme = (url: string) => /^[a-z][a-z0-9+.-]*:/i.test(url);

/** A reference that names a file of the vault, relative to the document. */
export const isRelative = (url: string): boolean => url !== "" && !hasScheme(url) && !url.startsWith("#") && !url.startsWith("/");

function decoded(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

/** The vault path a relative reference names from the document `from`, or null outside `docs`. */
export function resolveRelative(from: string, relative: string): string | null {
  const wanted = decoded(relative.split(/[?#]/)[0] ?? "");
  if (wanted === null || wanted === "") return null;
  const parts = parentOf(from).split("/");
  for (const seg of wanted.split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") parts.pop();
    else parts.push(seg);
  }
  const path = parts.join("/");
  return path.startsWith("docs/") ? path : null;
}

/** `from`: the document the link is in; null where there is none (an agent's answer). */
export function linkAction(from: string | null, href: string): LinkAction {
  const url = href.trim();
  if (/^https?:\/\//i.test(url) || /^mailto:/i.test(url)) return { kind: "browser" };
  if (url.startsWith("#")) {
    const id = decoded(url.slice(1));
    // "#/…" is one of the app's own routes, never a place in the document.
    return id && !id.startsWith("/") ? { kind: "anchor", id } : { kind: "none" };
  }
  if (from !== null && isRelative(url)) {
    const path = resolveRelative(from, url);
    return path ? { kind: "open", path } : { kind: "none" };
  }
  return { kind: "none" };
}

/**
 * The click handler of rendered Markdown: follows what `linkAction` allows and prevents the
 * window's own navigation for everything else. A web link is left to the window, which hands it
 * to the browser.
 */
export function onMarkdownClick(event: MouseEvent | ReactMouseEvent, from: string | null, open: (path: string) => void): void {
  const target = event.target;
  const link = target instanceof Element ? target.closest("a[href], area[href]") : null;
  if (!link) return;
  const action = linkAction(from, link.getAttribute("href") ?? "");
  if (action.kind === "browser") return;
  event.preventDefault();
  if (action.kind === "open") open(action.path);
  if (action.kind === "anchor") {
    const root = (event.currentTarget as Element | null) ?? link.ownerDocument.body;
    const place = [...root.querySelectorAll("[id], a[name]")].find((e) => e.id === action.id || e.getAttribute("name") === action.id);
    place?.scrollIntoView({ block: "start" });
  }
}
