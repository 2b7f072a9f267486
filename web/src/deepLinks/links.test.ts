import { expect, test, vi } from "vitest";
import { installFakeHost } from "../testing/fakeHost";
import { memoryStorage } from "../testing/memoryStorage";
import { LinkGate } from "./gate";
import { parseDeepLink, type DeepLink } from "./parse";
import { addPending, PENDING_KEY, PENDING_MAX_AGE_MS, pendingOf, readPending, removePending } from "./pending";

const ID = "6f1c2b8e-3d4a-4b5c-9e7f-0a1b2c3d4e5f";
const link = (url: string): DeepLink => {
  const parsed = parseDeepLink(url);
  if (!parsed) throw new Error(`not a link: ${url}`);
  return parsed;
};

test("a sign-in link is handled once in the page's life; an open link once a second per target", () => {
  let now = 10_000;
  const gate = new LinkGate(() => now);
  const signIn = "quevra://auth/callback?code=abc";
  expect(gate.admit(signIn, link(signIn))).toBe(true);
  now += 60 * 60 * 1000;
  expect(gate.admit(signIn, link(signIn))).toBe(false);
  const other = "quevra://auth/callback?code=def";
  expect(gate.admit(other, link(other))).toBe(true);

  const open = `quevra://open/document/${ID}`;
  const sameTarget = `QUEVRA://open/document/${ID.toUpperCase()}`;
  const anchored = `${open}?anchor=x`;
  expect(gate.admit(open, link(open))).toBe(true);
  now += 999;
  expect(gate.admit(sameTarget, link(sameTarget))).toBe(false);
  expect(gate.admit(anchored, link(anchored))).toBe(true);
  now += 1;
  expect(gate.admit(open, link(open))).toBe(true);
});

test("pending links are kept for a day at most; a target given again replaces its entry", () => {
  const storage = memoryStorage();
  const open = `quevra://open/call/${ID}`;
  const message = "quevra://messages/general?m=42";
  const t0 = 1_700_000_000_000;
  const call = link(open);
  const msg = link(message);
  if (call.type === "auth" || msg.type === "auth") throw new Error("unexpected");
  addPending(storage, pendingOf(open, call, t0), t0);
  addPending(storage, pendingOf(message, msg, t0 + 1000), t0 + 1000);
  expect(readPending(storage, t0 + 2000).map((l) => [l.kind, l.id, l.target])).toEqual([
    ["call", ID, `call/${ID}`],
    ["messages", "general", "messages/general?m=42"],
  ]);
  addPending(storage, pendingOf(open, call, t0 + 5000), t0 + 5000);
  expect(readPending(storage, t0 + 6000).map((l) => l.kind)).toEqual(["messages", "call"]);
  // A day after it came, a link is no longer pending.
  expect(readPending(storage, t0 + 1000 + PENDING_MAX_AGE_MS).map((l) => l.kind)).toEqual(["call"]);
  expect(removePending(storage, `call/${ID}`, t0 + 6000).map((l) => l.kind)).toEqual(["messages"]);
  expect(removePending(storage, "messages/general?m=42", t0 + 6000)).toEqual([]);
  expect(storage.getItem(PENDING_KEY)).toBeNull();
});

test.each([["not JSON", "{"], ["an array", "[]"], ["links not a list", '{"links":3}'], ["entries of the wrong shape", '{"links":[{"url":1}]}']])(
  "stored %s reads as nothing pending",
  (_name, text) => expect(readPending(memoryStorage({ [PENDING_KEY]: text }), Date.now())).toEqual([]),
);

test("the inbox keeps valid open links pending, shows a sign-in link without storing it, and says once of a link not understood", async () => {
  const { LinkInbox } = await import("./inbox");
  const storage = memoryStorage();
  let now = 1_700_000_000_000;
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const inbox = new LinkInbox(storage, () => now);
  inbox.receive([`quevra://open/issue/${ID}`, `quevra://open/issue/${ID}`, "quevra://auth/callback?code=secret-code"]);
  expect(inbox.current().pending.map((l) => l.target)).toEqual([`issue/${ID}`]);
  expect(inbox.current().notice).toEqual({ type: "sign-in", flow: "callback", error: null });
  inbox.dismissNotice();
  // A link not understood is said once, without its query, and kept nowhere.
  inbox.receive(["quevra://open/issue/x?code=also-secret"]);
  expect(inbox.current().notice).toEqual({ type: "not-understood", link: "quevra://open/issue/x" });
  inbox.dismissNotice();
  inbox.receive(["quevra://open/issue/x?code=again"]);
  expect(inbox.current().notice).toBeNull();
  expect(inbox.current().pending.map((l) => l.target)).toEqual([`issue/${ID}`]);
  expect(storage.getItem(PENDING_KEY)).not.toContain("secret");
  expect(warn).toHaveBeenCalledWith("deep link: ignored quevra://open/issue/x: not a link of this app");
  // A new page on the same storage still shows it, until a day has gone by.
  now += 1000;
  expect(new LinkInbox(storage, () => now).current().pending).toHaveLength(1);
  now += PENDING_MAX_AGE_MS;
  inbox.refresh();
  expect(inbox.current().pending).toEqual([]);
});

test("the main page reads the links it was launched with and each new one from the event", async () => {
  const storage = memoryStorage();
  vi.stubGlobal("window", { localStorage: storage });
  const host = installFakeHost((cmd) => (cmd === "plugin:deep-link|get_current" ? [`quevra://open/project/${ID}?board=1`] : null));
  try {
    const { appInbox, startDeepLinks } = await import("./inbox");
    const stop = startDeepLinks();
    await vi.waitFor(() => expect(host.listeners.has("deep-link://new-url")).toBe(true));
    host.send("deep-link://new-url", ["quevra://messages/general?m=7"]);
    await vi.waitFor(() =>
      expect(appInbox().current().pending.map((l) => l.target).sort()).toEqual(["messages/general?m=7", `project/${ID}?board=1`]),
    );
    stop();
    await vi.waitFor(() => expect(host.listeners.has("deep-link://new-url")).toBe(false));
  } finally {
    host.remove();
    vi.unstubAllGlobals();
  }
});
