// The full application: navigation beside the current view.
import { useEffect } from "react";
import { setTrayLabels } from "../bridge";
import { TEXTS, useTexts } from "../i18n/texts";
import { navigate, type AppRoute } from "../routing/route";
import { useSettings } from "../settings/store";
import { AgentsView } from "../views/agents/AgentsView";
import { DocsView } from "../views/docs/DocsView";
import { MeetingsView } from "../views/meetings/MeetingsView";
import { useMeetingHooks } from "../views/meetings/useMeetingHooks";
import { SettingsView } from "../views/settings/SettingsView";

const NAV: { view: AppRoute["view"]; label: "navDocs" | "navMeetings" | "navAgents" | "navSettings" }[] = [
  { view: "docs", label: "navDocs" },
  { view: "meetings", label: "navMeetings" },
  { view: "agents", label: "navAgents" },
  { view: "settings", label: "navSettings" },
];

function useTrayLabels(): void {
  const { language } = useSettings().appearance;
  useEffect(() => {
    // A failure is logged by the bridge and changes nothing.
    setTrayLabels(TEXTS[language].trayLabels).catch(() => {});
  }, [language]);
}

export function AppShell({ route }: { route: AppRoute }) {
  const texts = useTexts();
  const { language } = useSettings().appearance;
  useTrayLabels();
  useMeetingHooks();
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
        {route.view === "docs" && <DocsView path={route.path} />}
        {route.view === "meetings" && <MeetingsView />}
        {route.view === "agents" && <AgentsView />}
        {route.view === "settings" && <SettingsView />}
      </main>
    </div>
  );
}
