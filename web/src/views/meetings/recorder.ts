// The system-audio recorder, one for the page: it lives outside any view so that leaving the
// meetings view neither stops a capture nor loses what it recorded. A finished recording stays
// offered until it is saved.
import { useSyncExternalStore } from "react";
import {
  createChannel, errorText, listDocEntries, startSystemAudio, stopSystemAudio, writeFileBase64, type HostChannel,
} from "../../bridge";
import { chunkLevel, meetingFileName, toBase64, wavFile } from "./wav";

export interface Target {
  vault: string;
  folder: string;
}

export interface Unsaved {
  target: Target;
  sampleRate: number;
  chunks: Uint8Array[];
  samples: number;
  endedAt: Date;
  error: string | null;
  saving: boolean;
}

export interface RecorderState {
  phase: "idle" | "starting" | "recording" | "stopping";
  target: Target | null;
  sampleRate: number;
  samples: number;
  level: number;
  error: string | null;
  unsaved: Unsaved | null;
  savedPath: string | null;
}

let state: RecorderState = {
  phase: "idle", target: null, sampleRate: 16000, samples: 0, level: 0, error: null, unsaved: null, savedPath: null,
};
const subscribers = new Set<() => void>();
let channel: HostChannel | null = null;
let chunks: Uint8Array[] = [];
let samples = 0;
let level = 0;
let ticker: ReturnType<typeof setInterval> | null = null;

function set(change: Partial<RecorderState>): void {
  state = { ...state, ...change };
  for (const fn of subscribers) fn();
}

const toChunk = (raw: unknown): Uint8Array | null =>
  raw instanceof ArrayBuffer ? new Uint8Array(raw) : raw instanceof Uint8Array ? raw : null;

function onChunk(chunk: Uint8Array): void {
  chunks.push(chunk);
  samples += chunk.byteLength >> 1;
  level = Math.max(level, chunkLevel(chunk));
}

// The meter and the clock are refreshed ten times a second, not per chunk.
function tick(): void {
  set({ samples, level });
  level = 0;
}

export async function startRecording(target: Target): Promise<void> {
  if (state.phase !== "idle") return;
  chunks = [];
  samples = 0;
  level = 0;
  set({ phase: "starting", target, samples: 0, level: 0, error: null, savedPath: null });
  try {
    channel = createChannel(onChunk, toChunk);
    const session = await startSystemAudio(channel);
    set({ phase: "recording", sampleRate: session.sampleRate });
    ticker = setInterval(tick, 100);
  } catch (e) {
    channel?.close();
    channel = null;
    set({ phase: "idle", error: errorText(e) });
  }
}

export async function stopRecording(): Promise<void> {
  if (state.phase !== "recording" || !state.target) return;
  set({ phase: "stopping" });
  try {
    await stopSystemAudio();
  } catch (e) {
    // The chunks so far are kept whatever the stop answered.
    set({ error: errorText(e) });
  }
  if (ticker) clearInterval(ticker);
  ticker = null;
  channel?.close();
  channel = null;
  const unsaved: Unsaved = {
    target: state.target, sampleRate: state.sampleRate, chunks, samples, endedAt: new Date(), error: null, saving: false,
  };
  chunks = [];
  set({ phase: "idle", samples, level: 0, unsaved });
  await saveRecording();
}

/** Saves the offered recording; on failure it stays offered with the error. */
export async function saveRecording(): Promise<void> {
  const unsaved = state.unsaved;
  if (!unsaved || unsaved.saving) return;
  set({ unsaved: { ...unsaved, saving: true, error: null } });
  try {
    const { vault, folder } = unsaved.target;
    const existing = new Set((await listDocEntries(vault)).map((e) => e.path));
    const name = meetingFileName(unsaved.endedAt, (n) => existing.has(`${folder}/${n}`));
    const path = `${folder}/${name}`;
    await writeFileBase64(vault, path, toBase64(wavFile(unsaved.chunks, unsaved.sampleRate)));
    set({ unsaved: null, savedPath: path });
  } catch (e) {
    set({ unsaved: { ...unsaved, saving: false, error: errorText(e) } });
  }
}

/** Forgets the offered recording: only on the user's explicit choice. */
export function discardRecording(): void {
  set({ unsaved: null });
}

function subscribe(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export const meetingRecorderState = (): RecorderState => state;

export function useRecorder(): RecorderState {
  return useSyncExternalStore(subscribe, () => state);
}
