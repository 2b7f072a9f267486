// The agents view: where the agent works (a vault, one of its folders, extra vaults), which agent,
// and either a chat or a one-turn run with its timeline and permission requests.
import "../../ui/sessions.css";
import { useEffect, useState, type KeyboardEvent } from "react";
import { detectJsRuntime, errorText, listVaults, type JsRuntimeInfo } from "../../bridge";
import { useSessionTexts, type SessionTexts } from "../../i18n/sessionTexts";
import { useSettings } from "../../settings/store";
import { getVaultState } from "../../vault/store";
import { listProjects, preferredVault } from "../meetings/projects";
import { lastModel, rememberModel, type AgentKind } from "./agentModels";
import { answerText, isOver, modelOption } from "./chatState";
import { wrapPrompt } from "./prompt";
import { placeChanged, type Place } from "./place";
import { chatSession, runSession, useSession, type AgentSession } from "./session";
import { MarkdownByBlocks, PermissionRequests, Timeline } from "./Timeline";
import { AgentsNotice, useMissingForAgents } from "./AgentsNotice";

// Where the chat shown works, when there is one; else the vault the user works in, else the first.
function usePlaces() {
  const [vaults, setVaults] = useState<string[]>([]);
  const [folders, setFolders] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [place, setPlace] = useState<Place>(() => {
    const chat = chatSession.snapshot();
    return { vault: chat.vault ?? "", folder: chat.folder ?? "docs", extraVaults: chat.extraVaults, agent: chat.agent ?? "claude" };
  });

  useEffect(() => {
    let live = true;
    listVaults().then(
      (list) => {
        if (!live) return;
        const names = list.map((v) => v.name);
        setVaults(names);
        setPlace((p) => ({ ...p, vault: preferredVault(names, p.vault, getVaultState().current) ?? "" }));
      },
      (e: unknown) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!place.vault) return;
    let live = true;
    listProjects(place.vault).then(
      (list) => {
        if (!live) return;
        setFolders(list);
        setPlace((p) => (list.includes(p.folder) ? p : { ...p, folder: list[0] ?? "docs" }));
      },
      (e: unknown) => {
        if (!live) return;
        // The vault's own folder is still offered.
        setError(errorText(e));
        setFolders(["docs"]);
        setPlace((p) => ({ ...p, folder: "docs" }));
      },
    );
    return () => {
      live = false;
    };
  }, [place.vault]);

  return { vaults, folders, error, place, setPlace };
}

function useRuntime(): JsRuntimeInfo | null {
  const [info, setInfo] = useState<JsRuntimeInfo | null>(null);
  useEffect(() => {
    detectJsRuntime().then(setInfo, () => setInfo({ found: false, kind: null, path: null }));
  }, []);
  return info;
}

function ModelChoice({ session, agent, texts }: { session: AgentSession; agent: AgentKind; texts: SessionTexts }) {
  const view = useSession(session);
  const option = modelOption(view.chat);
  const choose = (value: string) => {
    rememberModel(agent, value);
    void session.chooseModel(value);
  };
  return (
    <label className="field">
      <span>{texts.model}</span>
      <select data-testid="agent-model" value={option?.currentValue ?? lastModel(agent) ?? ""} disabled={!option || isOver(view.chat)}
        onChange={(e) => choose(e.target.value)}>
        {!option && <option value={lastModel(agent) ?? ""}>{lastModel(agent) ?? texts.defaultModel}</option>}
        {option?.choices.map((c) => <option key={c.value} value={c.value}>{c.name}</option>)}
      </select>
    </label>
  );
}

function ChatPanel({ place, disabled, waiting, texts }: { place: Place; disabled: boolean; waiting: boolean; texts: SessionTexts }) {
  const view = useSession(chatSession);
  const { language } = useSettings().appearance;
  const [draft, setDraft] = useState("");
  const { chat } = view;

  const send = () => {
    const text = draft.trim();
    if (!text || disabled || !place.vault) return;
    setDraft("");
    if (chatSession.needsStart) {
      void chatSession.start({
        kind: "chat", agent: place.agent, vault: place.vault, folder: place.folder, extraVaults: place.extraVaults, userText: text,
        prompt: wrapPrompt(text, { ...place, language, page: "the agents view of Quevra desktop, in a chat with a local agent" }),
        modelId: lastModel(place.agent), unattended: false, permissionNotice: texts.permissionNotice,
      });
    } else {
      void chatSession.send(text);
    }
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };

  return (
    <div className="chat" data-testid="chat" data-status={chat.status} data-run-id={view.runId ?? ""}>
      <div className="row">
        <ModelChoice session={chatSession} agent={place.agent} texts={texts} />
        <span className="status" data-testid="chat-status">{texts.status[chat.status]}</span>
        <button type="button" data-testid="chat-interrupt" disabled={chat.status !== "running"} onClick={() => void chatSession.interrupt()}>
          {texts.interrupt}
        </button>
        <button type="button" className="danger" data-testid="chat-stop" disabled={isOver(chat)} onClick={() => void chatSession.stop()}>
          {texts.stop}
        </button>
        <button type="button" data-testid="chat-new" onClick={() => void chatSession.reset()}>{texts.newChat}</button>
      </div>
      {chat.status === "starting" && <p className="hint muted" data-testid="chat-starting-hint">{texts.startingHint}</p>}
      <Timeline items={chat.items} />
      <PermissionRequests pending={chat.pending} heading={texts.permission} onAnswer={(r, o) => void chatSession.answer(r, o)} />
      <textarea data-testid="chat-input" rows={3} value={draft} placeholder={texts.chatPlaceholder} disabled={disabled || !place.vault}
        aria-describedby={waiting ? "chat-waits" : undefined} onChange={(e) => setDraft(e.target.value)} onKeyDown={onKey} />
      {waiting && <p className="hint muted" id="chat-waits" data-testid="chat-waits">{texts.waitsForStart}</p>}
    </div>
  );
}

