// Stands in for the web app: shows the local vaults that the native side lists.
const bridge = window.__QUEVRA__;

function showVaults(vaults) {
  const list = document.getElementById("vaults");
  list.replaceChildren(
    ...vaults.map((vault) => {
      const item = document.createElement("li");
      item.textContent = `${vault.name} (${vault.branch})`;
      return item;
    }),
  );
  document.getElementById("vaults-status").textContent =
    vaults.length === 0 ? "No vaults yet." : `${vaults.length} vault(s)`;
}

async function loadVaults() {
  const status = document.getElementById("vaults-status");
  if (!bridge) {
    status.textContent = "Not running inside Quevra desktop.";
    return;
  }
  try {
    showVaults(await bridge.invoke("list_vaults", {}));
  } catch (error) {
    status.textContent = `Could not list the vaults: ${error}`;
  }
}

loadVaults();
