// Where the meeting prompt offers to record: the vaults, and the folders of the vault chosen.
// Only the latest choice of vault is shown, whatever order the listings answer in; a vault whose
// folders cannot be listed still offers its `docs` folder, so there is always something to pick.
import { preferredVault } from "../meetings/projects";

export interface TargetChoice {
  vaults: string[];
  vault: string | null;
  folders: string[];
  folder: string | null;
}

export interface TargetSources {
  listVaults(): Promise<string[]>;
  listFolders(vault: string): Promise<string[]>;
  /** The last meeting target, when there is one. */
  last(): { vault: string; folder: string } | null;
  /** The vault the user works in, when known. */
  current(): string | null;
}

export const NO_CHOICE: TargetChoice = { vaults: [], vault: null, folders: [], folder: null };

export class TargetChooser {
  private choice: TargetChoice = NO_CHOICE;
  private asked = 0;

  constructor(
    private readonly sources: TargetSources,
    private readonly onChange: (choice: TargetChoice) => void,
  ) {}

  /** Lists the vaults and offers the last target, else the vault the user works in, else the first. */
  async start(): Promise<void> {
    let vaults: string[];
    try {
      vaults = await this.sources.listVaults();
    } catch {
      return; // logged by the bridge
    }
    const last = this.sources.last();
    const vault = preferredVault(vaults, last?.vault, this.sources.current());
    this.set({ vaults });
    // A vault the user picked meanwhile stays picked.
    if (vault !== null && this.choice.vault === null) await this.chooseVault(vault, vault === last?.vault ? last.folder : null);
  }

  async chooseVault(vault: string, folder: string | null = null): Promise<void> {
    const ask = ++this.asked;
    this.set({ vault, folders: [], folder: null });
    let folders: string[];
    try {
      folders = await this.sources.listFolders(vault);
    } catch {
      folders = ["docs"];
    }
    if (ask !== this.asked) return;
    this.set({ folders, folder: folder !== null && folders.includes(folder) ? folder : (folders[0] ?? null) });
  }

  chooseFolder(folder: string): void {
    if (this.choice.folders.includes(folder)) this.set({ folder });
  }

  private set(change: Partial<TargetChoice>): void {
    this.choice = { ...this.choice, ...change };
    this.onChange(this.choice);
  }
}
