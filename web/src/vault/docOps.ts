// One open document and what the page does to its file, each step in the document's order
// (docQueue.ts). Before anything is written the file is read: when it no longer holds the text
// the editor last agreed with (someone else, a sync or `git` changed it), the user's changes and
// the file's are merged by lines; where they overlap nothing is written until the user chooses.
// A document the user deleted or renamed away is never written under its old path again.
//
// Every write goes through one step (#saveStep), which holds the rule of what may be written: an
// editor that never showed the file has nothing to save; the document is written only into the
// vault it was read from, at its own path; a path whose file is absent is written only after the
// user typed into it or chose to keep their text. Each write carries the hash of the text last
// read, so a change that lands between the read and the write fails it, and is read and merged.
import { nextTask } from "../ui/nextTask";
import { sha256Hex } from "./digest";
import { inOrder } from "./docQueue";
import { merge3, mergeKeepingMine, type Overlap } from "./merge";
import { takeReadAhead } from "./readAhead";

/**
 * What a write expects at its path: the lowercase hex SHA-256 of the bytes there, or null for no
 * file there at all.
 */
export type Expected = string | null;

export interface DocHost {
  /** The file's text, or null when there is no such file. */
  read(vault: string, path: string): Promise<string | null>;
  /** Writes only while the file is as expected; else rejects with `changedOnDiskText(path)`. */
  write(vault: string, path: string, text: string, expected: Expected): Promise<unknown>;
  move(vault: string, from: string, to: string): Promise<unknown>;
  remove(vault: string, path: string): Promise<unknown>;
}

export interface DocEditor {
  /** The editor's text now, or null while it shows no file's text (never shown, or gone). */
  text(): string | null;
  /** Puts text from disk into the editor as a change of its own: neither an edit nor a save. */
  show(text: string): void;
}

export type DocOutcome =
  /** The file holds what the editor held when the step ran (the editor may have changed since). */
  | { kind: "saved" }
  /** The file's changes came into the editor; with unsaved edits on top, those were written too. */
  | { kind: "merged" }
  /** The file's changes and the user's overlap (or the file was deleted): nothing was written. */
  | { kind: "overlap"; theirs: string | null; overlaps: Overlap[] }
  /** The file is gone and the editor has nothing of its own to keep. */
  | { kind: "missing" }
  /** The user deleted the document: nothing was done. */
  | { kind: "left" };

export class DocExistsError extends Error {
  constructor(readonly path: string) {
    super(`a document already exists at ${path}`);
  }
}

/** The native side's refusal of a write whose file is no longer as expected. */
export const changedOnDiskText = (path: string): string => `document changed on disk: ${path}`;

const isChangedOnDisk = (error: unknown, path: string): boolean =>
  (error instanceof Error ? error.message : String(error)) === changedOnDiskText(path);

// A file that keeps changing between each read and write (an agent writing in a tight loop) gets
// this many reads and merges before the save gives up and says so.
const CHANGED_TRIES = 5;

/** Writes a new document, refusing a path that already holds one. */
export function createDocument(host: DocHost, vault: string, path: string, text: string): Promise<void> {
  return inOrder(vault, [path], async () => {
    if ((await host.read(vault, path)) !== null) throw new DocExistsError(path);
    try {
      await host.write(vault, path, text, null);
    } catch (error) {
      if (isChangedOnDisk(error, path)) throw new DocExistsError(path);
      throw error;
    }
  });
}

export class OpenDocument {
  #path: string;
  // The text the editor's content last agreed with on disk (read or written); null for no file.
  #base: string | null = null;
  // The hash of #base, made once per base when a write first needs it.
  #baseHash: { of: string | null; hash: Promise<Expected> } | null = null;
  // The user typed since the editor last took the file's text.
  #typed = false;
  #left = false;

  constructor(
    private readonly host: DocHost,
    readonly vault: string,
    path: string,
    private readonly editor: DocEditor,
  ) {
    this.#path = path;
  }

  get path(): string {
    return this.#path;
  }

  /** True when the editor has nothing the file lacks: it holds what the file held when last read or written, or shows nothing. */
  holds(text: string | null): boolean {
    return text === null || text === this.#base;
  }

  /** The user typed into the editor: cheap, called on every keystroke. */
  edited(): void {
    this.#typed = true;
  }

