import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../../testing/fakeHost";
import { memoryStorage } from "../../testing/memoryStorage";
import { discardRecording, meetingRecorderState, saveRecording, startRecording, stopRecording } from "./recorder";

let host: FakeHost | null = null;
beforeEach(() => {
  vi.stubGlobal("window", { localStorage: memoryStorage(), addEventListener() {}, removeEventListener() {} });
});
afterEach(() => {
  for (const u of meetingRecorderState().unsaved) discardRecording(u.id);
  host?.remove();
  vi.unstubAllGlobals();
});

const pcm = (...samples: number[]) => new Int16Array(samples).buffer;
const writes = (h: FakeHost) => h.calls.filter((c) => c.cmd === "write_file_base64");

// A host whose first `failWrites` writes fail; written paths join the listing.
function recordingHost(failWrites: number, existing: string[] = []): FakeHost {
  return installFakeHost((cmd, args) => {
    if (cmd === "start_system_audio") return { sampleRate: 16000 };
    if (cmd === "list_doc_entries") return existing.map((path) => ({ path, body: null, updatedMs: 0 }));
    if (cmd === "sync_vault") return { status: "synced", pulled: false, message: null };
    if (cmd === "write_file_base64") {
      if (failWrites-- > 0) throw "disk full";
      existing.push(args.path as string);
    }
    return null;
  });
}

async function record(target: { vault: string; folder: string }, ...chunks: ArrayBuffer[]) {
  await startRecording(target);
  const channel = host!.channels[host!.channels.length - 1]!;
  for (const c of chunks) channel.onmessage?.(c);
  channel.onmessage?.("not audio");
  await stopRecording();
  return channel;
}

test("a failed save keeps the recording offered, and a second try saves the same bytes beside the earlier one", async () => {
  host = recordingHost(1, ["docs/m/x.md"]);
  for (let round = 0; round < 2; round++) {
    const channel = await record({ vault: "notes", folder: "docs/m" }, pcm(1, 2), pcm(-3));
    if (round === 0) {
      expect(meetingRecorderState().unsaved.map((u) => [u.error, u.samples])).toEqual([["disk full", 3]]);
      await saveRecording(meetingRecorderState().unsaved[0]!.id);
    }
    expect(meetingRecorderState().unsaved).toEqual([]);
    expect(channel.closed).toBe(true);
  }
  const [failed, first, second] = writes(host);
  expect(first?.args.contentBase64).toBe(failed?.args.contentBase64);
  const bytes = Uint8Array.from(atob(first?.args.contentBase64 as string), (c) => c.charCodeAt(0));
  expect(Array.from(new Int16Array(bytes.buffer.slice(44)))).toEqual([1, 2, -3]);
  expect(first?.args.path).toMatch(/^docs\/m\/meeting-\d{8}-\d{6}\.wav$/);
  // Both rounds can fall in the same second: the second name then gets "-2", never the first's.
  expect(second?.args.path).not.toBe(first?.args.path);
  expect(host.calls.filter((c) => c.cmd === "stop_system_audio")).toHaveLength(2);
});

test("a recording not saved stays offered beside the next one; each is saved on its own, and the vault is synced", async () => {
  host = recordingHost(2);
  await record({ vault: "alpha", folder: "docs" }, pcm(7));
  await record({ vault: "team", folder: "docs/meetings" }, pcm(8, 9));
  expect(meetingRecorderState().unsaved.map((u) => [u.target.vault, u.samples, u.error])).toEqual([
    ["alpha", 1, "disk full"],
    ["team", 2, "disk full"],
  ]);
  const [older, newer] = meetingRecorderState().unsaved;
  await saveRecording(newer!.id);
  expect(meetingRecorderState().unsaved.map((u) => u.id)).toEqual([older!.id]);
  await saveRecording(older!.id);
  expect(meetingRecorderState().unsaved).toEqual([]);
  const saved = writes(host).slice(2).map((c) => [c.args.vaultName, (c.args.path as string).replace(/\d{8}-\d{6}/, "T")]);
  expect(saved).toEqual([["team", "docs/meetings/meeting-T.wav"], ["alpha", "docs/meeting-T.wav"]]);
  // Written as every attachment is: each vault's sync follows.
  expect(host.calls.filter((c) => c.cmd === "sync_vault").map((c) => c.args.vaultName)).toEqual(["team", "alpha"]);
});

test("a refused start records nothing and shows the native text", async () => {
  host = installFakeHost((cmd) => {
    if (cmd === "start_system_audio") throw "system audio capture is already running";
    return null;
  });
  await startRecording({ vault: "notes", folder: "docs" });
  expect(meetingRecorderState()).toMatchObject({ phase: "idle", error: "system audio capture is already running", unsaved: [] });
  expect(host.channels[0]?.closed).toBe(true);
});
