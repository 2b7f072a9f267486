// The hosted connection (MCP endpoint, personal access token, repository token) and the `claude`
// tool: whether it is installed, registering the hosted and the local MCP servers with it, and
// opening a vault in it.
import "../../ui/sessions.css";
import { useEffect, useRef, useState } from "react";
import {
  detectClaudeCli, errorText, listVaults, openVaultInClaudeCode, registerClaudeMcp, registerLocalMcp, type ClaudeCliInfo,
} from "../../bridge";
import { updateHostedConnection, useHostedConnection } from "../../hosted/connection";
import { useNoticeTexts } from "../../i18n/noticeTexts";
import { useSessionTexts, type SessionTexts } from "../../i18n/sessionTexts";
import { takeSettingFocus } from "./settingFocus";

function HostedConnectionFields({ texts }: { texts: SessionTexts }) {
  const c = useHostedConnection();
  const endpoint = useRef<HTMLInputElement>(null);
  const token = useRef<HTMLInputElement>(null);
  useEffect(() => {
    takeSettingFocus("mcp-endpoint", endpoint.current);
    takeSettingFocus("mcp-token", token.current);
  }, []);
  return (
    <div className="stack">
      <h2>{texts.hostedTitle}</h2>
      <label className="field">
        <span>{texts.mcpEndpoint}</span>
        <input data-testid="mcp-endpoint" id="mcp-endpoint" ref={endpoint} type="url" value={c.mcpEndpoint} placeholder="https://…/functions/v1/mcp"
          onChange={(e) => updateHostedConnection({ mcpEndpoint: e.target.value })} />
      </label>
      <p className="muted hint">{texts.mcpEndpointHint}</p>
      <label className="field">
        <span>{texts.mcpToken}</span>
        <input data-testid="mcp-token" id="mcp-token" ref={token} type="password" autoComplete="off" value={c.mcpToken} placeholder="quevra_pat_…"
          onChange={(e) => updateHostedConnection({ mcpToken: e.target.value })} />
      </label>
      <p className="muted hint">{texts.mcpTokenHint}</p>
      <label className="field">
        <span>{texts.gitToken}</span>
        <input data-testid="git-token" type="password" autoComplete="off" value={c.gitToken}
          onChange={(e) => updateHostedConnection({ gitToken: e.target.value })} />
      </label>
      <p className="muted hint">{texts.gitTokenHint}</p>
    </div>
  );
}

type Registration = { state: "none" } | { state: "busy" } | { state: "registered" } | { state: "failed"; error: string };

function ClaudeTool({ texts }: { texts: SessionTexts }) {
  const c = useHostedConnection();
  const notices = useNoticeTexts();
  const [cli, setCli] = useState<ClaudeCliInfo | null>(null);
  const [registration, setRegistration] = useState<Registration>({ state: "none" });
  const [vaults, setVaults] = useState<string[]>([]);
  const [vault, setVault] = useState("");
  const [extra, setExtra] = useState<string[]>([]);
  const [firstPrompt, setFirstPrompt] = useState("");
  const [openError, setOpenError] = useState<string | null>(null);

  useEffect(() => {
    detectClaudeCli().then(setCli, () => setCli({ found: false, path: null, version: null }));
    listVaults().then((list) => {
      setVaults(list.map((v) => v.name));
      setVault((v) => v || list[0]?.name || "");
    }, () => {});
  }, []);

  const register = async () => {
    setRegistration({ state: "busy" });
    try {
      await registerClaudeMcp(c.mcpEndpoint, c.mcpToken);
    } catch (e) {
      setRegistration({ state: "failed", error: errorText(e) });
      return;
    }
    // Outside agents can do without the local server: its failure is only logged (by the bridge).
    await registerLocalMcp().catch(() => {});
    setRegistration({ state: "registered" });
  };

  const open = () => {
    setOpenError(null);
    const others = extra.filter((v) => v !== vault).sort((a, b) => a.localeCompare(b));
    openVaultInClaudeCode(vault, others, firstPrompt.trim() === "" ? null : firstPrompt).catch((e: unknown) => setOpenError(errorText(e)));
  };

  return (
    <div className="stack" data-testid="claude-card" data-found={cli ? String(cli.found) : ""} data-registration={registration.state}>
      <h2>{texts.claudeTitle}</h2>
      <p data-testid="claude-state">
        {cli === null ? texts.checking : cli.found ? texts.claudeReady(cli.version ?? "?") : notices.claudeInstall}
      </p>
      <div className="row">
        <button type="button" data-testid="claude-register" disabled={!cli?.found || registration.state === "busy"} onClick={() => void register()}>
          {texts.register}
        </button>
        {registration.state === "registered" && <span data-testid="claude-registered">{texts.registered}</span>}
      </div>
      {registration.state === "failed" && <p className="error" role="alert">{registration.error}</p>}
      <label className="field">
        <span>{texts.workspace}</span>
        <select data-testid="claude-vault" value={vault} onChange={(e) => setVault(e.target.value)}>
          {vaults.map((v) => <option key={v} value={v}>{v}</option>)}
        </select>
      </label>
      {vaults.length > 1 && (
        <fieldset>
          <legend>{texts.extraVaults}</legend>
          {vaults.filter((v) => v !== vault).map((v) => (
            <label key={v}>
              <input type="checkbox" checked={extra.includes(v)}
                onChange={(e) => setExtra((x) => (e.target.checked ? [...x, v] : x.filter((y) => y !== v)))} /> {v}
            </label>
          ))}
        </fieldset>
      )}
      <label className="field">
        <span>{texts.firstPrompt}</span>
        <input data-testid="claude-prompt" value={firstPrompt} onChange={(e) => setFirstPrompt(e.target.value)} />
      </label>
      <button type="button" data-testid="claude-open" disabled={!cli?.found || !vault} onClick={open}>{texts.openInClaude}</button>
      {openError && <p className="error" role="alert">{openError}</p>}
    </div>
  );
}

export function ClaudeCard() {
  const texts = useSessionTexts();
  return (
    <div className="card" data-card="claude">
      <HostedConnectionFields texts={texts} />
      <ClaudeTool texts={texts} />
    </div>
  );
}
