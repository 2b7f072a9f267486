// The model last chosen for each agent kind, kept under "quevra-desktop.agent-models" as an
// object from agent kind to model id. Anything else there reads as no choice.
const KEY = "quevra-desktop.agent-models";

export type AgentKind = "claude" | "codex";

function stored(): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(window.localStorage.getItem(KEY) ?? "null");
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function lastModel(agent: AgentKind): string | null {
  const id = stored()[agent];
  return typeof id === "string" ? id : null;
}

export function rememberModel(agent: AgentKind, modelId: string): void {
  try {
    window.localStorage.setItem(KEY, JSON.stringify({ ...stored(), [agent]: modelId }));
  } catch (e) {
    console.error(`remembering the model: ${e instanceof Error ? e.message : String(e)}`);
  }
}
