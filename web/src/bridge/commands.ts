// The program's 41 commands: each name with its arguments and its answer, and one typed function
// per command. Channel arguments are the host channels of client.ts.
import { invoke, type HostChannel } from "./client";
import type {
  ClaudeCliInfo, DocCommitEntry, DocEntry, JsRuntimeInfo, LocalVault, MeetingPayload,
  SyncOutcome, SystemAudioSession, TrayLabels,
} from "./types";

type VaultPath = { vaultName: string; path: string };

export interface AgentStartArgs {
  runId: string;
  vaultName: string;
  extraVaultNames: string[];
  agent: string;
  modelId: string | null;
  gitToken: string | null;
  mcpEndpoint: string;
  mcpToken: string;
  onEvent: HostChannel;
}

export interface Commands {
  list_vaults: { args: Record<string, never>; result: LocalVault[] };
  clone_vault: { args: { url: string; name: string; githubToken: string | null }; result: LocalVault };
  refresh_vault_to_remote: {
    args: { vaultName: string; defaultBranch: string; githubToken: string | null };
    result: LocalVault;
  };
  sync_vault: { args: { vaultName: string; message: string }; result: SyncOutcome };
  list_documents: { args: { vaultName: string }; result: string[] };
  list_doc_entries: { args: { vaultName: string }; result: DocEntry[] };
  read_document: { args: VaultPath; result: string };
  /**
   * `expectedSha256`: absent, an unconditional write; the hex SHA-256 of the bytes the file must
   * still hold; or null for a path that must hold no file. Refused otherwise with "document
   * changed on disk: " and the path.
   */
  write_document: { args: VaultPath & { markdown: string; expectedSha256?: string | null }; result: null };
  move_document: { args: { vaultName: string; fromPath: string; toPath: string }; result: null };
  read_doc_source: { args: VaultPath; result: string | null };
  read_doc_attachment: { args: VaultPath; result: string | null };
  read_file_base64: { args: VaultPath; result: string };
  write_file_base64: { args: VaultPath & { contentBase64: string }; result: null };
  delete_doc_file: { args: VaultPath; result: null };
  create_doc_folder: { args: { vaultName: string; folderPath: string }; result: null };
  delete_doc_folder: { args: { vaultName: string; folderPath: string }; result: null };
  doc_history: { args: VaultPath; result: DocCommitEntry[] };
  read_doc_at_ref: { args: VaultPath & { commitSha: string }; result: string | null };
  open_vault_file: { args: VaultPath; result: null };
  open_temp_file: { args: { fileName: string; contentBase64: string }; result: null };

  start_agent_chat: { args: AgentStartArgs & { prompt: string | null }; result: null };
  start_agent_run: { args: AgentStartArgs & { prompt: string; unattended: boolean }; result: null };
  detect_js_runtime: { args: Record<string, never>; result: JsRuntimeInfo };
  stop_agent_run: { args: { runId: string }; result: null };
  send_agent_chat_message: { args: { runId: string; text: string }; result: null };
  send_agent_permission: { args: { runId: string; requestId: string; optionId: string }; result: null };
  set_agent_chat_config: { args: { runId: string; configId: string; valueId: string }; result: null };
  interrupt_agent_chat: { args: { runId: string }; result: null };

  detect_claude_cli: { args: Record<string, never>; result: ClaudeCliInfo };
  register_claude_mcp: { args: { endpoint: string; token: string }; result: string };
  open_vault_in_claude_code: {
    args: { vaultName: string; extraVaultNames: string[]; initialPrompt: string | null };
    result: null;
  };
  register_local_mcp: { args: Record<string, never>; result: string };

  meeting_prompt_accept: { args: { workspaceId: string; projectId: string }; result: null };
  meeting_prompt_dismiss: { args: Record<string, never>; result: null };
  meeting_prompt_ready: { args: Record<string, never>; result: null };
  meeting_prompt_state: { args: Record<string, never>; result: MeetingPayload | null };
  set_meeting_prompt_enabled: { args: { enabled: boolean }; result: null };
  start_system_audio: { args: { onPcm: HostChannel }; result: SystemAudioSession };
  stop_system_audio: { args: Record<string, never>; result: null };
  system_audio_supported: { args: Record<string, never>; result: boolean };

  set_tray_labels: { args: { labels: TrayLabels }; result: null };
  claim_close_notice: { args: Record<string, never>; result: boolean };
}

const none = {} as Record<string, never>;

// Document vaults.
export const listVaults = () => invoke("list_vaults", none);
export const cloneVault = (url: string, name: string, githubToken: string | null) =>
  invoke("clone_vault", { url, name, githubToken });
export const refreshVaultToRemote = (vaultName: string, defaultBranch: string, githubToken: string | null) =>
  invoke("refresh_vault_to_remote", { vaultName, defaultBranch, githubToken });