function RunPanel({ place, disabled, texts }: { place: Place; disabled: boolean; texts: SessionTexts }) {
  const view = useSession(runSession);
  const { language } = useSettings().appearance;
  const [instruction, setInstruction] = useState("");
  const [unattended, setUnattended] = useState(false);
  const { chat } = view;
  const running = view.runId !== null && !isOver(chat);

  const start = () => {
    const text = instruction.trim();
    if (!text || !place.vault) return;
    void runSession.start({
      kind: "run", agent: place.agent, vault: place.vault, folder: place.folder, extraVaults: place.extraVaults, userText: text,
      prompt: wrapPrompt(text, { ...place, language, page: "the agents view of Quevra desktop, a one-turn run with no chat afterwards" }),
      modelId: lastModel(place.agent), unattended, permissionNotice: texts.permissionNotice,
    });
  };

  return (
    <div className="run" data-testid="run" data-status={chat.status} data-run-id={view.runId ?? ""}>
      <textarea data-testid="run-input" rows={3} value={instruction} placeholder={texts.runPrompt} onChange={(e) => setInstruction(e.target.value)} />
      <div className="row">
        <label><input type="checkbox" data-testid="run-unattended" checked={unattended} onChange={(e) => setUnattended(e.target.checked)} /> {texts.unattended}</label>
        <button type="button" className="primary" data-testid="run-start" disabled={disabled || running || !place.vault} onClick={start}>{texts.startRun}</button>
        <button type="button" className="danger" data-testid="run-stop" disabled={!running} onClick={() => void runSession.stop()}>{texts.stop}</button>
        <span className="status">{texts.status[chat.status]}</span>
      </div>
      <PermissionRequests pending={chat.pending} heading={texts.permission} onAnswer={(r, o) => void runSession.answer(r, o)} />
      <h2>{texts.answer}</h2>
      <Timeline items={chat.items.filter((i) => i.type !== "agent" && i.type !== "user")} />
      <MarkdownByBlocks text={answerText(chat)} testId="run-answer" />
    </div>
  );
}

export function AgentsView() {
  const texts = useSessionTexts();
  const runtime = useRuntime();
  const { vaults, folders, error, place, setPlace } = usePlaces();
  const [mode, setMode] = useState<"chat" | "run">("chat");
  const noRuntime = runtime !== null && !runtime.found;
  const missing = useMissingForAgents();

  // Another vault, folder, set of extra vaults or agent ends the chat that was running for the
  // previous one: the agent would keep its old context.
  const change = (next: Partial<Place>) => {
    if (placeChanged(place, next)) void chatSession.reset();
    setPlace((p) => ({ ...p, ...next, extraVaults: (next.extraVaults ?? p.extraVaults).filter((v) => v !== (next.vault ?? p.vault)) }));
  };
  const toggleExtra = (name: string, on: boolean) =>
    change({ extraVaults: (on ? [...place.extraVaults, name] : place.extraVaults.filter((v) => v !== name)).sort((a, b) => a.localeCompare(b)) });

  return (
    <section className="agents" data-view="agents">
      <h1>{texts.agentsTitle}</h1>
      {error && <p className="error" role="alert">{error}</p>}
      {noRuntime && <p className="error" role="alert" data-testid="runtime-missing">{texts.runtimeMissing}</p>}
      {missing && <AgentsNotice missing={missing} />}
      <div className="row">
        <label className="field">
          <span>{texts.workspace}</span>
          <select data-testid="agent-vault" value={place.vault} onChange={(e) => change({ vault: e.target.value })}>
            {vaults.length === 0 && <option value="">{texts.noVaults}</option>}
            {vaults.map((v) => <option key={v} value={v}>{v}</option>)}
          </select>
        </label>
        <label className="field">
          <span>{texts.project}</span>
          <select data-testid="agent-folder" value={place.folder} onChange={(e) => change({ folder: e.target.value })}>
            {folders.map((f) => <option key={f} value={f}>{f}</option>)}
          </select>
        </label>
        <label className="field">
          <span>{texts.agent}</span>
          <select data-testid="agent-kind" value={place.agent} onChange={(e) => change({ agent: e.target.value as AgentKind })}>
            <option value="claude">claude</option>
            <option value="codex">codex</option>
          </select>
        </label>
      </div>
      {vaults.length > 1 && (
        <fieldset className="extra-vaults" data-testid="agent-extra-vaults">
          <legend>{texts.extraVaults}</legend>
          {vaults.filter((v) => v !== place.vault).map((v) => (
            <label key={v}><input type="checkbox" value={v} checked={place.extraVaults.includes(v)} onChange={(e) => toggleExtra(v, e.target.checked)} /> {v}</label>
          ))}
        </fieldset>
      )}
      <div className="tabs" role="tablist">
        <button type="button" role="tab" aria-selected={mode === "chat"} data-testid="mode-chat" onClick={() => setMode("chat")}>{texts.chat}</button>
        <button type="button" role="tab" aria-selected={mode === "run"} data-testid="mode-run" onClick={() => setMode("run")}>{texts.oneRun}</button>
      </div>
      {mode === "chat" ? (
        <ChatPanel place={place} disabled={runtime === null || noRuntime || missing !== null} waiting={runtime === null && place.vault !== ""} texts={texts} />
      ) : (
        <RunPanel place={place} disabled={runtime === null || noRuntime || missing !== null} texts={texts} />
      )}
    </section>
  );
}
