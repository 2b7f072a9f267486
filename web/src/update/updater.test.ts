import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { DownloadEvent, UpdateOffer } from "../bridge/plugins";
import * as pendingSaves from "../app/pendingSaves";
import { CHECK_INTERVAL_MS, parseDownloadEvent, parseOffer, Updater, type UpdaterHooks } from "./updater";

const offer = (version: string): UpdateOffer => ({ version, currentVersion: "0.7.1", notes: `notes of ${version}`, pubDate: null });

function fakeHooks(answers: (UpdateOffer | null | Error)[]) {
  const calls: string[] = [];
  let emit: (e: DownloadEvent) => void = () => {};
  let finishDownload: (error?: Error) => void = () => {};
  let finishSaves: (error?: Error) => void = () => {};
  const hooks: UpdaterHooks = {
    check: vi.fn(async () => {
      calls.push("check");
      const next = answers.shift() ?? null;
      if (next instanceof Error) throw next;
      return next;
    }),
    waitForSaves: () => {
      calls.push("saves");
      return new Promise<void>((resolve, reject) => (finishSaves = (e) => (e ? reject(e) : resolve())));
    },
    downloadAndInstall: (onEvent) => {
      calls.push("download");
      emit = onEvent;
      return new Promise((resolve, reject) => (finishDownload = (e) => (e ? reject(e) : resolve(null))));
    },
    restart: vi.fn(async () => void calls.push("restart")),
  };
  return { hooks, calls, emit: (e: DownloadEvent) => emit(e), finishDownload: (e?: Error) => finishDownload(e), finishSaves: (e?: Error) => finishSaves(e) };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test("checks at start and every hour while nothing is offered; null offers nothing", async () => {
  const { hooks, calls } = fakeHooks([null, null, offer("0.8.0"), offer("0.9.0")]);
  const updater = new Updater(hooks);
  updater.start();
  await flush();
  expect(calls).toEqual(["check"]);
  expect(updater.current()).toEqual({ phase: "idle", error: null });
  await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - 1);
  expect(calls).toHaveLength(1);
  await vi.advanceTimersByTimeAsync(1);
  await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
  expect(updater.current()).toMatchObject({ phase: "offered", offer: { version: "0.8.0", notes: "notes of 0.8.0" } });
  // While an update is offered, the hourly check asks nothing.
  await vi.advanceTimersByTimeAsync(3 * CHECK_INTERVAL_MS);
  expect(calls).toEqual(["check", "check", "check"]);
  updater.stop();
});

test("a dismissed version is not offered again; a newer one is", async () => {
  const { hooks } = fakeHooks([offer("0.8.0"), offer("0.8.0"), offer("0.9.0")]);
  const updater = new Updater(hooks);
  updater.start();
  await flush();
  updater.dismiss();
  expect(updater.current()).toEqual({ phase: "idle", error: null });
  await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
  expect(updater.current().phase).toBe("idle");
  await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
  expect(updater.current()).toMatchObject({ phase: "offered", offer: { version: "0.9.0" } });
  updater.stop();
});

test("a failed check is shown and the next hour tries again", async () => {
  const { hooks } = fakeHooks([new Error("update: the manifest could not be fetched"), offer("0.8.0")]);
  const updater = new Updater(hooks);
  vi.spyOn(console, "error").mockImplementation(() => {});
  updater.start();
  await flush();
  expect(updater.current()).toEqual({ phase: "idle", error: "update: the manifest could not be fetched" });
  await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
  expect(updater.current()).toMatchObject({ phase: "offered", error: null });
  updater.stop();
});

