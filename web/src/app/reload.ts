// Reloading the page, as Ctrl+R, F5 and a notice's "Reload" do: what is unsaved is written
// first, and a save that fails keeps the page (and the text) as it is; then the page's agent
// sessions are stopped, since the new page could never reach them.
import { endAll } from "./pageEnd";
import * as pendingSaves from "./pendingSaves";

export async function reloadPage(): Promise<void> {
  await pendingSaves.waitAll();
  await endAll();
  window.location.reload();
}

/** Ctrl+R and F5 reload the page; a failure to save first is logged and the page stays. */
export function installReloadKeys(): () => void {
  const onKey = (e: KeyboardEvent) => {
    const reload = e.key === "F5" || ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "r");
    if (!reload || e.repeat) return;
    e.preventDefault();
    reloadPage().catch((error: unknown) => console.error(`reload: ${error instanceof Error ? error.message : String(error)}`));
  };
  window.addEventListener("keydown", onKey, true);
  return () => window.removeEventListener("keydown", onKey, true);
}
