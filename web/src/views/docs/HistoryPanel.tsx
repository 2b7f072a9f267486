// A document's commits, and its text at the one chosen.
import { useEffect, useState } from "react";
import { docHistory, errorText, readDocAtRef, type DocCommitEntry } from "../../bridge";
import { useDocsTexts } from "../../i18n/docsTexts";
import { Spinner } from "../../ui/Spinner";

export function HistoryPanel({ vault, path, onClose }: { vault: string; path: string; onClose(): void }) {
  const t = useDocsTexts();
  const [commits, setCommits] = useState<DocCommitEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<{ sha: string; text: string | null } | null>(null);
  useEffect(() => {
    docHistory(vault, path).then(setCommits, (e) => setError(errorText(e)));
  }, [vault, path]);
  const choose = (sha: string) =>
    readDocAtRef(vault, path, sha).then((text) => setChosen({ sha, text }), (e) => setError(errorText(e)));
  return (
    <aside className="history" data-testid="history-panel">
      <div className="row">
        <h2 className="grow">{t.history}</h2>
        <button type="button" onClick={onClose} aria-label={t.closeHistory}>×</button>
      </div>
      {error && <p className="error" role="alert">{error}</p>}
      {!commits && !error && <Spinner label="…" />}
      {commits?.length === 0 && <p className="muted">{t.noHistory}</p>}
      <ol className="commits">
        {commits?.map((c) => (
          <li key={c.sha}>
            <button type="button" className="commit" data-commit={c.sha} aria-pressed={chosen?.sha === c.sha} onClick={() => void choose(c.sha)}>
              <span className="commit-msg">{c.message}</span>
              <span className="muted small">{c.authorName} · {new Date(c.authorDate).toLocaleString()} · {c.sha.slice(0, 7)}</span>
            </button>
          </li>
        ))}
      </ol>
      {chosen && (
        <div className="old-version">
          <h2>{t.atCommit(chosen.sha)}</h2>
          <pre data-testid="old-text">{chosen.text ?? t.gone}</pre>
        </div>
      )}
    </aside>
  );
}