test("installing waits for the pending saves, shows the download's progress, then restarts", async () => {
  const f = fakeHooks([offer("0.8.0")]);
  const updater = new Updater(f.hooks);
  updater.start();
  await flush();
  const installing = updater.install();
  await flush();
  expect(updater.current().phase).toBe("saving");
  expect(f.calls).toEqual(["check", "saves"]);
  f.finishSaves();
  await flush();
  expect(f.calls).toEqual(["check", "saves", "download"]);
  f.emit({ event: "Started", data: { contentLength: 1000 } });
  f.emit({ event: "Progress", data: { chunkLength: 400 } });
  f.emit({ event: "Progress", data: { chunkLength: 250 } });
  expect(updater.current()).toMatchObject({ phase: "installing", progress: { received: 650, total: 1000 } });
  f.emit({ event: "Progress", data: { chunkLength: 350 } });
  f.emit({ event: "Finished" });
  expect(updater.current()).toMatchObject({ progress: { received: 1000, total: 1000 } });
  // No check while installing.
  await vi.advanceTimersByTimeAsync(2 * CHECK_INTERVAL_MS);
  expect(f.calls.filter((c) => c === "check")).toHaveLength(1);
  f.finishDownload();
  await installing;
  expect(f.calls).toEqual(["check", "saves", "download", "restart"]);
  expect(updater.current().phase).toBe("restarting");
  updater.stop();
});

test("an install waits for a document's pending save and stops, naming it, when that save fails", async () => {
  const f = fakeHooks([offer("0.8.0")]);
  vi.spyOn(console, "error").mockImplementation(() => {});
  const updater = new Updater({ ...f.hooks, waitForSaves: () => pendingSaves.waitAll() });
  updater.start();
  await flush();
  // An open document's flush, registered as the docs view registers it: settles once written.
  let write: (ok: boolean) => void = () => {};
  const unregister = pendingSaves.register(async () => {
    const ok = await new Promise<boolean>((resolve) => (write = resolve));
    if (!ok) throw new Error("notes/a.md: io: disk full");
  });
  try {
    const failing = updater.install();
    await flush();
    expect(updater.current().phase).toBe("saving");
    write(false);
    await failing;
    expect(f.calls).toEqual(["check"]);
    expect(updater.current()).toMatchObject({ phase: "offered", error: "a document could not be saved: notes/a.md: io: disk full" });

    const installing = updater.install();
    await flush();
    expect(f.calls).toEqual(["check"]);
    write(true);
    await flush();
    expect(f.calls).toEqual(["check", "download"]);
    f.finishDownload();
    await installing;
    expect(f.calls).toEqual(["check", "download", "restart"]);
  } finally {
    unregister();
    updater.stop();
  }
});

test.each([
  ["a save that fails", "saves", "a document could not be saved: io: disk full"],
  ["a download that fails", "download", "signature does not verify"],
])("%s keeps the offer with the error shown, and nothing restarts", async (_name, step, text) => {
  const f = fakeHooks([offer("0.8.0")]);
  vi.spyOn(console, "error").mockImplementation(() => {});
  const updater = new Updater(f.hooks);
  updater.start();
  await flush();
  const installing = updater.install();
  await flush();
  if (step === "saves") f.finishSaves(new Error(text));
  else {
    f.finishSaves();
    await flush();
    f.finishDownload(new Error(text));
  }
  await installing;
  expect(updater.current()).toMatchObject({ phase: "offered", offer: { version: "0.8.0" }, error: text });
  expect(f.hooks.restart).not.toHaveBeenCalled();
  expect(f.calls).not.toContain(step === "saves" ? "download" : "restart");
  updater.stop();
});

test("the plug-in's answers are read as they come", () => {
  expect(parseOffer(null)).toBeNull();
  expect(parseOffer({ version: "0.8.0", currentVersion: "0.7.1", notes: "Fixes", pubDate: "2026-12-01T00:00:00Z" }))
    .toEqual({ version: "0.8.0", currentVersion: "0.7.1", notes: "Fixes", pubDate: "2026-12-01T00:00:00Z" });
  expect(() => parseOffer({ notes: "x" })).toThrow('the updater answered an update without a version: {"notes":"x"}');
  expect(parseDownloadEvent({ event: "Started", data: { contentLength: null } })).toEqual({ event: "Started", data: { contentLength: null } });
  expect(parseDownloadEvent({ event: "Progress", data: { chunkLength: 7 } })).toEqual({ event: "Progress", data: { chunkLength: 7 } });
  expect(parseDownloadEvent({ event: "Finished" })).toEqual({ event: "Finished" });
  expect(parseDownloadEvent({ event: "Progress", data: {} })).toBeNull();
});
