import { expect, test } from "vitest";
import { placeChanged, type Place } from "./place";

const place: Place = { vault: "notes", folder: "docs/ideas", extraVaults: ["a", "b"], agent: "claude" };

test.each<[string, Partial<Place>, boolean]>([
  ["another vault", { vault: "team" }, true],
  ["another folder", { folder: "docs" }, true],
  ["another agent", { agent: "codex" }, true],
  ["one more extra vault", { extraVaults: ["a", "b", "c"] }, true],
  ["the same extra vaults in another order", { extraVaults: ["b", "a"] }, false],
  ["the same folder", { folder: "docs/ideas" }, false],
  ["nothing", {}, false],
])("%s: %s", (_what, next, want) => expect(placeChanged(place, next)).toBe(want));
