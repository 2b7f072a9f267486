import { useState } from "react";
import { setLaunchAtLogin } from "../../platform/launchAtLogin";
import { useSettings } from "../../settings/store";
import { useSettingsTexts } from "./texts";

export function LaunchAtLoginCard() {
  const t = useSettingsTexts();
  const { launchAtLogin } = useSettings().scheduleRunner;
  const [error, setError] = useState<string | null>(null);
  return (
    <div className="card">
      <h2>{t.launchTitle}</h2>
      <label className="check">
        <input
          type="checkbox"
          data-testid="launch-at-login"
          checked={launchAtLogin}
          onChange={(e) => {
            setError(null);
            void setLaunchAtLogin(e.target.checked).then(setError);
          }}
        />
        <span>{t.launchAtLogin}</span>
      </label>
      {error && (
        <p className="error" role="alert">
          {t.launchFailed(error)}
        </p>
      )}
    </div>
  );
}
