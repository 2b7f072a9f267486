// Which arriving links are acted on: a sign-in link once in the page's life (its code can be
// used only once), an open link once a second for the same target (the system may hand the same
// click over twice).
import type { DeepLink } from "./parse";

export const SAME_TARGET_MS = 1000;

export class LinkGate {
  private readonly seenUrls = new Set<string>();
  private readonly lastByTarget = new Map<string, number>();

  constructor(private readonly now: () => number = Date.now) {}

  /** True when the link is to be handled now; remembers it. */
  admit(url: string, link: DeepLink): boolean {
    if (link.type === "auth") {
      if (this.seenUrls.has(url)) return false;
      this.seenUrls.add(url);
      return true;
    }
    const now = this.now();
    const last = this.lastByTarget.get(link.target);
    if (last !== undefined && now - last < SAME_TARGET_MS) return false;
    this.lastByTarget.set(link.target, now);
    return true;
  }
}