export const syncVault = (vaultName: string, message: string) => invoke("sync_vault", { vaultName, message });
export const listDocuments = (vaultName: string) => invoke("list_documents", { vaultName });
export const listDocEntries = (vaultName: string) => invoke("list_doc_entries", { vaultName });
export const readDocument = (vaultName: string, path: string) => invoke("read_document", { vaultName, path });
export const writeDocument = (vaultName: string, path: string, markdown: string, expectedSha256?: string | null) =>
  invoke("write_document", expectedSha256 === undefined ? { vaultName, path, markdown } : { vaultName, path, markdown, expectedSha256 });
export const moveDocument = (vaultName: string, fromPath: string, toPath: string) =>
  invoke("move_document", { vaultName, fromPath, toPath });
export const readDocSource = (vaultName: string, path: string) => invoke("read_doc_source", { vaultName, path });
export const readDocAttachment = (vaultName: string, path: string) =>
  invoke("read_doc_attachment", { vaultName, path });
export const readFileBase64 = (vaultName: string, path: string) => invoke("read_file_base64", { vaultName, path });
export const writeFileBase64 = (vaultName: string, path: string, contentBase64: string) =>
  invoke("write_file_base64", { vaultName, path, contentBase64 });
export const deleteDocFile = (vaultName: string, path: string) => invoke("delete_doc_file", { vaultName, path });
export const createDocFolder = (vaultName: string, folderPath: string) =>
  invoke("create_doc_folder", { vaultName, folderPath });
export const deleteDocFolder = (vaultName: string, folderPath: string) =>
  invoke("delete_doc_folder", { vaultName, folderPath });
export const docHistory = (vaultName: string, path: string) => invoke("doc_history", { vaultName, path });
export const readDocAtRef = (vaultName: string, path: string, commitSha: string) =>
  invoke("read_doc_at_ref", { vaultName, path, commitSha });
export const openVaultFile = (vaultName: string, path: string) => invoke("open_vault_file", { vaultName, path });
export const openTempFile = (fileName: string, contentBase64: string) =>
  invoke("open_temp_file", { fileName, contentBase64 });

// Agent sessions.
export const startAgentChat = (args: Commands["start_agent_chat"]["args"]) => invoke("start_agent_chat", args);
export const startAgentRun = (args: Commands["start_agent_run"]["args"]) => invoke("start_agent_run", args);
export const detectJsRuntime = () => invoke("detect_js_runtime", none);
export const stopAgentRun = (runId: string) => invoke("stop_agent_run", { runId });
export const sendAgentChatMessage = (runId: string, text: string) =>
  invoke("send_agent_chat_message", { runId, text });
export const sendAgentPermission = (runId: string, requestId: string, optionId: string) =>
  invoke("send_agent_permission", { runId, requestId, optionId });
export const setAgentChatConfig = (runId: string, configId: string, valueId: string) =>
  invoke("set_agent_chat_config", { runId, configId, valueId });
export const interruptAgentChat = (runId: string) => invoke("interrupt_agent_chat", { runId });

// The `claude` tool and the local MCP server.
export const detectClaudeCli = () => invoke("detect_claude_cli", none);
export const registerClaudeMcp = (endpoint: string, token: string) =>
  invoke("register_claude_mcp", { endpoint, token });
export const openVaultInClaudeCode = (vaultName: string, extraVaultNames: string[], initialPrompt: string | null) =>
  invoke("open_vault_in_claude_code", { vaultName, extraVaultNames, initialPrompt });
export const registerLocalMcp = () => invoke("register_local_mcp", none);

// Meetings and system audio.
export const meetingPromptAccept = (workspaceId: string, projectId: string) =>
  invoke("meeting_prompt_accept", { workspaceId, projectId });
export const meetingPromptDismiss = () => invoke("meeting_prompt_dismiss", none);
export const meetingPromptReady = () => invoke("meeting_prompt_ready", none);
export const meetingPromptState = () => invoke("meeting_prompt_state", none);
export const setMeetingPromptEnabled = (enabled: boolean) => invoke("set_meeting_prompt_enabled", { enabled });
export const startSystemAudio = (onPcm: HostChannel) => invoke("start_system_audio", { onPcm });
export const stopSystemAudio = () => invoke("stop_system_audio", none);
export const systemAudioSupported = () => invoke("system_audio_supported", none);

// The menu-bar icon.
export const setTrayLabels = (labels: TrayLabels) => invoke("set_tray_labels", { labels });

// The main window's first close without a tray icon: true while the window waits for the page to
// tell how the app keeps running, false once it has hidden without that.
export const claimCloseNotice = () => invoke("claim_close_notice", none);
