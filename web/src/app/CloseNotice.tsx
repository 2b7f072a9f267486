// On a desktop without tray icons the first close of the main window waits for this page: it says,
// in the window itself, how to come back to the app and how to quit, then hides the window or
// quits as the user chooses. Later closes hide at once, without asking the page.
import { useEffect, useState } from "react";
import { claimCloseNotice, exitApp, hideWindow, subscribe } from "../bridge";
import { useTexts } from "../i18n/texts";

export function CloseNotice() {
  const texts = useTexts();
  const [open, setOpen] = useState(false);
  useEffect(
    () =>
      subscribe(
        "main-window:close-without-tray",
        () => {
          // A claim that comes too late finds the window already hidden, with the desktop told.
          claimCloseNotice().then(
            (kept) => kept && setOpen(true),
            () => {}, // logged by the bridge
          );
        },
        // Tests and tools wait for this before they close the window.
        () => (document.documentElement.dataset.closeNotice = "listening"),
      ),
    [],
  );
  useEffect(() => {
    if (!open) return;
    // A further close hides the window without the page: the notice has been read by then.
    const closeWhenHidden = () => document.visibilityState === "hidden" && setOpen(false);
    document.addEventListener("visibilitychange", closeWhenHidden);
    return () => document.removeEventListener("visibilitychange", closeWhenHidden);
  }, [open]);
  if (!open) return null;
  const hide = () => {
    setOpen(false);
    hideWindow("main").catch(() => {}); // a refusal is logged by the bridge
  };
  return (
    <div className="overlay">
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby="close-notice-title" data-testid="close-notice">
        <h2 id="close-notice-title">{texts.keepsRunningTitle}</h2>
        <p>{texts.keepsRunning}</p>
        <div className="row end">
          <button type="button" onClick={() => exitApp(0).catch(() => {})}>
            {texts.trayLabels.quit}
          </button>
          <button type="button" className="primary" autoFocus onClick={hide}>
            {texts.hideWindow}
          </button>
        </div>
      </div>
    </div>
  );
}
