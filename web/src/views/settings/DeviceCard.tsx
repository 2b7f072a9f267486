// The device's settings: launch at login, switched through the autostart plug-in, and the
// switches of meeting detection and of scheduled agent runs.
import { useState, type ReactNode } from "react";
import { setLaunchAtLogin } from "../../platform/launchAtLogin";
import { updateSetting, useSettings } from "../../settings/store";
import { useNoticeTexts } from "../../i18n/noticeTexts";
import { useSettingsTexts } from "./texts";

function Switch(props: { testId: string; checked: boolean; onChange: (on: boolean) => void; children: ReactNode; disabledBy?: string }) {
  return (
    <label className="check">
      <input type="checkbox" data-testid={props.testId} checked={props.checked} onChange={(e) => props.onChange(e.target.checked)}
        disabled={props.disabledBy !== undefined} aria-describedby={props.disabledBy} />
      <span>{props.children}</span>
    </label>
  );
}

export function DeviceCard() {
  const t = useSettingsTexts();
  const notices = useNoticeTexts();
  const { scheduleRunner, meetingDetect } = useSettings();
  const [error, setError] = useState<string | null>(null);
  return (
    <div className="card device">
      <h2>{t.launchTitle}</h2>
      <Switch
        testId="launch-at-login"
        checked={scheduleRunner.launchAtLogin}
        onChange={(on) => {
          setError(null);
          void setLaunchAtLogin(on).then(setError);
        }}
      >
        {t.launchAtLogin}
      </Switch>
      {error && (
        <p className="error" role="alert">
          {t.launchFailed(error)}
        </p>
      )}
      <Switch testId="prompt-on-detect" checked={meetingDetect.promptOnDetect} onChange={(on) => updateSetting("meetingDetect", { promptOnDetect: on })}>
        {t.promptOnDetect}
      </Switch>
      {/* Schedules come from the hosted workspace, which this build does not reach: the stored
          setting is kept as it is, and shown, but cannot be switched here. */}
      <Switch testId="auto-run" checked={scheduleRunner.autoRun} onChange={(on) => updateSetting("scheduleRunner", { autoRun: on })}
        disabledBy="schedules-off">
        {t.autoRun}
      </Switch>
      <Switch testId="catch-up" checked={scheduleRunner.catchUp} onChange={(on) => updateSetting("scheduleRunner", { catchUp: on })}
        disabledBy="schedules-off">
        {t.catchUp}
      </Switch>
      <p className="muted" id="schedules-off" data-testid="schedules-off">{notices.schedulesOff}</p>
    </div>
  );
}
