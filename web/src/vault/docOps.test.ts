import { afterEach, describe, expect, test, vi } from "vitest";
import * as bridge from "../bridge";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { idle } from "./docQueue";
import { createDocument, OpenDocument, type DocEditor, type DocHost } from "./docOps";

const V = "notes";
const lines = (...l: string[]) => l.map((x) => `${x}\n`).join("");

let last: FakeHost | null = null;

// A vault's files behind the fake host, as the native side keeps them; a test can hold a command
// back to catch the page while it waits for the answer.
function vault(files: Record<string, string>) {
  const disk = new Map(Object.entries(files));
  const held = new Map<string, () => void>();
  const hold = (cmd: string) => new Promise<void>((resolve) => held.set(cmd, resolve));
  const holding = new Set<string>();
  const host: FakeHost = installFakeHost(async (cmd, args) => {
    if (holding.delete(cmd)) await hold(cmd);
    const path = args.path as string;
    switch (cmd) {
      case "read_doc_source":
        return disk.get(path) ?? null;
      case "write_document":
        disk.set(path, args.markdown as string);
        return null;
      case "delete_doc_file":
        disk.delete(path);
        return null;
      case "move_document": {
        const from = args.fromPath as string;
        const to = args.toPath as string;
        if (!disk.has(from)) return new Error(`file not found: ${from}`);
        if (disk.has(to)) return new Error(`destination already exists: ${to}`);
        disk.set(to, disk.get(from) as string);
        disk.delete(from);
        return null;
      }
      default:
        return new Error(`unexpected ${cmd}`);
    }
  });
  last = host;
  return {
    disk,
    host,
    /** The next call of `cmd` waits until `release(cmd)`. */
    holdNext: (cmd: string) => holding.add(cmd),
    release: (cmd: string) => held.get(cmd)?.(),
    writes: () => host.calls.filter((c) => c.cmd === "write_document").map((c) => [c.args.path, c.args.markdown]),
  };
}

const docHost: DocHost = {
  read: bridge.readDocSource,
  write: bridge.writeDocument,
  move: bridge.moveDocument,
  remove: bridge.deleteDocFile,
};

// The editor as the open document sees it: the user's text, and what came in from disk.
function editor(): DocEditor & { value: string; shown: string[] } {
  const e = {
    value: "",
    shown: [] as string[],
    text: () => e.value,
    show: (text: string) => {
      e.value = text;
      e.shown.push(text);
    },
  };
  return e;
}

async function opened(files: Record<string, string>, path = "docs/a.md") {
  const v = vault(files);
  const ed = editor();
  const doc = new OpenDocument(docHost, V, path, ed);
  ed.value = (await doc.load()) ?? "";
  return { v, ed, doc };
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => last?.remove());

describe("a save checks the file first", () => {
  const base = lines("# A", "one", "two", "three");

  test("an edit taken back is saved without a write, and the editor then holds the file", async () => {
    const { v, ed, doc } = await opened({ "docs/a.md": base });
    ed.value = `${base}x`;
    ed.value = base;
    expect(await doc.save()).toEqual({ kind: "saved" });
    expect(v.writes()).toEqual([]);
    expect(doc.holds(ed.value)).toBe(true);
  });

  test("a change on disk apart from the user's is merged into the editor and written with it", async () => {
    const { v, ed, doc } = await opened({ "docs/a.md": base });
    v.disk.set("docs/a.md", lines("# A, resolved", "one", "two", "three"));
    ed.value = lines("# A", "one", "two", "three", "four");
    expect(await doc.save()).toEqual({ kind: "merged" });
    const both = lines("# A, resolved", "one", "two", "three", "four");
    expect(v.disk.get("docs/a.md")).toBe(both);
    expect(ed.shown).toEqual([both]);
    expect(doc.holds(ed.value)).toBe(true);
  });

  test("overlapping changes write nothing; keeping mine writes mine with their other changes, taking theirs shows theirs", async () => {
    const theirs = lines("# A, theirs", "one", "THEIRS", "three");
    const mine = lines("# A", "one", "MINE", "three");
    for (const choice of ["mine", "theirs"] as const) {
      const { v, ed, doc } = await opened({ "docs/a.md": base });
      v.disk.set("docs/a.md", theirs);
      ed.value = mine;
      const outcome = await doc.save();
      expect(outcome).toEqual({ kind: "overlap", theirs, overlaps: [{ base: "two\n", mine: "MINE\n", theirs: "THEIRS\n" }] });
      expect(v.writes()).toEqual([]);
      expect(await doc.save()).toMatchObject({ kind: "overlap" });
      if (choice === "mine") {
        expect(await doc.keepMine(theirs)).toEqual({ kind: "saved" });
        expect(v.disk.get("docs/a.md")).toBe(lines("# A, theirs", "one", "MINE", "three"));
      } else {
        expect(await doc.takeTheirs()).toEqual({ kind: "saved" });
        expect(ed.value).toBe(theirs);
        expect(v.writes()).toEqual([]);
      }
      expect(doc.holds(ed.value)).toBe(true);
    }
  });

  test("a file deleted on disk under edits is not written back until the user keeps the edits", async () => {
    const { v, ed, doc } = await opened({ "docs/a.md": base });
    v.disk.delete("docs/a.md");
    ed.value = `${base}more\n`;
    expect(await doc.save()).toEqual({ kind: "overlap", theirs: null, overlaps: [] });
    expect(v.disk.has("docs/a.md")).toBe(false);
    expect(await doc.keepMine(null)).toEqual({ kind: "saved" });
    expect(v.disk.get("docs/a.md")).toBe(`${base}more\n`);
    ed.value = v.disk.get("docs/a.md") as string;
    v.disk.delete("docs/a.md");
    expect(await doc.refresh()).toEqual({ kind: "missing" });
  });
});

