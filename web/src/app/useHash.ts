import { useSyncExternalStore } from "react";

function subscribe(fn: () => void): () => void {
  window.addEventListener("hashchange", fn);
  return () => window.removeEventListener("hashchange", fn);
}

/** The URL's hash, renewed on every change. */
export function useHash(): string {
  return useSyncExternalStore(subscribe, () => window.location.hash);
}
