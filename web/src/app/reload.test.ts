import { afterEach, expect, test, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { chatSession } from "../views/agents/session";
import { register } from "./pendingSaves";
import { reloadPage } from "./reload";

let host: FakeHost | null = null;
afterEach(() => {
  host?.remove();
  vi.unstubAllGlobals();
});

test("a reload writes what is unsaved, stops the page's agent session, and only then reloads", async () => {
  const order: string[] = [];
  host = installFakeHost((cmd) => {
    order.push(cmd);
    return cmd === "list_vaults" ? [{ name: "notes", path: "/v/notes", branch: "main", remoteUrl: null, isDirty: true }] : null;
  });
  vi.stubGlobal("window", { location: { reload: () => order.push("reload") } });
  await chatSession.start({
    kind: "chat", agent: "claude", vault: "notes", folder: "docs", extraVaults: [], userText: "hi", prompt: "hi",
    modelId: null, unattended: false, permissionNotice: (t) => t,
  });
  const take = register(async () => void order.push("save"));
  await reloadPage();
  take();
  expect(order.slice(order.indexOf("start_agent_chat"))).toEqual(["start_agent_chat", "save", "stop_agent_run", "reload"]);
});
