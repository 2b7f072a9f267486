import { expect, test } from "vitest";
import { wrapPrompt } from "./prompt";

test("the first message carries the vault, folder, other vaults, language and page", () => {
  expect(wrapPrompt("Summarise the notes", {
    vault: "notes", folder: "docs/meetings", extraVaults: ["a", "b"], language: "ja", page: "the agents view, a chat",
  })).toBe([
    'Project: the Quevra vault "notes", folder "docs/meetings".',
    'Other vaults you may use: "a", "b".',
    "Language: answer in Japanese (ja).",
    "Page context: the agents view, a chat",
    "",
    "Summarise the notes",
  ].join("\n"));
});
