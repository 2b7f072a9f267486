// The documents view: the vaults, the shown vault's tree and the open document or attachment.
// The document's and the attachment's code (the editor) loads once the tree is shown, while the
// user looks for what to open, and what opening one needs is readied then.
import { Suspense, useCallback, useEffect, useState } from "react";
import { errorText, listDocEntries } from "../../bridge";
import { useDocsTexts } from "../../i18n/docsTexts";
import { Spinner } from "../../ui/Spinner";
import { preloadable } from "../../ui/preloadable";
import { parsePageMode } from "../../routing/route";
import { docHost } from "../../vault/docHost";
import { indexEntries, isMarkdownPath, type DocIndex } from "../../vault/docTree";
import { dropReadAhead, readAhead } from "../../vault/readAhead";
import { getVaultState, refreshVaults, takeStartVaults, useVaultStore } from "../../vault/store";
import { FirstStart } from "./FirstStart";
import { SyncNotices } from "./SyncNotices";
import { TreePanel } from "./TreePanel";
import { VaultPanel } from "./VaultPanel";

const DocumentView = preloadable(() => import("./DocumentView").then((m) => m.DocumentView));
const AttachmentView = preloadable(() => import("./AttachmentView").then((m) => m.AttachmentView));

/** Loads the views of an open document and readies them, after the frame that shows the tree. */
function preloadDocumentViews(): void {
  requestAnimationFrame(() =>
    setTimeout(() => {
      // A module that fails to load says so when the document is opened.
      DocumentView.preload()
        .then(() => import("./DocumentView"))
        .then(({ prepareDocumentView }) => prepareDocumentView(), () => {});
      void AttachmentView.preload();
    }, 0),
  );
}

// The document the URL names is read from the moment it does, before the route is drawn and the
// earlier document's saves are waited for.
function readNamedDocumentAhead(): void {
  const mode = parsePageMode(window.location.hash);
  const vault = getVaultState().current;
  const path = mode.mode === "app" && mode.route.view === "docs" ? mode.route.path : null;
  if (vault && path && isMarkdownPath(path)) readAhead(vault, path, docHost.read);
  else dropReadAhead();
}

type Entries = { vault: string; index: DocIndex | null; error: string | null; loading: boolean };

export function DocsView({ path }: { path: string | null }) {
  const t = useDocsTexts();
  const store = useVaultStore();
  const vault = store.current;
  const pulled = vault ? (store.pulled[vault] ?? 0) : 0;
  const synced = vault ? (store.synced[vault] ?? 0) : 0;
  const [entries, setEntries] = useState<Entries | null>(null);

  useEffect(() => {
    window.addEventListener("hashchange", readNamedDocumentAhead);
    return () => window.removeEventListener("hashchange", readNamedDocumentAhead);
  }, []);

  useEffect(() => {
    // The page asked for the vaults as it started: the first view takes that answer.
    void (takeStartVaults() ?? refreshVaults());
  }, []);

  const reload = useCallback(async () => {
    if (!vault) return;
    setEntries((e) => (e && e.vault === vault ? { ...e, loading: true } : { vault, index: null, error: null, loading: true }));
    try {
      const list = await listDocEntries(vault);
      performance.mark("quevra:entries-listed");
      setEntries((e) => (e && e.vault !== vault ? e : { vault, index: indexEntries(list), error: null, loading: false }));
    } catch (error) {
      setEntries((e) => (e && e.vault !== vault ? e : { vault, index: e?.index ?? null, error: errorText(error), loading: false }));
    }
    void refreshVaults();
  }, [vault]);

  useEffect(() => {
    void reload();
  }, [reload, pulled, synced]);

  const current = entries && entries.vault === vault ? entries : null;
  const treeShown = current?.index != null;
  useEffect(() => {
    if (treeShown) preloadDocumentViews();
  }, [treeShown]);
  return (
    <section className="docs" data-view="docs" data-path={path ?? ""} data-vault-shown={vault ?? ""}>
      <VaultPanel />
      {store.vaults?.length === 0 && <FirstStart />}
      {vault ? (
        <TreePanel vault={vault} index={current?.index ?? null} loading={current?.loading ?? true} error={current?.error ?? null}
          openPath={path} onChanged={reload} />
      ) : (
        store.vaults?.length !== 0 && <section className="tree"><p className="muted pad">{t.pickVault}</p></section>
      )}
      {vault && (
        <div className="doc-column">
          <SyncNotices vault={vault} />
          {path && (
            <Suspense fallback={<div className="doc-pane"><Spinner label="…" /></div>}>
              {isMarkdownPath(path)
                ? <DocumentView key={`${vault}\u0000${path}`} vault={vault} path={path} onChanged={reload} />
                : <AttachmentView key={`${vault}\u0000${path}`} vault={vault} path={path} onChanged={reload} />}
            </Suspense>
          )}
          {!path && <div className="doc-pane empty" />}
        </div>
      )}
    </section>
  );
}
