import { afterEach, expect, test, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { saveBeforeExit } from "./exitSaves";
import { register } from "./pendingSaves";

let host: FakeHost | null = null;
const undo: (() => void)[] = [];
afterEach(() => {
  undo.splice(0).forEach((u) => u());
  host?.remove();
});

test.each([
  ["a save that lands", () => Promise.resolve(), 143],
  ["a save that fails", () => Promise.reject(new Error("disk full")), 0],
])("asked to exit, the page asks for the same exit once %s has settled, not before", async (_name, outcome, code) => {
  host = installFakeHost(() => null);
  let finish: () => void = () => {};
  undo.push(register(() => new Promise<void>((resolve) => (finish = resolve)).then(outcome)));
  undo.push(saveBeforeExit());
  await vi.waitFor(() => expect(host?.listeners.has("app:exit-requested")).toBe(true));
  vi.spyOn(console, "error").mockImplementation(() => {});
  host.send("app:exit-requested", { code });
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(host.calls.map((c) => c.cmd)).not.toContain("plugin:process|exit");
  finish();
  await vi.waitFor(() => expect(host?.calls.at(-1)).toEqual({ cmd: "plugin:process|exit", args: { code } }));
});
