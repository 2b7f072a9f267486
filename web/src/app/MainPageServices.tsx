// What the full application starts once for the page: the application menu, the update checks
// and the deep links. Shows a note when a link arrives.
import { useEffect } from "react";
import { appInbox, startDeepLinks, useInbox, type LinkNotice } from "../deepLinks/inbox";
import { releaseMenu, setAppMenu } from "../platform/appMenu";
import { useTexts } from "../i18n/texts";
import { navigate } from "../routing/route";
import { appUpdater } from "../update/appUpdater";
import { installReloadKeys } from "./reload";
import { useSettingsTexts, type SettingsTexts } from "../views/settings/texts";

function useAppMenu(title: string, quit: string): void {
  useEffect(() => {
    let rids: number[] = [];
    let ended = false;
    setAppMenu(title, quit).then(
      (made) => {
        if (ended) return void releaseMenu(made);
        rids = made;
        // Tests and tools wait for this before they set a menu of their own.
        document.documentElement.dataset.appMenu = "set";
      },
      () => {}, // logged by the bridge
    );
    return () => {
      ended = true;
      void releaseMenu(rids);
    };
  }, [title, quit]);
}

function noticeText(t: SettingsTexts, notice: LinkNotice): string {
  if (notice.type === "pending") return t.linkReceived(`${t.kinds[notice.link.kind] ?? notice.link.kind} ${notice.link.id}`);
  if (notice.type === "not-understood") return t.linkNotUnderstood(notice.link);
  return notice.error ? t.signInError(notice.error) : t.signInLink;
}

function LinkNote() {
  const t = useSettingsTexts();
  const { notice } = useInbox();
  if (!notice) return null;
  return (
    <div className="toast" role="status" data-testid="link-notice" data-notice={notice.type}>
      <span>{noticeText(t, notice)}</span>
      {notice.type === "pending" && (
        <button
          type="button"
          onClick={() => {
            appInbox().dismissNotice();
            navigate({ view: "settings" });
          }}
        >
          {t.show}
        </button>
      )}
      <button type="button" aria-label={t.close} onClick={() => appInbox().dismissNotice()}>
        ×
      </button>
    </div>
  );
}

export function MainPageServices() {
  const t = useSettingsTexts();
  const { trayLabels } = useTexts();
  useAppMenu(t.windowMenu, trayLabels.quit);
  useEffect(() => installReloadKeys(), []);
  useEffect(() => {
    appUpdater.start();
    const stopLinks = startDeepLinks();
    // Pending links older than a day leave the list while the page stays open.
    const expiry = setInterval(() => appInbox().refresh(), 60_000);
    return () => {
      appUpdater.stop();
      stopLinks();
      clearInterval(expiry);
    };
  }, []);
  return <LinkNote />;
}
