import { useEffect, useState } from "react";
import { appVersion } from "../../bridge";
import { appUpdater, useUpdateState } from "../../update/appUpdater";
import type { Progress } from "../../update/updater";
import { useSettingsTexts } from "./texts";

function ProgressBar({ progress }: { progress: Progress }) {
  const { received, total } = progress;
  // Without a content length the bar runs without a value.
  return total ? <progress max={total} value={Math.min(received, total)} /> : <progress />;
}

export function UpdateCard() {
  const t = useSettingsTexts();
  const state = useUpdateState();
  const [version, setVersion] = useState("");
  useEffect(() => {
    appVersion().then(setVersion, () => {});
  }, []);
  return (
    <div className="card update" data-testid="update" data-phase={state.phase}>
      <h2>{t.updateTitle}</h2>
      {version && <p className="muted version">{t.currentVersion(version)}</p>}
      {state.phase === "checking" && <p className="spinner">{t.checking}</p>}
      {state.phase === "idle" && (
        <>
          {state.error ? (
            <p className="error" role="alert">{t.checkFailed(state.error)}</p>
          ) : (
            <p>{t.upToDate}</p>
          )}
          <button type="button" onClick={() => void appUpdater.check()}>
            {t.checkNow}
          </button>
        </>
      )}
      {state.phase !== "idle" && state.phase !== "checking" && (
        <>
          <p>
            <strong>{t.offered(state.offer.version)}</strong>
          </p>
          {state.offer.notes && <pre className="notes">{state.offer.notes}</pre>}
        </>
      )}
      {state.phase === "offered" && (
        <>
          {state.error && <p className="error" role="alert">{t.installFailed(state.error)}</p>}
          <div className="row">
            <button type="button" className="primary" onClick={() => void appUpdater.install()}>
              {t.install}
            </button>
            <button type="button" onClick={() => appUpdater.dismiss()}>
              {t.later}
            </button>
          </div>
        </>
      )}
      {state.phase === "saving" && <p className="spinner">{t.saving}</p>}
      {state.phase === "installing" && (
        <>
          <p>{t.downloading}</p>
          <ProgressBar progress={state.progress} />
        </>
      )}
      {state.phase === "restarting" && <p className="spinner">{t.restarting}</p>}
    </div>
  );
}
