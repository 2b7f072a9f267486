import { afterEach, expect, test } from "vitest";
import { installFakeHost, type FakeHost } from "../../testing/fakeHost";
import { discardRecording, meetingRecorderState, saveRecording, startRecording, stopRecording } from "./recorder";

let host: FakeHost | null = null;
afterEach(() => {
  discardRecording();
  host?.remove();
});

const pcm = (...samples: number[]) => new Int16Array(samples).buffer;
const writes = (h: FakeHost) => h.calls.filter((c) => c.cmd === "write_file_base64");

test("a failed save keeps the recording offered, and a second try saves the same bytes beside the earlier one", async () => {
  let failWrites = 1;
  const existing = ["docs/m/x.md"];
  host = installFakeHost((cmd, args) => {
    if (cmd === "start_system_audio") return { sampleRate: 16000 };
    if (cmd === "list_doc_entries") return existing.map((path) => ({ path, body: null, updatedMs: 0 }));
    if (cmd === "write_file_base64") {
      if (failWrites-- > 0) throw "disk full";
      existing.push(args.path as string);
    }
    return null;
  });
  for (let round = 0; round < 2; round++) {
    await startRecording({ vault: "notes", folder: "docs/m" });
    const channel = host.channels[host.channels.length - 1]!;
    channel.onmessage?.(pcm(1, 2));
    channel.onmessage?.(pcm(-3));
    channel.onmessage?.("not audio");
    await stopRecording();
    if (round === 0) {
      expect(meetingRecorderState().unsaved?.error).toBe("disk full");
      expect(meetingRecorderState().unsaved?.samples).toBe(3);
      await saveRecording();
    }
    expect(meetingRecorderState().unsaved).toBeNull();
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

test("a refused start records nothing and shows the native text", async () => {
  host = installFakeHost((cmd) => {
    if (cmd === "start_system_audio") throw "system audio capture is already running";
    return null;
  });
  await startRecording({ vault: "notes", folder: "docs" });
  expect(meetingRecorderState()).toMatchObject({ phase: "idle", error: "system audio capture is already running", unsaved: null });
  expect(host.channels[0]?.closed).toBe(true);
});
