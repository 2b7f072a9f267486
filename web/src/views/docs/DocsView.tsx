// The documents view: the vaults, the selected vault's tree and the open document.
import { useEffect, useState } from "react";
import { errorText, listVaults, type LocalVault } from "../../bridge";
import { useTexts } from "../../i18n/texts";

type VaultList = { state: "loading" } | { state: "ready"; vaults: LocalVault[] } | { state: "error"; error: string };

export function DocsView({ path }: { path: string | null }) {
  const texts = useTexts();
  const [list, setList] = useState<VaultList>({ state: "loading" });
  useEffect(() => {
    listVaults().then(
      (vaults) => setList({ state: "ready", vaults }),
      (e: unknown) => setList({ state: "error", error: errorText(e) }),
    );
  }, []);
  return (
    <section className="docs" data-view="docs" data-path={path ?? ""}>
      <aside className="vaults" data-testid="vault-list" data-state={list.state}>
        <h2>{texts.vaults}</h2>
        {list.state === "loading" && <p className="muted">{texts.loading}</p>}
        {list.state === "error" && <p className="error" role="alert">{list.error}</p>}
        {list.state === "ready" && list.vaults.length === 0 && <p className="muted">{texts.noVaults}</p>}
        {list.state === "ready" && (
          <ul>
            {list.vaults.map((v) => (
              <li key={v.name} data-vault={v.name} data-sync-state="idle">
                {v.name} <span className="muted">{v.branch}</span>
              </li>
            ))}
          </ul>
        )}
      </aside>
    </section>
  );
}
