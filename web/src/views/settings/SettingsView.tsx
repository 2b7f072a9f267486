// The settings screen. Each card is one concern; cards of other modules go in their own files
// here and are listed below.
import { useTexts } from "../../i18n/texts";
import { updateSetting, useSettings, type Language } from "../../settings/store";
import { DeviceCard } from "./DeviceCard";
import { PendingLinksCard } from "./PendingLinksCard";
import { UpdateCard } from "./UpdateCard";
import { ClaudeCard } from "./ClaudeCard";

function LanguageCard() {
  const texts = useTexts();
  const { language } = useSettings().appearance;
  return (
    <div className="card">
      <label className="field">
        <span>{texts.language}</span>
        <select
          data-testid="language"
          value={language}
          onChange={(e) => updateSetting("appearance", { language: e.target.value as Language })}
        >
          <option value="en">English</option>
          <option value="ja">日本語</option>
        </select>
      </label>
    </div>
  );
}

export function SettingsView() {
  const texts = useTexts();
  return (
    <section className="settings" data-view="settings">
      <h1>{texts.settingsTitle}</h1>
      <LanguageCard />
      <DeviceCard />
      <UpdateCard />
      <PendingLinksCard />
      <ClaudeCard />
    </section>
  );
}
