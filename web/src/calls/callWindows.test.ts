import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { CALL_WINDOW_TIMEOUT_MS, CallWindows, type CallWindowSpec, type WindowHooks } from "./callWindows";

const CHANNEL = "6f1c2b8e-3d4a-4b5c-9e7f-0a1b2c3d4e5f";
const CALL = "0B9A8C7D-6E5F-4A3B-8C2D-1E0F9A8B7C6D";

// A window shell whose creations finish when the test says so.
function fakeShell() {
  const windows = new Set<string>();
  const created: CallWindowSpec[] = [];
  const focused: string[] = [];
  const finish: (() => void)[] = [];
  const hooks: WindowHooks = {
    labels: async () => [...windows],
    focus: async (label) => void focused.push(label),
    create: (spec) => {
      created.push(spec);
      return new Promise<void>((resolve) => finish.push(() => (windows.add(spec.label), resolve())));
    },
  };
  return { hooks, created, focused, finishAll: () => finish.splice(0).forEach((f) => f()) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test("a shared call's window: its label, page, title and sizes; concurrent requests share one attempt", async () => {
  const shell = fakeShell();
  const calls = new CallWindows(shell.hooks);
  const first = calls.openSharedCall(CHANNEL, CALL);
  const second = calls.openSharedCall(CHANNEL, CALL.toLowerCase());
  expect(second).toBe(first);
  await vi.advanceTimersByTimeAsync(0);
  shell.finishAll();
  await Promise.all([first, second]);
  expect(shell.created).toEqual([
    {
      label: `call-share-${CALL.toLowerCase()}`,
      url: `index.html#/call/${CHANNEL}?call=${CALL}`,
      title: "Quevra Meeting",
      width: 1080,
      height: 720,
      minWidth: 480,
      minHeight: 360,
    },
  ]);
  // Once it is there, the window is brought forward, not made again.
  await calls.openSharedCall(CHANNEL, CALL);
  expect(shell.created).toHaveLength(1);
  expect(shell.focused).toEqual([`call-share-${CALL.toLowerCase()}`]);
});

test("a window that is not made within 15 s fails both waiting requests, and the next request tries again", async () => {
  const shell = fakeShell();
  const calls = new CallWindows(shell.hooks);
  const first = calls.openSharedCall(CHANNEL, CALL);
  const second = calls.openSharedCall(CHANNEL, CALL);
  const failures = Promise.allSettled([first, second]);
  await vi.advanceTimersByTimeAsync(CALL_WINDOW_TIMEOUT_MS - 1);
  expect(shell.created).toHaveLength(1);
  await vi.advanceTimersByTimeAsync(1);
  expect((await failures).map((r) => (r.status === "rejected" ? (r.reason as Error).message : "ok"))).toEqual([
    "Call window creation timed out",
    "Call window creation timed out",
  ]);
  const retry = calls.openSharedCall(CHANNEL, CALL);
  await vi.advanceTimersByTimeAsync(0);
  expect(shell.created).toHaveLength(2);
  shell.finishAll();
  await retry;
});

test("a call opened inside the app uses the channel's label; a failure is logged, not thrown", async () => {
  const shell = fakeShell();
  const calls = new CallWindows(shell.hooks);
  const opening = calls.openCall(CHANNEL);
  await vi.advanceTimersByTimeAsync(0);
  shell.finishAll();
  await opening;
  expect(shell.created.map((s) => [s.label, s.url])).toEqual([[`call-${CHANNEL}`, `index.html#/call/${CHANNEL}`]]);

  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  const failing = new CallWindows({ ...shell.hooks, labels: async () => [], create: () => Promise.reject(new Error("a window labelled so exists")) });
  await expect(failing.openCall(CHANNEL)).resolves.toBeUndefined();
  expect(logged).toHaveBeenCalledWith("call window: a window labelled so exists");
});

test.each([
  ["channel", "general", CALL, 'not a channel id (a UUID): "general"'],
  ["call", CHANNEL, "42", 'not a call id (a UUID): "42"'],
])("a %s id that is not a UUID is refused by name", (_what, channel, call, text) => {
  const shell = fakeShell();
  expect(() => new CallWindows(shell.hooks).openSharedCall(channel, call)).toThrow(text);
  expect(shell.created).toEqual([]);
});
