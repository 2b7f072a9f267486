import { useState } from "react";
import { errorText } from "../../bridge";
import { callWindows } from "../../calls/appCallWindows";
import { appInbox, useInbox } from "../../deepLinks/inbox";
import type { PendingLink } from "../../deepLinks/pending";
import { isUuid } from "../../routing/route";
import { useSettingsTexts } from "./texts";

// A call link names the call; its channel comes from the hosted workspace, so here the user
// gives it.
function OpenCall({ callId }: { callId: string }) {
  const t = useSettingsTexts();
  const [channel, setChannel] = useState("");
  const [error, setError] = useState<string | null>(null);
  const open = () => {
    setError(null);
    try {
      callWindows.openSharedCall(channel.trim(), callId).catch((e: unknown) => setError(errorText(e)));
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="row">
      <input aria-label={t.channelId} placeholder={t.channelId} value={channel} onChange={(e) => setChannel(e.target.value)} />
      <button type="button" disabled={!isUuid(channel.trim())} onClick={open}>
        {t.openCall}
      </button>
      {error && <span className="error" role="alert">{error}</span>}
    </div>
  );
}

function Entry({ link }: { link: PendingLink }) {
  const t = useSettingsTexts();
  return (
    <li data-pending-link={link.target}>
      <div className="row">
        <strong>{t.kinds[link.kind] ?? link.kind}</strong>
        <code>{link.target}</code>
        <span className="muted">{new Date(link.receivedMs).toLocaleString()}</span>
        <span className="badge">{t.pendingLink}</span>
        <button type="button" onClick={() => appInbox().remove(link.target)}>
          {t.remove}
        </button>
      </div>
      {link.kind === "call" && <OpenCall callId={link.id} />}
    </li>
  );
}

export function PendingLinksCard() {
  const t = useSettingsTexts();
  const { pending } = useInbox();
  return (
    <div className="card" data-testid="pending-links">
      <h2>{t.linksTitle}</h2>
      <p className="muted">{t.linksHint}</p>
      {pending.length === 0 ? (
        <p>{t.noLinks}</p>
      ) : (
        <ul className="pending">
          {pending.map((link) => (
            <Entry key={link.target} link={link} />
          ))}
        </ul>
      )}
    </div>
  );
}
