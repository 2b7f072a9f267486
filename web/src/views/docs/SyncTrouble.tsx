// What a vault's sync is up against, told beside the vault in a sentence: a remote that cannot be
// reached, one that does not answer yet, or one that git gave up on, with git's own text kept
// behind Details.
import { useEffect, useState } from "react";
import { useDocsTexts } from "../../i18n/docsTexts";
import { SYNC_INTERVAL_MS } from "../../vault/autoSync";
import { isAuthFailure, remoteTrouble } from "../../vault/syncProblems";
import { Details } from "./SyncNotices";

/** How long a sync runs before the page says that the remote has not answered. */
export const SLOW_SYNC_MS = 10_000;

export function SyncFailure({ detail }: { detail: string | null }) {
  const t = useDocsTexts();
  // A refused sign-in is told above the documents, with git's text.
  if (isAuthFailure(detail)) return <p className="error small" role="alert">{t.syncError}</p>;
  const trouble = remoteTrouble(detail);
  const sentence = trouble === "unreachable" ? t.remoteUnreachable : trouble === "timedOut" ? t.remoteTimedOut : t.syncFailed;
  return (
    <div className="sync-trouble small" role="alert" data-testid="sync-trouble" data-trouble={trouble ?? "other"}>
      <p className="error">{sentence}</p>
      <p className="muted">{t.syncRetries(SYNC_INTERVAL_MS / 1000)}</p>
      {detail && <Details text={detail} />}
    </div>
  );
}

/** Shown while a sync runs: nothing at first, and a sentence once it has waited a while. */
export function SyncWaiting() {
  const t = useDocsTexts();
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setSlow(true), SLOW_SYNC_MS);
    return () => clearTimeout(timer);
  }, []);
  if (!slow) return null;
  return <p className="muted small" role="status" data-testid="sync-waiting">{t.remoteNotAnswering}</p>;
}
