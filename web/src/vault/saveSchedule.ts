// When an edited document is saved on its own: a second after the last keystroke, and at the
// latest a few seconds after the first unsaved one, so that steady typing reaches the disk too.
// Never while an input method is still composing: the save waits for the composition to end.
// A keystroke costs one timer's reset, nothing more.

export const IDLE_SAVE_MS = 1000;
export const LONGEST_WAIT_MS = 5000;
// How soon a save held back by a composition looks again.
const COMPOSING_RETRY_MS = 250;

export interface SaveScheduleHooks {
  save(): void;
  /** True while an input method composes text that is not final yet. */
  composing(): boolean;
}

export class SaveSchedule {
  #idle: ReturnType<typeof setTimeout> | null = null;
  #longest: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly hooks: SaveScheduleHooks,
    private readonly idleMs = IDLE_SAVE_MS,
    private readonly longestMs = LONGEST_WAIT_MS,
  ) {}

  /** An edit not yet saved: the idle wait starts again; the longest one runs from the first. */
  edited(): void {
    if (this.#idle !== null) clearTimeout(this.#idle);
    this.#idle = setTimeout(() => this.#due(), this.idleMs);
    this.#longest ??= setTimeout(() => this.#due(), this.longestMs);
  }

  /** An edit is still unsaved, and nothing is waiting to save it: waits as after a keystroke. */
  ensure(): void {
    if (this.#idle === null) this.edited();
  }

  /** True while a save is waiting to run. */
  get pending(): boolean {
    return this.#idle !== null;
  }

  /** The save ran or is no longer wanted. */
  clear(): void {
    if (this.#idle !== null) clearTimeout(this.#idle);
    if (this.#longest !== null) clearTimeout(this.#longest);
    this.#idle = null;
    this.#longest = null;
  }

  #due(): void {
    if (this.hooks.composing()) {
      this.clear();
      this.#idle = setTimeout(() => this.#due(), COMPOSING_RETRY_MS);
      return;
    }
    this.clear();
    this.hooks.save();
  }
}
