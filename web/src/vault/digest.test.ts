import { expect, test } from "vitest";
import { sha256Hex } from "./digest";

test.each([
  ["", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"],
  ["abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
  // The UTF-8 bytes c3 a9, not the one code unit.
  ["é", "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"],
])("the hash of %j is the SHA-256 of its UTF-8 bytes", async (text, want) => {
  expect(await sha256Hex(text)).toBe(want);
});
