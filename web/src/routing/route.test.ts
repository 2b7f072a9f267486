import { describe, expect, test } from "vitest";
import { parsePageMode, routeHash } from "./route";

const C = "0b8f6a1e-3c2d-4e5f-8a9b-1c2d3e4f5a6b";
const K = "A1B2C3D4-E5F6-4789-8abc-def012345678";

describe("page modes", () => {
  test.each([
    [`#/call/${C}`, { mode: "call", channelId: C, callId: null }],
    [`#/call/${C}?call=${K}`, { mode: "call", channelId: C, callId: K }],
    ["#/meeting-prompt", { mode: "meeting-prompt" }],
    ["", { mode: "app", route: { view: "docs", path: null } }],
    ["#/settings", { mode: "app", route: { view: "settings" } }],
    ["#/meetings", { mode: "app", route: { view: "meetings" } }],
    ["#/docs/docs/a%20b/c.md", { mode: "app", route: { view: "docs", path: "docs/a b/c.md" } }],
    // A call hash that breaks the rules shows the full application.
    ["#/call/events", { mode: "app", route: { view: "docs", path: null } }],
    [`#/call/${C}?call=nope`, { mode: "app", route: { view: "docs", path: null } }],
    [`#/call/${C}?other=${K}`, { mode: "app", route: { view: "docs", path: null } }],
    [`#/call/${C}?call=${K}&x=1`, { mode: "app", route: { view: "docs", path: null } }],
    [`#/call/${C}#x`, { mode: "app", route: { view: "docs", path: null } }],
    [`#/call/${C}?call=${K}?call=${K}`, { mode: "app", route: { view: "docs", path: null } }],
    ["#/meeting-prompt/x", { mode: "app", route: { view: "docs", path: null } }],
  ])("%s", (hash, want) => expect(parsePageMode(hash)).toEqual(want));

  test("a document's hash reads back as its path", () => {
    const path = "docs/日本語/a b#c?.md";
    expect(parsePageMode(routeHash({ view: "docs", path }))).toEqual({ mode: "app", route: { view: "docs", path } });
  });
});
