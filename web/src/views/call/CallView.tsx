// A call window's page: which call it is. The call itself runs in the hosted workspace.
import { useEffect, useState } from "react";
import { destroyWindow, errorText } from "../../bridge";
import { useTexts } from "../../i18n/texts";
import { useSettingsTexts } from "../settings/texts";

export function CallView({ channelId, callId }: { channelId: string; callId: string | null }) {
  const texts = useTexts();
  const t = useSettingsTexts();
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    document.title = texts.callTitle;
  }, [texts.callTitle]);
  return (
    <main className="call" data-testid="call-view" data-channel={channelId} data-call={callId ?? ""}>
      <h1>{texts.callTitle}</h1>
      <dl>
        <dt>{texts.callChannel}</dt>
        <dd>{channelId}</dd>
        {callId && (
          <>
            <dt>{texts.callId}</dt>
            <dd>{callId}</dd>
          </>
        )}
      </dl>
      <p>{texts.callNeedsWorkspace}</p>
      <div className="row">
        <button type="button" data-testid="close-call" onClick={() => destroyWindow().catch((e: unknown) => setError(errorText(e)))}>
          {t.closeWindow}
        </button>
        {error && <span className="error" role="alert">{error}</span>}
      </div>
    </main>
  );
}
