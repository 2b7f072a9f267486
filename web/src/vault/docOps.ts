// One open document and what the page does to its file, each step in the document's order
// (docQueue.ts). Before anything is written the file is read: when it no longer holds the text
// the editor last agreed with (someone else, a sync or `git` changed it), the user's changes and
// the file's are merged by lines; where they overlap nothing is written until the user chooses.
// A document the user deleted or renamed away is never written under its old path again.
import { nextTask } from "../ui/nextTask";
import { inOrder } from "./docQueue";
import { merge3, mergeKeepingMine, type Overlap } from "./merge";
import { takeReadAhead } from "./readAhead";

export interface DocHost {
  /** The file's text, or null when there is no such file. */
  read(vault: string, path: string): Promise<string | null>;
  write(vault: string, path: string, text: string): Promise<unknown>;
  move(vault: string, from: string, to: string): Promise<unknown>;
  remove(vault: string, path: string): Promise<unknown>;
}

export interface DocEditor {
  /** The editor's text now. */
  text(): string;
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

/** Writes a new document, refusing a path that already holds one. */
export function createDocument(host: DocHost, vault: string, path: string, text: string): Promise<void> {
  return inOrder(vault, [path], async () => {
    if ((await host.read(vault, path)) !== null) throw new DocExistsError(path);
    await host.write(vault, path, text);
  });
}

export class OpenDocument {
  #path: string;
  // The text the editor's content last agreed with on disk (read or written); null for no file.
  #base: string | null = null;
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

  /** True when the editor holds exactly what the file held when last read or written. */
  holds(text: string): boolean {
    return text === this.#base;
  }

  /** Reads the file for the editor (or takes the read made ahead): its text, or null when there is none. */
  load(): Promise<string | null> {
    const early = takeReadAhead(this.vault, this.#path);
    return this.#queued(async () => {
      const text = await (early ?? this.host.read(this.vault, this.#path));
      this.#base = text;
      return text;
    });
  }

  /** Writes the editor's text, merging first what changed in the file since. */
  save(): Promise<DocOutcome> {
    return this.#queued(() => this.#saveStep());
  }

  /** Reads the file again and brings what changed in it into the editor; writes nothing. */
  refresh(): Promise<DocOutcome> {
    return this.#queued(async () => {
      if (this.#left) return { kind: "left" };
      const theirs = await this.host.read(this.vault, this.#path);
      await nextTask();
      if (this.#left) return { kind: "left" };
      if (theirs === this.#base) return { kind: "saved" };
      return this.#takeIn(theirs, false);
    });
  }

  /**
   * Overlapping changes: the user's side replaces the file's where they overlap; the file's
   * changes elsewhere stay.
   */
  keepMine(theirs: string | null): Promise<DocOutcome> {
    return this.#queued(async () => {
      if (theirs !== null) this.editor.show(mergeKeepingMine(this.#base ?? "", this.editor.text(), theirs));
      this.#base = theirs;
      return this.#saveStep();
    });
  }

  /** Overlapping changes: the editor takes the file's text as it is now. */
  takeTheirs(): Promise<DocOutcome> {
    return this.#queued(async () => {
      if (this.#left) return { kind: "left" };
      const theirs = await this.host.read(this.vault, this.#path);
      this.#base = theirs;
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
      return this.#saveStep();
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

  async #saveStep(): Promise<DocOutcome> {
    if (this.#left) return { kind: "left" };
    const theirs = await this.host.read(this.vault, this.#path);
    // Taking in a large answer, merging and sending the text each cost the main thread a good
    // part of a frame: each gets a task of its own.
    await nextTask();
    if (this.#left) return { kind: "left" };
    if (theirs !== this.#base) return this.#takeIn(theirs, true);
    const mine = this.editor.text();
    if (mine !== theirs) {
      await nextTask();
      if (this.#left) return { kind: "left" };
      await this.host.write(this.vault, this.#path, mine);
      this.#base = mine;
    }
    return { kind: "saved" };
  }

  // The file changed since the editor last agreed with it: the user's changes and the file's are
  // merged into the editor, and written when asked to and the editor then holds more than the file.
  async #takeIn(theirs: string | null, write: boolean): Promise<DocOutcome> {
    const mine = this.editor.text();
    if (theirs === null) {
      if (mine === this.#base) return { kind: "missing" };
      return { kind: "overlap", theirs: null, overlaps: [] };
    }
    const merged = merge3(this.#base ?? "", mine, theirs);
    if (!merged.clean) return { kind: "overlap", theirs, overlaps: merged.overlaps };
    if (merged.text !== mine) this.editor.show(merged.text);
    this.#base = theirs;
    if (write && merged.text !== theirs) {
      await nextTask();
      if (this.#left) return { kind: "left" };
      await this.host.write(this.vault, this.#path, merged.text);
      this.#base = merged.text;
    }
    return { kind: "merged" };
  }
}
