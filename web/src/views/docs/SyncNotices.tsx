// What the page says when a vault cannot sync: a conflict, told in one sentence with the vault's
// folder and a way back to syncing, and a remote that refused git's sign-in, told once.
import { useState } from "react";
import { errorText, openVaultFile, type LocalVault } from "../../bridge";
import { reloadPage } from "../../app/reload";
import { useNoticeTexts, type NoticeTexts } from "../../i18n/noticeTexts";
import { navigate } from "../../routing/route";
import { conflictPaths, holdsBothVersions } from "../../vault/syncProblems";
import { dismissAuthFailure, useVaultStore } from "../../vault/store";
import { relativeToDocs } from "./TreePanel";

export function Details({ text }: { text: string }) {
  const t = useNoticeTexts();
  return (
    <details className="notice-details">
      <summary>{t.details}</summary>
      <pre data-testid="notice-details">{text}</pre>
    </details>
  );
}

function FolderRow({ vault, t }: { vault: LocalVault; t: NoticeTexts }) {
  const [error, setError] = useState<string | null>(null);
  return (
    <>
      <div className="notice-folder">
        <span className="muted">{t.folder}</span>
        <code data-testid="vault-folder">{vault.path}</code>
        <button type="button" data-testid="open-vault-folder"
          onClick={() => { setError(null); openVaultFile(vault.name, "").catch((e: unknown) => setError(errorText(e))); }}>
          {t.openFolder}
        </button>
      </div>
      {error && <p className="error small" role="alert">{error}</p>}
    </>
  );
}

function ReloadButton({ t }: { t: NoticeTexts }) {
  const [error, setError] = useState<string | null>(null);
  return (
    <>
      <button type="button" className="primary" data-testid="notice-reload"
        onClick={() => { setError(null); reloadPage().catch((e: unknown) => setError(t.reloadFailed(errorText(e)))); }}>
        {t.reload}
      </button>
      {error && <p className="error small" role="alert">{error}</p>}
    </>
  );
}

// After a pull whose own rebase went through, git could not put back the edits it had set aside:
// the documents it names hold both versions in the working tree, and are resolved there, in the
// editor, rather than with git.
function BothVersions({ vault, paths, t }: { vault: LocalVault; paths: string[]; t: NoticeTexts }) {
  return (
    <>
      <p className="notice-sentence" data-testid="conflict-sentence">{t.bothVersions(vault.name, paths.map(relativeToDocs))}</p>
      <p className="muted">{t.bothVersionsHow}</p>
      {paths.length > 0 && (
        <ul className="notice-docs">
          {paths.map((path) => (
            <li key={path}>
              <button type="button" data-testid="conflict-doc" data-path={path}
                onClick={() => navigate({ view: "docs", path })}>
                {relativeToDocs(path)}
              </button>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

export function ConflictPanel({ vault, message }: { vault: LocalVault; message: string | null }) {
  const t = useNoticeTexts();
  const paths = conflictPaths(message);
  return (
    <section className="notice conflict-panel" role="alert" data-testid="conflict-panel" data-vault={vault.name}>
      {holdsBothVersions(message) ? <BothVersions vault={vault} paths={paths} t={t} /> : (
        <>
          <p className="notice-sentence" data-testid="conflict-sentence">{t.conflict(vault.name, paths.map(relativeToDocs))}</p>
          <p className="muted">{t.conflictHow}</p>
        </>
      )}
      <FolderRow vault={vault} t={t} />
      <div className="row">
        <ReloadButton t={t} />
      </div>
      {message && <Details text={message} />}
    </section>
  );
}

export function AuthNotice({ vault, message }: { vault: LocalVault; message: string }) {
  const t = useNoticeTexts();
  return (
    <section className="notice auth-notice" role="alert" data-testid="auth-notice" data-vault={vault.name}>
      <p className="notice-sentence">{t.authFailed(vault.name)}</p>
      <p className="muted">{t.authHow}</p>
      <FolderRow vault={vault} t={t} />
      <div className="row">
        <ReloadButton t={t} />
        <button type="button" data-testid="auth-dismiss" onClick={() => dismissAuthFailure(vault.name)}>{t.dismiss}</button>
      </div>
      <Details text={message} />
    </section>
  );
}

/** The notices of the shown vault, above its document. */
export function SyncNotices({ vault }: { vault: string }) {
  const store = useVaultStore();
  const record = store.vaults?.find((v) => v.name === vault);
  const sync = store.sync[vault];
  const auth = store.authFailures[vault];
  if (!record) return null;
  if (sync?.state === "conflict") return <ConflictPanel vault={record} message={sync.detail} />;
  if (auth) return <AuthNotice vault={record} message={auth} />;
  return null;
}
