import { afterEach, expect, test } from "vitest";
import * as bridge from "../bridge";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { OpenDocument, type DocEditor, type DocHost } from "./docOps";
import { readAhead } from "./readAhead";

const V = "notes";

let last: FakeHost | null = null;
afterEach(() => last?.remove());

function vault(files: Record<string, string>) {
  const disk = new Map(Object.entries(files));
  const host = installFakeHost(async (cmd, args) => {
    const path = args.path as string;
    if (cmd === "read_doc_source") return disk.get(path) ?? null;
    if (cmd !== "write_document") return new Error(`unexpected ${cmd}`);
    disk.set(path, args.markdown as string);
    return null;
  });
  last = host;
  return { disk, reads: () => host.calls.filter((c) => c.cmd === "read_doc_source").map((c) => c.args.path) };
}

const docHost: DocHost = {
  read: bridge.readDocSource,
  write: bridge.writeDocument,
  move: bridge.moveDocument,
  remove: bridge.deleteDocFile,
};

function editor(text = ""): DocEditor & { value: string } {
  const e = { value: text, text: () => e.value, show: (t: string) => void (e.value = t) };
  return e;
}

test("a document opened after its read was made ahead takes that read", async () => {
  const v = vault({ "docs/a.md": "one\n" });
  readAhead(V, "docs/a.md", bridge.readDocSource);
  expect(await new OpenDocument(docHost, V, "docs/a.md", editor()).load()).toBe("one\n");
  expect(v.reads()).toEqual(["docs/a.md"]);
});

test("a save asked of the file after the read ahead makes the document read it again", async () => {
  const v = vault({ "docs/a.md": "one\n" });
  const edited = editor();
  const leaving = new OpenDocument(docHost, V, "docs/a.md", edited);
  await leaving.load();
  readAhead(V, "docs/a.md", bridge.readDocSource);
  edited.value = "two\n";
  const saved = leaving.save();
  expect(await new OpenDocument(docHost, V, "docs/a.md", editor()).load()).toBe("two\n");
  expect(await saved).toEqual({ kind: "saved" });
  expect(v.disk.get("docs/a.md")).toBe("two\n");
});

test.each([
  ["another document", V, "docs/b.md"],
  ["the same path in another vault", "other", "docs/a.md"],
])("a read ahead is not taken by %s, and is dropped by it", async (_, vaultName, path) => {
  const v = vault({ "docs/a.md": "one\n", "docs/b.md": "bee\n" });
  readAhead(V, "docs/a.md", bridge.readDocSource);
  await new OpenDocument(docHost, vaultName, path, editor()).load();
  v.disk.set("docs/a.md", "changed\n");
  expect(await new OpenDocument(docHost, V, "docs/a.md", editor()).load()).toBe("changed\n");
  expect(v.reads()).toEqual(["docs/a.md", path, "docs/a.md"]);
});
