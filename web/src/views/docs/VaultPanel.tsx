// The vaults: each with its branch, uncommitted-changes mark and sync state, and the two ways
// to clone one. A clone uses the repository token typed in the settings.
import { useEffect, useState } from "react";
import { cloneVault, errorText } from "../../bridge";
import { gitTokenOrNull, hostedConnection } from "../../hosted/connection";
import { useDocsTexts } from "../../i18n/docsTexts";
import { useTexts } from "../../i18n/texts";
import { navigate } from "../../routing/route";
import { parseGithubRepo } from "../../vault/remote";
import { refreshVaults, selectVault, useVaultStore, vaultMemo } from "../../vault/store";
import { Spinner } from "../../ui/Spinner";

function GithubClone({ onDone }: { onDone(): void }) {
  const t = useDocsTexts();
  const [repo, setRepo] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ kind: "error" | "warn"; text: string } | null>(null);
  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    const parsed = parseGithubRepo(repo);
    if (!parsed) {
      setMessage({ kind: "error", text: t.badRepo(repo) });
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      const ensured = await vaultMemo.ensure(parsed, gitTokenOrNull(hostedConnection()));
      await refreshVaults();
      selectVault(ensured.name);
      navigate({ view: "docs", path: null });
      if (ensured.staleWarning) setMessage({ kind: "warn", text: t.staleWarning(ensured.name) });
      else onDone();
    } catch (error) {
      setMessage({ kind: "error", text: errorText(error) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className="stack" onSubmit={submit} data-testid="clone-github">
      <input aria-label={t.cloneGithub} placeholder={t.cloneGithubHint} value={repo} onChange={(e) => setRepo(e.target.value)} autoFocus />
      <p className="muted small">{t.token}</p>
      <div className="row">
        <button className="primary" type="submit" disabled={busy || !repo.trim()}>{busy ? <Spinner label={t.cloning} /> : t.clone}</button>
        <button type="button" onClick={onDone}>{t.cancel}</button>
      </div>
      {message && <p className={message.kind} role="alert">{message.text}</p>}
    </form>
  );
}

function UrlClone({ onDone }: { onDone(): void }) {
  const t = useDocsTexts();
  const [url, setUrl] = useState("");
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      const vault = await cloneVault(url.trim(), name.trim(), gitTokenOrNull(hostedConnection()));
      await refreshVaults();
      selectVault(vault.name);
      navigate({ view: "docs", path: null });
      onDone();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className="stack" onSubmit={submit} data-testid="clone-url">
      <input aria-label={t.url} placeholder={t.url} value={url} onChange={(e) => setUrl(e.target.value)} autoFocus name="url" />
      <input aria-label={t.vaultName} placeholder={t.vaultName} value={name} onChange={(e) => setName(e.target.value)} name="name" />
      <p className="muted small">{t.token}</p>
      <div className="row">
        <button className="primary" type="submit" disabled={busy || !url.trim() || !name.trim()}>{busy ? <Spinner label={t.cloning} /> : t.clone}</button>
        <button type="button" onClick={onDone}>{t.cancel}</button>
      </div>
      {error && <p className="error" role="alert">{error}</p>}
    </form>
  );
}

export function VaultPanel() {
  const texts = useTexts();
  const t = useDocsTexts();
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
              {sync.state === "conflict" && <p className="warn small" role="alert">{t.conflict}{sync.detail ? ` (${sync.detail})` : ""}</p>}
              {sync.state === "error" && <p className="error small" role="alert">{t.syncError}: {sync.detail}</p>}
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
