// The main page's deep links: those the app was launched with and each new one. Valid open links
// become pending navigations; a sign-in link is shown and never stored (its code is a credential).
import { useSyncExternalStore } from "react";
import { currentDeepLinks, errorText, subscribe } from "../bridge";
import { LinkGate } from "./gate";
import { parseDeepLink } from "./parse";
import { addPending, pendingOf, readPending, removePending, type PendingLink } from "./pending";

export type LinkNotice =
  | { type: "pending"; link: PendingLink }
  | { type: "sign-in"; flow: "callback" | "recovery"; error: string | null }
  /** The link, without its query and fragment, that was not understood. */
  | { type: "not-understood"; link: string };

export interface InboxState {
  pending: PendingLink[];
  /** The latest link that arrived, for the page to point it out; null once seen. */
  notice: LinkNotice | null;
}

/** The link without its query and fragment: enough to say which it was, never a code. */
const withoutQuery = (url: string) => url.replace(/[?#].*$/s, "");

export class LinkInbox {
  private state: InboxState;
  private readonly listeners = new Set<() => void>();
  private readonly gate: LinkGate;
  /** Links not understood that the user was told of: each is said once in the page's life. */
  private readonly told = new Set<string>();

  constructor(
    private readonly storage: Storage,
    private readonly now: () => number = Date.now,
  ) {
    this.gate = new LinkGate(now);
    this.state = { pending: readPending(storage, now()), notice: null };
  }

  current(): InboxState {
    return this.state;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  }

  receive(urls: readonly string[]): void {
    for (const url of urls) this.receiveOne(url);
  }

  remove(target: string): void {
    this.set({ ...this.state, pending: removePending(this.storage, target, this.now()) });
  }

  dismissNotice(): void {
    this.set({ ...this.state, notice: null });
  }

  /** Drops what has grown too old while the page was open. */
  refresh(): void {
    this.set({ ...this.state, pending: readPending(this.storage, this.now()) });
  }

  private receiveOne(url: string): void {
    const link = parseDeepLink(url);
    if (!link) {
      const shown = withoutQuery(url).slice(0, 200);
      console.warn(`deep link: ignored ${shown}: not a link of this app`);
      if (this.told.has(shown)) return;
      this.told.add(shown);
      this.set({ ...this.state, notice: { type: "not-understood", link: shown } });
      return;
    }
    if (!this.gate.admit(url, link)) return;
    if (link.type === "auth") {
      this.set({ ...this.state, notice: { type: "sign-in", flow: link.flow, error: link.error } });
      return;
    }
    const entry = pendingOf(url, link, this.now());
    let pending: PendingLink[];
    try {
      pending = addPending(this.storage, entry, this.now());
    } catch (e) {
      // storage full or refused: the link is still shown for this page's life
      console.error(`deep link: could not keep ${entry.target}: ${errorText(e)}`);
      pending = [...this.state.pending.filter((l) => l.target !== entry.target), entry];
    }
    this.set({ pending, notice: { type: "pending", link: entry } });
  }

  private set(state: InboxState): void {
    this.state = state;
    for (const fn of this.listeners) fn();
  }
}

let inbox: LinkInbox | null = null;

export function appInbox(): LinkInbox {
  inbox ??= new LinkInbox(window.localStorage);
  return inbox;
}

/** Reads the links the app was launched with and listens for new ones; answers the cleanup. */
export function startDeepLinks(): () => void {
  const target = appInbox();
  const stop = subscribe("deep-link://new-url", (urls) => target.receive(urls));
  currentDeepLinks().then(
    (urls) => target.receive(urls ?? []),
    () => {}, // logged by the bridge
  );
  return stop;
}

export function useInbox(): InboxState {
  const target = appInbox();
  return useSyncExternalStore(
    (fn) => target.subscribe(fn),
    () => target.current(),
  );
}
