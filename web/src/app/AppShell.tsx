// The full application: navigation beside the current view, and the application events that
// move between views. The documents view comes with the page; the others load when first shown.
import { Suspense, useEffect, useState } from "react";
import { setTrayLabels, subscribe } from "../bridge";
import { TEXTS, useTexts } from "../i18n/texts";
import { navigate, routeHash, type AppRoute } from "../routing/route";
import { useSettings } from "../settings/store";
import { Spinner } from "../ui/Spinner";
import { preloadable } from "../ui/preloadable";
import { DocsView } from "../views/docs/DocsView";
import { useMeetingHooks } from "../views/meetings/useMeetingHooks";
import { CloseNotice } from "./CloseNotice";
import { saveBeforeExit } from "./exitSaves";
import { openFromLocalMcp } from "./localMcpOpen";
import { MainPageServices } from "./MainPageServices";
import { useFirstPaintDone } from "./useFirstPaint";
import * as pendingSaves from "./pendingSaves";

const MeetingsView = preloadable(() => import("../views/meetings/MeetingsView").then((m) => m.MeetingsView));
const AgentsView = preloadable(() => import("../views/agents/AgentsView").then((m) => m.AgentsView));
const SettingsView = preloadable(() => import("../views/settings/SettingsView").then((m) => m.SettingsView));

const NAV: { view: AppRoute["view"]; label: "navDocs" | "navMeetings" | "navAgents" | "navSettings" }[] = [
  { view: "docs", label: "navDocs" },
  { view: "meetings", label: "navMeetings" },
  { view: "agents", label: "navAgents" },
  { view: "settings", label: "navSettings" },
];

function useTrayLabels(started: boolean): void {
  const { language } = useSettings().appearance;
  useEffect(() => {
    if (!started) return;
    // A failure is logged by the bridge and changes nothing.
    setTrayLabels(TEXTS[language].trayLabels).catch(() => {});
  }, [language, started]);
}

function useAppEvents(): void {
  useEffect(() => subscribe("local-mcp:open", (payload) => void openFromLocalMcp(payload)), []);
  useEffect(() => saveBeforeExit(), []);
}

/**
 * The route shown. Leaving a view or a document first saves what is unsaved; when that fails
 * the URL goes back, and the editor keeps the text with the error.
 */
function useGuardedRoute(route: AppRoute): { shown: AppRoute; refused: string | null } {
  const [shown, setShown] = useState(route);
  // Why the last way out was refused, said to the user; null once one goes through.
  const [refused, setRefused] = useState<string | null>(null);
  const wanted = routeHash(route);
  useEffect(() => {
    if (wanted === routeHash(shown)) return;
    let cancelled = false;
    pendingSaves.waitAll().then(
      () => {
        if (cancelled) return;
        setRefused(null);
        setShown(route);
      },
      (error: unknown) => {
        if (cancelled) return;
        setRefused(error instanceof pendingSaves.SavesFailed ? error.reasons.join(" ") : String(error));
        navigate(shown);
      },
    );
    return () => {
      cancelled = true;
    };
    // The hash decides; the route object is new on each render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wanted]);
  return { shown, refused };
}

export function AppShell({ route: asked }: { route: AppRoute }) {
  const texts = useTexts();
  const { language } = useSettings().appearance;
  const { shown: route, refused } = useGuardedRoute(asked);
  const started = useFirstPaintDone();
  useTrayLabels(started);
  useAppEvents();
  useMeetingHooks(started);
  useEffect(() => {
    document.documentElement.lang = language;
  }, [language]);
  return (
    <div className="shell">
      <nav className="nav" aria-label="Main">
        <div className="brand">{texts.appName}</div>
        {NAV.map((item) => (
          <button
            key={item.view}
            type="button"
            className="nav-item"
            aria-current={route.view === item.view ? "page" : undefined}
            data-nav={item.view}
            onClick={() => navigate(item.view === "docs" ? { view: "docs", path: null } : ({ view: item.view } as AppRoute))}
          >
            {texts[item.label]}
          </button>
        ))}
      </nav>
      <main className="view">
        <Suspense fallback={<p className="muted pad"><Spinner label={texts.loading} /></p>}>
          {route.view === "docs" && <DocsView path={route.path} />}
          {route.view === "meetings" && <MeetingsView />}
          {route.view === "agents" && <AgentsView />}
          {route.view === "settings" && <SettingsView />}
        </Suspense>
      </main>
      {refused && <p className="toast error" role="alert" data-testid="leave-refused">{refused}</p>}
      {started && <MainPageServices />}
      <CloseNotice />
    </div>
  );
}