  /** Reads the file for the editor (or takes the read made ahead): its text, or null when there is none. */
  load(): Promise<string | null> {
    const early = takeReadAhead(this.vault, this.#path);
    return this.#queued(async () => {
      const text = await (early ?? this.host.read(this.vault, this.#path));
      this.#setBase(text);
      return text;
    });
  }

  /** Writes the editor's text, merging first what changed in the file since. */
  save(): Promise<DocOutcome> {
    return this.#queued(() => this.#saveStep(false));
  }

  /** Reads the file again and brings what changed in it into the editor; writes nothing. */
  refresh(): Promise<DocOutcome> {
    return this.#queued(async () => {
      if (this.#left) return { kind: "left" };
      const theirs = await this.host.read(this.vault, this.#path);
      await nextTask();
      if (this.#left) return { kind: "left" };
      if (theirs === this.#base) return { kind: "saved" };
      const mine = this.editor.text();
      if (mine === null) return { kind: "left" };
      return this.#takeIn(theirs, mine, false);
    });
  }

  /**
   * Overlapping changes: the user's side replaces the file's where they overlap; the file's
   * changes elsewhere stay.
   */
  keepMine(theirs: string | null): Promise<DocOutcome> {
    return this.#queued(async () => {
      const mine = this.editor.text();
      if (theirs !== null && mine !== null) this.editor.show(mergeKeepingMine(this.#base ?? "", mine, theirs));
      this.#base = theirs;
      return this.#saveStep(true);
    });
  }

  /** Overlapping changes: the editor takes the file's text as it is now. */
  takeTheirs(): Promise<DocOutcome> {
    return this.#queued(async () => {
      if (this.#left) return { kind: "left" };
      const theirs = await this.host.read(this.vault, this.#path);
      this.#setBase(theirs);
      if (theirs === null) return { kind: "missing" };
      this.editor.show(theirs);
      return { kind: "saved" };
    });
  }

  /** Moves the file once earlier steps are done, and writes what the editor holds at the new path. */
  rename(to: string): Promise<DocOutcome> {
    const from = this.#path;
    return inOrder(this.vault, [from, to], async () => {
      if (this.#left) return { kind: "left" };
      await this.host.move(this.vault, from, to);
      this.#path = to;
      return this.#saveStep(false);
    });
  }

  /**
   * Deletes the file once the steps already under way are done; nothing asked after this writes
   * it. A delete that fails gives the document back.
   */
  remove(): Promise<void> {
    this.#left = true;
    return this.#queued(async () => {
      try {
        await this.host.remove(this.vault, this.#path);
      } catch (error) {
        this.#left = false;
        throw error;
      }
    });
  }

  // The queue is the path's as it is when the step is asked for; a rename in between holds both
  // paths, so the step still comes after it and then works on the new path.
  #queued<T>(step: () => Promise<T>): Promise<T> {
    return inOrder(this.vault, [this.#path], step);
  }

  // The file's text as read from disk: the user's typing from here on is typing into it.
  #setBase(text: string | null): void {
    this.#base = text;
    this.#typed = false;
  }

  #expected(): Promise<Expected> {
    const base = this.#base;
    if (this.#baseHash?.of !== base) {
      this.#baseHash = { of: base, hash: base === null ? Promise.resolve(null) : sha256Hex(base) };
    }
    return this.#baseHash!.hash;
  }

  // The one step that writes. `create`: the user chose to keep their text over a deleted file.
  async #saveStep(create: boolean): Promise<DocOutcome> {
    for (let tries = 1; ; tries += 1) {
      try {
        return await this.#saveOnce(create);
      } catch (error) {
        // The file changed between the read and the write: read it again and merge.
        if (!isChangedOnDisk(error, this.#path) || tries >= CHANGED_TRIES) throw error;
      }
    }
  }

  async #saveOnce(create: boolean): Promise<DocOutcome> {
    // The editor never showed the file (its read failed, or the view went first): it has nothing
    // to save, and the file is not even read.
    if (this.#left || this.editor.text() === null) return { kind: "left" };
    const theirs = await this.host.read(this.vault, this.#path);
    // Taking in a large answer, merging and sending the text each cost the main thread a good
    // part of a frame: each gets a task of its own.
    await nextTask();
    if (this.#left) return { kind: "left" };
    const mine = this.editor.text();
    if (mine === null) return { kind: "left" };
    if (theirs !== this.#base) return this.#takeIn(theirs, mine, true);
    // No file, and nothing the user wrote or chose for this path: nothing is made.
    if (theirs === null && !create && !this.#typed) return { kind: "missing" };
    if (mine !== theirs && !(await this.#write(mine))) return { kind: "left" };
    return { kind: "saved" };
  }

  // Writes the text over the file as it was last read, in a task of its own; false when the
  // user deleted the document meanwhile and nothing was written.
  async #write(text: string): Promise<boolean> {
    const expected = await this.#expected();
    await nextTask();
    if (this.#left) return false;
    await this.host.write(this.vault, this.#path, text, expected);
    this.#setBase(text);
    return true;
  }

  // The file changed since the editor last agreed with it: the user's changes and the file's are
  // merged into the editor, and written when asked to and the editor then holds more than the file.
  async #takeIn(theirs: string | null, mine: string, write: boolean): Promise<DocOutcome> {
    if (theirs === null) {
      if (mine === this.#base) return { kind: "missing" };
      return { kind: "overlap", theirs: null, overlaps: [] };
    }
    const merged = merge3(this.#base ?? "", mine, theirs);
    if (!merged.clean) return { kind: "overlap", theirs, overlaps: merged.overlaps };
    if (merged.text !== mine) this.editor.show(merged.text);
    this.#base = theirs;
    if (write && merged.text !== theirs && !(await this.#write(merged.text))) return { kind: "left" };
    return { kind: "merged" };
  }
}
