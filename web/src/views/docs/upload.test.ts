import { afterEach, expect, test, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../../testing/fakeHost";
import { uploadFiles } from "./upload";

let host: FakeHost | null = null;
afterEach(() => {
  host?.remove();
  vi.unstubAllGlobals();
});

test("an upload under a name already taken, in the folder or by the same upload, gets a free name and says so", async () => {
  // The vault's sync is told of each write, and listens for the window's focus.
  vi.stubGlobal("window", { addEventListener: () => {}, removeEventListener: () => {} });
  const disk = new Map([["docs/image.png", "b2xk"], ["docs/notes.md", "# N\n"]]);
  host = installFakeHost((cmd, args) => {
    if (cmd === "list_doc_entries") return [...disk.keys()].map((path) => ({ path, body: null, updatedMs: 0 }));
    if (cmd === "write_file_base64") {
      disk.set(args.path as string, args.contentBase64 as string);
      return null;
    }
    if (cmd === "sync_vault") return { status: "synced", pulled: false, message: "" };
    return new Error(`unexpected ${cmd}`);
  });
  const file = (name: string, text: string) => new File([text], name);
  const uploaded = await uploadFiles("notes", "docs", [file("image.png", "new"), file("image.png", "newer"), file("pic.png", "p")]);
  expect(uploaded).toEqual([
    { path: "docs/image-2.png", renamedFrom: "image.png" },
    { path: "docs/image-3.png", renamedFrom: "image.png" },
    { path: "docs/pic.png", renamedFrom: null },
  ]);
  expect(disk.get("docs/image.png")).toBe("b2xk");
  expect([...disk.keys()].sort()).toEqual(["docs/image-2.png", "docs/image-3.png", "docs/image.png", "docs/notes.md", "docs/pic.png"]);
});
