// What an agent still needs before a message can be sent: the hosted MCP endpoint and the
// personal access token, each with a way to its field in the settings.
import { useNoticeTexts } from "../../i18n/noticeTexts";
import { useHostedConnection, type HostedConnection } from "../../hosted/connection";
import { navigate } from "../../routing/route";
import { focusSettingOnArrival } from "../settings/settingFocus";

export type Missing = "mcp-endpoint" | "mcp-token";

export function missingForAgents(c: HostedConnection): Missing | null {
  if (c.mcpEndpoint.trim() === "") return "mcp-endpoint";
  if (c.mcpToken.trim() === "") return "mcp-token";
  return null;
}

export function useMissingForAgents(): Missing | null {
  return missingForAgents(useHostedConnection());
}

export function AgentsNotice({ missing }: { missing: Missing }) {
  const t = useNoticeTexts();
  return (
    <div className="agents-notice" role="status" data-testid="agents-notice" data-missing={missing}>
      <p>{missing === "mcp-endpoint" ? t.agentsNeedEndpoint : t.agentsNeedToken}</p>
      <a href="#/settings" data-testid="agents-notice-link"
        onClick={(e) => { e.preventDefault(); focusSettingOnArrival(missing); navigate({ view: "settings" }); }}>
        {t.goToSetting}
      </a>
    </div>
  );
}
