// "local-mcp:open": an outside agent asks the app to show a document. The page holds several
// vaults: the document's vault is shown when the page knows it; the page goes to the document's
// path in any case, as the agent asked.
import type { LocalMcpOpen } from "../bridge/types";
import { navigate } from "../routing/route";
import { refreshVaults, selectVault } from "../vault/store";

export async function openFromLocalMcp({ vault, path }: LocalMcpOpen): Promise<void> {
  const vaults = await refreshVaults();
  if (vaults?.some((v) => v.name === vault)) selectVault(vault);
  else console.warn(`local-mcp:open: no vault named ${vault} is listed; opening ${path ?? "the documents"} in the vault shown`);
  navigate({ view: "docs", path });
}
