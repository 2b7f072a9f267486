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

test("the app menu: the five standard items and \"Quit Quevra\" (Ctrl+Q) in a Window menu, set as the application menu", async () => {
  let rid = 0;
  const host = installFakeHost((cmd, args) => (cmd === "plugin:menu|new" ? [++rid, args.kind] : null));
  expect(await setAppMenu("Window", "Quit Quevra")).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
  const [channel] = host.channels;
  expect(host.calls.map(({ cmd, args }) => [cmd, args])).toEqual([
    ...["Minimize", "Maximize", "Separator", "BringAllToFront", "CloseWindow", "Separator"].map((item) => [
      "plugin:menu|new", { kind: "Predefined", options: { item } }]),
    ["plugin:menu|new", { kind: "MenuItem", options: { id: "quit", text: "Quit Quevra", accelerator: "CmdOrCtrl+Q", handler: channel } }],
    ["plugin:menu|new", { kind: "Submenu", options: { text: "Window", items: [
      [1, "Predefined"], [2, "Predefined"], [3, "Predefined"], [4, "Predefined"], [5, "Predefined"], [6, "Predefined"], [7, "MenuItem"]] } }],
    ["plugin:menu|new", { kind: "Menu", options: { items: [[8, "Submenu"]] } }],
    ["plugin:menu|set_as_app_menu", { rid: 9 }],
  ]);
  // Choosing the item ends the app with code 0.
  channel?.onmessage?.("quit");
  await Promise.resolve();
  expect(host.calls.at(-1)).toEqual({ cmd: "plugin:process|exit", args: { code: 0 } });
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
