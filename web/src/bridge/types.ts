// Records the native side answers with, keys as they arrive on the wire.

export interface LocalVault {
  name: string;
  path: string;
  branch: string;
  remoteUrl: string | null;
  isDirty: boolean;
}

export interface SyncOutcome {
  status: "synced" | "conflict";
  pulled: boolean;
  message: string | null;
}

export interface DocEntry {
  path: string;
  body: string | null;
  updatedMs: number;
}

export interface DocCommitEntry {
  sha: string;
  message: string;
  authorName: string;
  authorDate: string;
}

export interface JsRuntimeInfo {
  found: boolean;
  kind: "node" | "bun" | null;
  path: string | null;
}

export interface ClaudeCliInfo {
  found: boolean;
  path: string | null;
  version: string | null;
}

export interface MeetingPayload {
  sessionId: number;
  appName: string;
  bundleId: string;
  kind: "app" | "browser";
}

export interface SystemAudioSession {
  sampleRate: number;
}

export interface TrayLabels {
  open: string;
  meetings: string;
  quit: string;
}

/** The payload of "local-mcp:open". */
export interface LocalMcpOpen {
  vault: string;
  path: string | null;
}

/** The payload of "meeting-prompt:accepted". */
export interface MeetingTargetPayload {
  workspaceId: string;
  projectId: string;
}
