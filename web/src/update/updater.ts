// Self-update: a check at page start and every hour while nothing is offered, downloaded or
// installed; the offer of a newer version; and installing it once every pending save is on disk,
// with progress from the download, then a restart.
import type { DownloadEvent, UpdateOffer } from "../bridge/plugins";

export const CHECK_INTERVAL_MS = 60 * 60 * 1000;

export interface Progress {
  /** Bytes received so far: the sum of the chunk lengths. */
  received: number;
  /** The start event's content length; null while unknown. */
  total: number | null;
}

export type UpdateState =
  | { phase: "idle"; error: string | null }
  | { phase: "checking" }
  | { phase: "offered"; offer: UpdateOffer; error: string | null }
  | { phase: "saving"; offer: UpdateOffer }
  | { phase: "installing"; offer: UpdateOffer; progress: Progress }
  | { phase: "restarting"; offer: UpdateOffer };

export interface UpdaterHooks {
  check(): Promise<UpdateOffer | null>;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<unknown>;
  restart(): Promise<unknown>;
  /** Settles once every pending save has finished; rejects when one failed. */
  waitForSaves(): Promise<void>;
}

const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export class Updater {
  private state: UpdateState = { phase: "idle", error: null };
  private readonly dismissed = new Set<string>();
  private readonly listeners = new Set<(s: UpdateState) => void>();
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly hooks: UpdaterHooks) {}

  current(): UpdateState {
    return this.state;
  }

  subscribe(listener: (s: UpdateState) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Checks now and then every hour. */
  start(): void {
    if (this.timer !== null) return;
    this.timer = setInterval(() => void this.check(), CHECK_INTERVAL_MS);
    void this.check();
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  /** A check runs only while nothing is offered, downloaded or installed. */
  async check(): Promise<void> {
    if (this.state.phase !== "idle") return;
    this.set({ phase: "checking" });
    try {
      const offer = await this.hooks.check();
      if (offer && !this.dismissed.has(offer.version)) this.set({ phase: "offered", offer, error: null });
      else this.set({ phase: "idle", error: null });
    } catch (e) {
      console.error(`update check: ${message(e)}`);
      this.set({ phase: "idle", error: message(e) });
    }
  }

  /** The offered version is not offered again in this page's life. */
  dismiss(): void {
    if (this.state.phase !== "offered") return;
    this.dismissed.add(this.state.offer.version);
    this.set({ phase: "idle", error: null });
  }

  async install(): Promise<void> {
    if (this.state.phase !== "offered") return;
    const { offer } = this.state;
    this.set({ phase: "saving", offer });
    try {
      await this.hooks.waitForSaves();
      const progress: Progress = { received: 0, total: null };
      this.set({ phase: "installing", offer, progress });
      await this.hooks.downloadAndInstall((event) => this.onDownload(offer, event));
      this.set({ phase: "restarting", offer });
      await this.hooks.restart();
    } catch (e) {
      console.error(`update install: ${message(e)}`);
      this.set({ phase: "offered", offer, error: message(e) });
    }
  }

  private onDownload(offer: UpdateOffer, event: DownloadEvent): void {
    if (this.state.phase !== "installing") return;
    const { received, total } = this.state.progress;
    if (event.event === "Started") {
      const length = event.data.contentLength;
      this.set({ phase: "installing", offer, progress: { received, total: typeof length === "number" ? length : null } });
    } else if (event.event === "Progress") {
      this.set({ phase: "installing", offer, progress: { received: received + event.data.chunkLength, total } });
    }
  }

  private set(state: UpdateState): void {
    this.state = state;
    for (const listener of this.listeners) listener(state);
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** One message of the download channel, or null for one that does not fit. */
export function parseDownloadEvent(raw: unknown): DownloadEvent | null {
  if (!isObject(raw)) return null;
  const data = isObject(raw.data) ? raw.data : {};
  if (raw.event === "Started") {
    const length = data.contentLength;
    return { event: "Started", data: { contentLength: typeof length === "number" ? length : null } };
  }
  if (raw.event === "Progress" && typeof data.chunkLength === "number") {
    return { event: "Progress", data: { chunkLength: data.chunkLength } };
  }
  if (raw.event === "Finished") return { event: "Finished" };
  return null;
}

/** The check's answer: null, or an offer with at least its version. */
export function parseOffer(raw: unknown): UpdateOffer | null {
  if (raw === null || raw === undefined) return null;
  if (!isObject(raw) || typeof raw.version !== "string" || raw.version === "") {
    throw new Error(`the updater answered an update without a version: ${JSON.stringify(raw)}`);
  }
  const text = (v: unknown) => (typeof v === "string" ? v : null);
  return {
    version: raw.version,
    currentVersion: text(raw.currentVersion) ?? "",
    notes: text(raw.notes),
    pubDate: text(raw.pubDate),
  };
}
