import { expect, test } from "vitest";
import { TargetChooser, type TargetChoice, type TargetSources } from "./targetChoice";

// Listings that answer when the test says so, in any order.
function sources(over: Partial<TargetSources> = {}) {
  const waiting = new Map<string, { resolve: (f: string[]) => void; reject: (e: Error) => void }>();
  const s: TargetSources = {
    listVaults: async () => ["alpha", "notes", "team"],
    listFolders: (vault) => new Promise((resolve, reject) => waiting.set(vault, { resolve, reject })),
    last: () => null,
    current: () => null,
    ...over,
  };
  return { s, waiting };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

test("fast vault switches show the folders of the vault chosen last, whatever order the listings answer in", async () => {
  const { s, waiting } = sources();
  let shown: TargetChoice | null = null;
  const chooser = new TargetChooser(s, (c) => (shown = c));
  const first = chooser.chooseVault("notes");
  const second = chooser.chooseVault("team");
  waiting.get("team")!.resolve(["docs", "docs/team"]);
  await second;
  waiting.get("notes")!.resolve(["docs", "docs/notes"]);
  await first;
  expect(shown).toEqual({ vaults: [], vault: "team", folders: ["docs", "docs/team"], folder: "docs" });
});

test("a vault whose folders cannot be listed still offers its docs folder", async () => {
  const { s, waiting } = sources();
  let shown: TargetChoice | null = null;
  const chooser = new TargetChooser(s, (c) => (shown = c));
  const choosing = chooser.chooseVault("notes");
  waiting.get("notes")!.reject(new Error("git: not a repository"));
  await choosing;
  expect(shown).toMatchObject({ vault: "notes", folders: ["docs"], folder: "docs" });
});

test.each([
  ["the last target while it exists", { vault: "team", folder: "docs/m" }, "notes", "team", "docs/m"],
  ["the last vault, its folder gone", { vault: "team", folder: "docs/gone" }, "notes", "team", "docs"],
  ["the vault the user works in", { vault: "removed", folder: "docs" }, "notes", "notes", "docs"],
  ["else the first", null, null, "alpha", "docs"],
])("first offered: %s", async (_what, last, current, vault, folder) => {
  const { s, waiting } = sources({ last: () => last, current: () => current });
  let shown: TargetChoice | null = null;
  const starting = new TargetChooser(s, (c) => (shown = c)).start();
  await settle();
  waiting.get(vault)!.resolve(["docs", "docs/m"]);
  await starting;
  expect(shown).toEqual({ vaults: ["alpha", "notes", "team"], vault, folders: ["docs", "docs/m"], folder });
});
