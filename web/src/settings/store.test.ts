import { describe, expect, test } from "vitest";
import { memoryStorage } from "../testing/memoryStorage";
import { DEFAULTS, KEYS, readSettings, writeSetting } from "./store";

describe("local-storage settings", () => {
  test.each([
    ["nothing stored", undefined],
    ["not JSON", "{oops"],
    ["a number", "42"],
    ["an array", "[true]"],
    ["null", "null"],
    ["a string", '"on"'],
  ])("%s reads as the defaults", (_name, text) => {
    const items = text === undefined ? {} : Object.fromEntries(Object.values(KEYS).map((k) => [k, text]));
    expect(readSettings(memoryStorage(items))).toEqual(DEFAULTS);
  });

  test("the exact keys and field types are read; a field of another type reads as its default", () => {
    const storage = memoryStorage({
      "quevra-desktop.meeting-detect": '{"promptOnDetect":false}',
      "quevra-desktop.meeting-target": '{"workspaceId":"w","projectId":"p"}',
      "quevra-desktop.schedule-runner": '{"autoRun":false,"catchUp":"yes","launchAtLogin":true}',
    });
    expect(readSettings(storage)).toEqual({
      meetingDetect: { promptOnDetect: false },
      meetingTarget: { workspaceId: "w", projectId: "p" },
      scheduleRunner: { autoRun: false, catchUp: true, launchAtLogin: true },
      appearance: { language: "en" },
    });
    expect(readSettings(memoryStorage({ "quevra-desktop.meeting-target": '{"workspaceId":"w"}' })).meetingTarget).toBeNull();
  });

  test("a write keeps the stored object's other keys", () => {
    const storage = memoryStorage({ "quevra-desktop.schedule-runner": '{"autoRun":false,"future":1}' });
    writeSetting(storage, "scheduleRunner", { launchAtLogin: true });
    expect(JSON.parse(storage.getItem("quevra-desktop.schedule-runner") ?? "")).toEqual({
      autoRun: false,
      future: 1,
      launchAtLogin: true,
    });
  });
});
