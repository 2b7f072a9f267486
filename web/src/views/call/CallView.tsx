// A call window's page: which call it is. The call itself runs in the hosted workspace.
import { useTexts } from "../../i18n/texts";

export function CallView({ channelId, callId }: { channelId: string; callId: string | null }) {
  const texts = useTexts();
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
    </main>
  );
}