describe("reading the file again", () => {
  const base = lines("# A", "one", "two", "three");
  const pulled = lines("# A", "one from a teammate", "two", "three");

  test.each([
    ["an unedited document shows the file", base, pulled, true],
    ["an edited one takes the file's changes under the edits, still to be saved", lines("# A", "one", "two", "three", "mine"),
      lines("# A", "one from a teammate", "two", "three", "mine"), false],
  ])("%s", async (_name, typed, want, holds) => {
    const { v, ed, doc } = await opened({ "docs/a.md": base });
    ed.value = typed;
    v.disk.set("docs/a.md", pulled);
    expect(await doc.refresh()).toEqual({ kind: "merged" });
    expect(ed.value).toBe(want);
    expect(v.writes()).toEqual([]);
    expect(doc.holds(ed.value)).toBe(holds);
    await doc.save();
    expect(v.disk.get("docs/a.md")).toBe(want);
  });
});

describe("steps on one document run in order", () => {
  test("a delete waits for the save in flight, and nothing asked after it writes the file", async () => {
    const { v, ed, doc } = await opened({ "docs/a.md": "# A\n" });
    ed.value = "# A\ntyped\n";
    v.holdNext("write_document");
    const saving = doc.save();
    // The save is in flight once its write is asked for.
    while (!v.host.calls.some((c) => c.cmd === "write_document")) await turn();
    const removing = doc.remove();
    ed.value = "# A\ntyped more\n";
    const late = doc.save();
    await turn();
    expect(v.host.calls.map((c) => c.cmd)).not.toContain("delete_doc_file");
    v.release("write_document");
    await Promise.all([saving, removing]);
    expect(await late).toEqual({ kind: "left" });
    expect(v.disk.has("docs/a.md")).toBe(false);
    expect(v.host.calls.map((c) => c.cmd).slice(-2)).toEqual(["write_document", "delete_doc_file"]);
  });

  test("a rename carries the unsaved text, and text typed during it goes to the new path only", async () => {
    const { v, ed, doc } = await opened({ "docs/a.md": "# A\n" });
    ed.value = "# A\nbefore the rename\n";
    v.holdNext("move_document");
    const renaming = doc.rename("docs/b.md");
    await turn();
    ed.value = "# A\nbefore the rename\nduring it\n";
    const typed = doc.save();
    v.release("move_document");
    await renaming;
    await typed;
    await idle(V, "docs/b.md");
    expect(doc.path).toBe("docs/b.md");
    expect([...v.disk.keys()]).toEqual(["docs/b.md"]);
    expect(v.disk.get("docs/b.md")).toBe("# A\nbefore the rename\nduring it\n");
    expect(v.writes().every(([path]) => path === "docs/b.md")).toBe(true);
  });

  test("a refused rename leaves the document where it is, still saved there", async () => {
    const { v, ed, doc } = await opened({ "docs/a.md": "# A\n", "docs/b.md": "# B\n" });
    await expect(doc.rename("docs/b.md")).rejects.toThrow("destination already exists: docs/b.md");
    ed.value = "# A\nstill here\n";
    await doc.save();
    expect(v.disk.get("docs/a.md")).toBe("# A\nstill here\n");
    expect(v.disk.get("docs/b.md")).toBe("# B\n");
  });

  test("a new document refuses a path that holds one, naming it", async () => {
    const v = vault({ "docs/a.md": "# Mine, with work in it\n" });
    await expect(createDocument(docHost, V, "docs/a.md", "# a\n\n")).rejects.toThrow("a document already exists at docs/a.md");
    expect(v.disk.get("docs/a.md")).toBe("# Mine, with work in it\n");
    await createDocument(docHost, V, "docs/new.md", "# new\n\n");
    expect(v.disk.get("docs/new.md")).toBe("# new\n\n");
  });
});

describe("a save of a large document leaves the page its turns", () => {
  // A task posted now: it runs once the page gives the main thread back.
  const postTurn = (log: string[], name: string) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      log.push(name);
      channel.port1.close();
    };
    channel.port2.postMessage(null);
  };

  test("taking in the file's answer, merging it and sending the text each come in a task of their own", async () => {
    const base = lines("# A", "one", "two");
    const log: string[] = [];
    let disk = base;
    last = installFakeHost(async (cmd) => {
      log.push(cmd);
      postTurn(log, `turn after ${cmd}`);
      return cmd === "read_doc_source" ? disk : null;
    });
    const ed = editor();
    const doc = new OpenDocument(docHost, V, "docs/a.md", ed);
    ed.value = (await doc.load()) ?? "";
    // The load's own posted turn comes in whenever the loop gets to it; a timer may run first.
    await vi.waitFor(() => expect(log).toContain("turn after read_doc_source"));
    log.length = 0;
    disk = lines("# A, theirs", "one", "two");
    ed.value = lines("# A", "one", "two", "mine");
    const show = ed.show;
    ed.show = (text) => {
      log.push("merged");
      postTurn(log, "turn after merging");
      show(text);
    };
    expect(await doc.save()).toEqual({ kind: "merged" });
    expect(log).toEqual(["read_doc_source", "turn after read_doc_source", "merged", "turn after merging", "write_document"]);
  });
});
