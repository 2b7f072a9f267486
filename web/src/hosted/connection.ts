// The hosted connection the user types in the settings: the MCP endpoint and a personal access
// token for it, and the one repository token, used by vault clones and refreshes and by the
// agents' `git`. The tokens live in memory for the page's life only and are never stored; the
// endpoint is not a secret and is kept. What passes is the native side's decision: its error is
// shown as it comes.
import { useSyncExternalStore } from "react";

export interface HostedConnection {
  mcpEndpoint: string;
  mcpToken: string;
  gitToken: string;
}

const ENDPOINT_KEY = "quevra-desktop.mcp-endpoint";

function storedEndpoint(): string {
  try {
    return window.localStorage.getItem(ENDPOINT_KEY) ?? "";
  } catch {
    return "";
  }
}

let current: HostedConnection | null = null;
const subscribers = new Set<() => void>();

export function hostedConnection(): HostedConnection {
  current ??= { mcpEndpoint: storedEndpoint(), mcpToken: "", gitToken: "" };
  return current;
}

export function updateHostedConnection(change: Partial<HostedConnection>): void {
  current = { ...hostedConnection(), ...change };
  if (change.mcpEndpoint !== undefined) {
    try {
      window.localStorage.setItem(ENDPOINT_KEY, change.mcpEndpoint);
    } catch {
      // storage that cannot be written keeps the endpoint for this page only
    }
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
