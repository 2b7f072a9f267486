// Where an agent works: a vault, one of its folders (the project), extra vaults, and which agent.
import type { AgentKind } from "./agentModels";

export interface Place {
  vault: string;
  folder: string;
  extraVaults: string[];
  agent: AgentKind;
}

const sameList = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && [...a].sort().every((v, i) => v === [...b].sort()[i]);

/** Whether a change of place gives the agent another context: a chat for the old one ends. */
export function placeChanged(place: Place, next: Partial<Place>): boolean {
  return (
    (next.vault !== undefined && next.vault !== place.vault) ||
    (next.folder !== undefined && next.folder !== place.folder) ||
    (next.agent !== undefined && next.agent !== place.agent) ||
    (next.extraVaults !== undefined && !sameList(next.extraVaults, place.extraVaults))
  );
}
