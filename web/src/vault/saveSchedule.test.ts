import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { IDLE_SAVE_MS, LONGEST_WAIT_MS, SaveSchedule } from "./saveSchedule";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

function schedule() {
  const saves: number[] = [];
  const state = { composing: false };
  const s = new SaveSchedule({ save: () => saves.push(Date.now()), composing: () => state.composing });
  return { s, saves, state, start: Date.now() };
}

test("a save follows a second after the last keystroke", () => {
  const { s, saves, start } = schedule();
  s.edited();
  vi.advanceTimersByTime(600);
  s.edited();
  vi.advanceTimersByTime(IDLE_SAVE_MS);
  expect(saves).toEqual([start + 600 + IDLE_SAVE_MS]);
});

test("steady typing is saved at the latest a few seconds after its first unsaved keystroke, and again after", () => {
  const { s, saves, start } = schedule();
  for (let t = 0; t < 12_000; t += 200) {
    s.edited();
    vi.advanceTimersByTime(200);
  }
  expect(saves).toEqual([start + LONGEST_WAIT_MS, start + 2 * LONGEST_WAIT_MS]);
});

test("a save due while an input method composes waits for the composition to end", () => {
  const { s, saves, state } = schedule();
  state.composing = true;
  s.edited();
  vi.advanceTimersByTime(10_000);
  expect(saves).toEqual([]);
  state.composing = false;
  vi.advanceTimersByTime(IDLE_SAVE_MS);
  expect(saves).toHaveLength(1);
});

test("an unsaved edit left without a waiting save gets one; one already waiting is not put off", () => {
  const { s, saves, start } = schedule();
  s.ensure();
  vi.advanceTimersByTime(IDLE_SAVE_MS);
  expect(saves).toEqual([start + IDLE_SAVE_MS]);
  s.edited();
  vi.advanceTimersByTime(500);
  s.ensure();
  vi.advanceTimersByTime(500);
  expect(saves).toEqual([start + IDLE_SAVE_MS, start + 2 * IDLE_SAVE_MS]);
});
