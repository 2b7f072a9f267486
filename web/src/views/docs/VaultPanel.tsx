// The vaults: each with its branch, uncommitted-changes mark and sync state, and the two ways
// to clone one. What stopped a vault's sync is told above its documents (SyncNotices).
import { useEffect, useState } from "react";
import { useDocsTexts } from "../../i18n/docsTexts";
import { useNoticeTexts } from "../../i18n/noticeTexts";
import { useTexts } from "../../i18n/texts";
import { navigate } from "../../routing/route";
import { selectVault, useVaultStore } from "../../vault/store";
import { Spinner } from "../../ui/Spinner";
import { GithubClone, UrlClone } from "./CloneForms";
import { SyncFailure, SyncWaiting } from "./SyncTrouble";

export function VaultPanel() {
  const texts = useTexts();
  const t = useDocsTexts();
  const notices = useNoticeTexts();
  const store = useVaultStore();
  const [form, setForm] = useState<"github" | "url" | null>(null);
  const state = store.vaults === null ? (store.listError ? "error" : "loading") : "ready";
  const shown = store.vaults !== null;
  useEffect(() => {
    if (shown) performance.mark("quevra:vaults-shown");
  }, [shown]);
  return (
    <aside className="vaults" data-testid="vault-list" data-state={state}>
      <h2>{texts.vaults}</h2>
      {state === "loading" && <p className="muted"><Spinner label={texts.loading} /></p>}
      {store.listError && <p className="error" role="alert">{store.listError}</p>}
      {store.vaults?.length === 0 && <p className="muted">{texts.noVaults}</p>}
      <ul className="vault-items">
        {store.vaults?.map((v) => {
          const sync = store.sync[v.name] ?? { state: "idle", detail: null };
          return (
            <li key={v.name} data-vault={v.name} data-sync-state={sync.state} aria-current={store.current === v.name ? "true" : undefined}>
              <button type="button" className="vault-item" onClick={() => { selectVault(v.name); navigate({ view: "docs", path: null }); }}>
                <span className="vault-name">{v.name}</span>
                <span className="vault-meta">
                  <span className="muted">{v.branch}</span>
                  {v.isDirty && <span className="dot" title={t.dirty} aria-label={t.dirty} />}
                  {sync.state === "syncing" && <Spinner label={t.syncing} small />}
                </span>
              </button>
              {sync.state === "conflict" && <p className="warn small" data-testid="sync-stopped">{notices.syncStopped}</p>}
              {sync.state === "syncing" && <SyncWaiting />}
              {sync.state === "error" && <SyncFailure detail={sync.detail} />}
            </li>
          );
        })}
      </ul>
      <div className="vault-actions">
        {form === null && (
          <>
            <button type="button" onClick={() => setForm("github")} data-testid="clone-github-open">{t.cloneGithub}</button>
            <button type="button" onClick={() => setForm("url")} data-testid="clone-url-open">{t.cloneUrl}</button>
          </>
        )}
        {form === "github" && <GithubClone onDone={() => setForm(null)} />}
        {form === "url" && <UrlClone onDone={() => setForm(null)} />}
      </div>
    </aside>
  );
}
