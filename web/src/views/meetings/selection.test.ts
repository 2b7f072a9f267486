import { beforeEach, expect, test } from "vitest";
import { meetingSelection, offerFirstTarget, selectMeetingTarget } from "./selection";

const NAMES = ["alpha", "notes", "team"];
beforeEach(() => selectMeetingTarget(null, null));

test("a target chosen by an accepted prompt before the vault list came is kept", () => {
  selectMeetingTarget("team", "docs/meetings", true);
  offerFirstTarget(NAMES, { workspaceId: "notes", projectId: "docs" }, "alpha");
  expect(meetingSelection()).toMatchObject({ vault: "team", folder: "docs/meetings", recorderRequest: 1 });
});

test.each([
  ["the last meeting target", { workspaceId: "notes", projectId: "docs/m" }, "team", "notes", "docs/m"],
  ["the vault the user works in", { workspaceId: "gone", projectId: "docs" }, "team", "team", null],
  ["the first vault", null, null, "alpha", null],
])("with nothing chosen, %s is offered", (_what, last, current, vault, folder) => {
  offerFirstTarget(NAMES, last, current);
  expect(meetingSelection()).toMatchObject({ vault, folder });
});

test("a chosen vault that is no longer listed gives way", () => {
  selectMeetingTarget("removed", "docs");
  offerFirstTarget(NAMES, null, "notes");
  expect(meetingSelection()).toMatchObject({ vault: "notes", folder: null });
});
