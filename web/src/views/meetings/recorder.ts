// The system-audio recorder, one for the page: it lives outside any view so that leaving the
// meetings view neither stops a capture nor loses what it recorded. Every finished recording
// stays offered until it is saved or the user discards it, however many are waiting; it is
// written as every attachment is, so that the vault's sync follows.
import { useSyncExternalStore } from "react";
import { createChannel, errorText, listDocEntries, startSystemAudio, stopSystemAudio, type HostChannel } from "../../bridge";
import { vaultOps } from "../../vault/store";
import { chunkLevel, meetingFileName, toBase64, wavFile } from "./wav";

export interface Target {
  vault: string;
  folder: string;
}

export interface Unsaved {
  id: number;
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
  /** The recordings not yet saved, oldest first. */
  unsaved: Unsaved[];
  savedPath: string | null;
}

let state: RecorderState = {
  phase: "idle", target: null, sampleRate: 16000, samples: 0, level: 0, error: null, unsaved: [], savedPath: null,
};
let nextId = 1;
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
    id: nextId++, target: state.target, sampleRate: state.sampleRate, chunks, samples, endedAt: new Date(), error: null, saving: false,
  };
  chunks = [];
  set({ phase: "idle", samples, level: 0, unsaved: [...state.unsaved, unsaved] });
  await saveRecording(unsaved.id);
}

function change(id: number, to: Partial<Unsaved>): void {
  set({ unsaved: state.unsaved.map((u) => (u.id === id ? { ...u, ...to } : u)) });
}

// Names taken while a save is on its way: two saves in the same second never pick one name.
const naming = new Set<string>();

/** Saves one offered recording; on failure it stays offered with the error. */
export async function saveRecording(id: number): Promise<void> {
  const unsaved = state.unsaved.find((u) => u.id === id);
  if (!unsaved || unsaved.saving) return;
  change(id, { saving: true, error: null });
  const { vault, folder } = unsaved.target;
  let path: string | null = null;
  try {
    const existing = new Set((await listDocEntries(vault)).map((e) => e.path));
    const name = meetingFileName(unsaved.endedAt, (n) => existing.has(`${folder}/${n}`) || naming.has(`${vault}/${folder}/${n}`));
    path = `${folder}/${name}`;
    naming.add(`${vault}/${path}`);
    await vaultOps.upload(vault, path, toBase64(wavFile(unsaved.chunks, unsaved.sampleRate)));
    set({ unsaved: state.unsaved.filter((u) => u.id !== id), savedPath: path });
  } catch (e) {
    change(id, { saving: false, error: errorText(e) });
  } finally {
    if (path !== null) naming.delete(`${vault}/${path}`);
  }
}

/** Forgets one offered recording: only on the user's explicit choice. */
export function discardRecording(id: number): void {
  set({ unsaved: state.unsaved.filter((u) => u.id !== id) });
}

function subscribe(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export const meetingRecorderState = (): RecorderState => state;

export function useRecorder(): RecorderState {
  return useSyncExternalStore(subscribe, () => state);
}
