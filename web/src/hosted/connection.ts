// The hosted connection the user types in the settings: the MCP endpoint and a personal access
// token for it, and the one repository token, used by vault clones and refreshes and by the
// agents' `git`. The tokens are kept until the app quits, across reloads of the page, in the
// page's session storage, which the web engine holds in memory only and which ends with the app;
// they never reach a file. The endpoint is not a secret and is kept. What passes is the native
// side's decision: its error is shown as it comes.
import { useSyncExternalStore } from "react";

export interface HostedConnection {
  mcpEndpoint: string;
  mcpToken: string;
  gitToken: string;
}

const ENDPOINT_KEY = "quevra-desktop.mcp-endpoint";
const TOKENS_KEY = "quevra-desktop.hosted-tokens";

function read(storage: () => Storage, key: string): string | null {
  try {
    return storage().getItem(key);
  } catch {
    return null;
  }
}

// Storage that cannot be written keeps the value for this page only.
function write(storage: () => Storage, key: string, value: string): void {
  try {
    storage().setItem(key, value);
  } catch {
    // kept in memory
  }
}

function storedTokens(): { mcpToken: string; gitToken: string } {
  try {
    const value: unknown = JSON.parse(read(() => window.sessionStorage, TOKENS_KEY) ?? "null");
    const o = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
    return {
      mcpToken: typeof o.mcpToken === "string" ? o.mcpToken : "",
      gitToken: typeof o.gitToken === "string" ? o.gitToken : "",
    };
  } catch {
    return { mcpToken: "", gitToken: "" };
  }
}

let current: HostedConnection | null = null;
const subscribers = new Set<() => void>();

export function hostedConnection(): HostedConnection {
  current ??= { mcpEndpoint: read(() => window.localStorage, ENDPOINT_KEY) ?? "", ...storedTokens() };
  return current;
}

export function updateHostedConnection(change: Partial<HostedConnection>): void {
  current = { ...hostedConnection(), ...change };
  if (change.mcpEndpoint !== undefined) write(() => window.localStorage, ENDPOINT_KEY, change.mcpEndpoint);
  if (change.mcpToken !== undefined || change.gitToken !== undefined) {
    write(() => window.sessionStorage, TOKENS_KEY, JSON.stringify({ mcpToken: current.mcpToken, gitToken: current.gitToken }));
  }
  for (const fn of subscribers) fn();
}

function subscribe(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useHostedConnection(): HostedConnection {
  return useSyncExternalStore(subscribe, hostedConnection);
}

/** The repository token for a start: null when none was typed. */
export const gitTokenOrNull = (c: HostedConnection): string | null => (c.gitToken.trim() === "" ? null : c.gitToken.trim());
