// Settings kept in the page's local storage. Each value is a JSON object under its key; a value
// that is not valid JSON, or not an object, reads as the defaults, and a field of the wrong type
// reads as its default.
import { useSyncExternalStore } from "react";

export type Language = "en" | "ja";

export interface MeetingDetect {
  promptOnDetect: boolean;
}

export interface MeetingTarget {
  workspaceId: string;
  projectId: string;
}

export interface ScheduleRunner {
  autoRun: boolean;
  catchUp: boolean;
  launchAtLogin: boolean;
}

export interface Appearance {
  language: Language;
}

export const KEYS = {
  meetingDetect: "quevra-desktop.meeting-detect",
  meetingTarget: "quevra-desktop.meeting-target",
  scheduleRunner: "quevra-desktop.schedule-runner",
  appearance: "quevra-desktop.appearance",
} as const;

type Key = keyof typeof KEYS;

export interface Settings {
  meetingDetect: MeetingDetect;
  meetingTarget: MeetingTarget | null;
  scheduleRunner: ScheduleRunner;
  appearance: Appearance;
}

export const DEFAULTS: Settings = {
  meetingDetect: { promptOnDetect: true },
  meetingTarget: null,
  scheduleRunner: { autoRun: true, catchUp: true, launchAtLogin: false },
  appearance: { language: "en" },
};

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function parseObject(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

const bool = (o: Record<string, unknown>, key: string, fallback: boolean): boolean =>
  typeof o[key] === "boolean" ? (o[key] as boolean) : fallback;

const readers: { [K in Key]: (o: Record<string, unknown> | null) => Settings[K] } = {
  meetingDetect: (o) => ({ promptOnDetect: o ? bool(o, "promptOnDetect", true) : true }),
  meetingTarget: (o) =>
    o && typeof o.workspaceId === "string" && typeof o.projectId === "string"
      ? { workspaceId: o.workspaceId, projectId: o.projectId }
      : null,
  scheduleRunner: (o) => ({
    autoRun: o ? bool(o, "autoRun", true) : true,
    catchUp: o ? bool(o, "catchUp", true) : true,
    launchAtLogin: o ? bool(o, "launchAtLogin", false) : false,
  }),
  appearance: (o) => ({ language: o?.language === "ja" ? "ja" : "en" }),
};

/** One setting as stored. */
export function readSetting<K extends Key>(storage: Storage, key: K): Settings[K] {
  let text: string | null = null;
  try {
    text = storage.getItem(KEYS[key]);
  } catch {
    // storage that cannot be read holds the defaults
  }
  return readers[key](parseObject(text));
}

export function readSettings(storage: Storage): Settings {
  return {
    meetingDetect: readSetting(storage, "meetingDetect"),
    meetingTarget: readSetting(storage, "meetingTarget"),
    scheduleRunner: readSetting(storage, "scheduleRunner"),
    appearance: readSetting(storage, "appearance"),
  };
}

/**
 * Writes the fields given over what is stored, keeping the stored object's other keys as they
 * are (another version of the page may keep more in it).
 */
export function writeSetting<K extends Key>(storage: Storage, key: K, value: Partial<NonNullable<Settings[K]>> | null): void {
  if (value === null) {
    storage.removeItem(KEYS[key]);
  } else {
    const stored = parseObject(storage.getItem(KEYS[key])) ?? {};
    storage.setItem(KEYS[key], JSON.stringify({ ...stored, ...value }));
  }
  notify();
}

// React's view of the settings: one snapshot, renewed on every write and on writes by other
// windows of the app (the storage event).
const subscribers = new Set<() => void>();
let snapshot: Settings | null = null;

function notify(): void {
  snapshot = null;
  for (const fn of subscribers) fn();
}

function subscribeToSettings(fn: () => void): () => void {
  subscribers.add(fn);
  const onStorage = (e: StorageEvent) => {
    if (e.key === null || Object.values(KEYS).includes(e.key as (typeof KEYS)[Key])) notify();
  };
  window.addEventListener("storage", onStorage);
  return () => {
    subscribers.delete(fn);
    window.removeEventListener("storage", onStorage);
  };
}

function currentSettings(): Settings {
  snapshot ??= readSettings(window.localStorage);
  return snapshot;
}

export function useSettings(): Settings {
  return useSyncExternalStore(subscribeToSettings, currentSettings);
}

export function updateSetting<K extends Key>(key: K, value: Partial<NonNullable<Settings[K]>> | null): void {
  writeSetting(window.localStorage, key, value);
}
