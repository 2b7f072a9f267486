// The floor of the first screen: React asks the host for the vault list and draws it, and no
// more. It marks the same moments as the page, in the same way.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { listVaults } from "../../../web/src/bridge/commands";
import type { LocalVault } from "../../../web/src/bridge/types";

performance.mark("quevra:vaults-asked");
const asked = listVaults().then((vaults) => {
  performance.mark("quevra:vaults-listed");
  return vaults;
});

function VaultList() {
  const [vaults, setVaults] = useState<LocalVault[] | null>(null);
  useEffect(() => {
    void asked.then(setVaults);
  }, []);
  useEffect(() => {
    if (vaults) performance.mark("quevra:vaults-shown");
  }, [vaults]);
  return (
    <ul data-testid="vault-list">
      {vaults?.map((v) => (
        <li key={v.name}>
          <span>{v.name}</span> <span>{v.branch}</span>
        </li>
      ))}
    </ul>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<VaultList />);
