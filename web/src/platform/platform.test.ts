import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { setHostForTests } from "../bridge/client";
import { installFakeHost } from "../testing/fakeHost";
import { KEYS } from "../settings/store";
import { memoryStorage } from "../testing/memoryStorage";
import { setAppMenu } from "./appMenu";
import { setLaunchAtLogin } from "./launchAtLogin";
import { notificationsAllowed } from "./notifications";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.stubGlobal("window", { localStorage: memoryStorage(), addEventListener() {}, removeEventListener() {} });
});
afterEach(() => {
  setHostForTests(undefined);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

test("the app menu: the five standard items in a Window menu, set as the application menu", async () => {
  let rid = 0;
  const host = installFakeHost((cmd, args) => (cmd === "plugin:menu|new" ? [++rid, args.kind] : null));
  expect(await setAppMenu("Window")).toEqual([1, 2, 3, 4, 5, 6, 7]);
  expect(host.calls.map(({ cmd, args }) => [cmd, args])).toEqual([
    ...["Minimize", "Maximize", "Separator", "BringAllToFront", "CloseWindow"].map((item) => [
      "plugin:menu|new", { kind: "Predefined", options: { item } }]),
    ["plugin:menu|new", { kind: "Submenu", options: { text: "Window", items: [[1, "Predefined"], [2, "Predefined"], [3, "Predefined"], [4, "Predefined"], [5, "Predefined"]] } }],
    ["plugin:menu|new", { kind: "Menu", options: { items: [[6, "Submenu"]] } }],
    ["plugin:menu|set_as_app_menu", { rid: 7 }],
  ]);
});

test.each([
  ["granted", null, true, false],
  ["denied", null, false, false],
  ["default", true, true, true],
  ["default", false, false, true],
  ["default", new Error("plug-in gone"), false, true],
] as const)("page permission %s, plug-in %s: may notify %s (asked the plug-in: %s)", async (permission, plugin, allowed, asked) => {
  vi.stubGlobal("Notification", { permission });
  const host = installFakeHost(() => plugin);
  expect(await notificationsAllowed()).toBe(allowed);
  expect(host.calls.map((c) => c.cmd)).toEqual(asked ? ["plugin:notification|is_permission_granted"] : []);
});

test("launch at login switches the plug-in at once and keeps the stored object's other keys", async () => {
  window.localStorage.setItem(KEYS.scheduleRunner, '{"autoRun":false,"catchUp":true,"device":"laptop"}');
  const host = installFakeHost((cmd) => (cmd === "plugin:autostart|disable" ? new Error("autostart: the entry cannot be removed") : null));
  expect(await setLaunchAtLogin(true)).toBeNull();
  expect(JSON.parse(window.localStorage.getItem(KEYS.scheduleRunner) ?? "")).toEqual({
    autoRun: false, catchUp: true, device: "laptop", launchAtLogin: true,
  });
  expect(await setLaunchAtLogin(false)).toBe("autostart: the entry cannot be removed");
  expect(console.error).toHaveBeenCalledWith("plugin:autostart|disable: autostart: the entry cannot be removed");
  expect(JSON.parse(window.localStorage.getItem(KEYS.scheduleRunner) ?? "").launchAtLogin).toBe(false);
  expect(host.calls.map((c) => c.cmd)).toEqual(["plugin:autostart|enable", "plugin:autostart|disable"]);
});
