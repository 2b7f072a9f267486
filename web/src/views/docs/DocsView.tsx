// The documents view: the vaults, the shown vault's tree and the open document or attachment.
import { useCallback, useEffect, useState } from "react";
import { errorText, listDocEntries } from "../../bridge";
import { useDocsTexts } from "../../i18n/docsTexts";
import { indexEntries, isMarkdownPath, type DocIndex } from "../../vault/docTree";
import { refreshVaults, useVaultStore } from "../../vault/store";
import { AttachmentView } from "./AttachmentView";
import { DocumentView } from "./DocumentView";
import { TreePanel } from "./TreePanel";
import { VaultPanel } from "./VaultPanel";

type Entries = { vault: string; index: DocIndex | null; error: string | null; loading: boolean };

export function DocsView({ path }: { path: string | null }) {
  const t = useDocsTexts();
  const store = useVaultStore();
  const vault = store.current;
  const pulled = vault ? (store.pulled[vault] ?? 0) : 0;
  const synced = vault ? (store.synced[vault] ?? 0) : 0;
  const [entries, setEntries] = useState<Entries | null>(null);

  useEffect(() => {
    void refreshVaults();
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
  return (
    <section className="docs" data-view="docs" data-path={path ?? ""} data-vault-shown={vault ?? ""}>
      <VaultPanel />
      {vault ? (
        <TreePanel vault={vault} index={current?.index ?? null} loading={current?.loading ?? true} error={current?.error ?? null}
          openPath={path} onChanged={reload} />
      ) : (
        <section className="tree"><p className="muted pad">{t.pickVault}</p></section>
      )}
      {vault && path && (isMarkdownPath(path)
        ? <DocumentView key={`${vault}\u0000${path}`} vault={vault} path={path} onChanged={reload} />
        : <AttachmentView key={`${vault}\u0000${path}`} vault={vault} path={path} onChanged={reload} />)}
      {vault && !path && <div className="doc-pane empty" />}
    </section>
  );
}
