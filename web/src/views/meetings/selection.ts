// The vault and folder the meetings view records into, shared by the main page (which selects
// them when a meeting prompt is accepted) and the view. `recorderRequest` counts the requests to
// open the recorder, so that the view can react to each one.
import { useSyncExternalStore } from "react";
import type { MeetingTarget } from "../../settings/store";
import { preferredVault } from "./projects";

export interface MeetingSelection {
  vault: string | null;
  folder: string | null;
  recorderRequest: number;
}

let selection: MeetingSelection = { vault: null, folder: null, recorderRequest: 0 };
const subscribers = new Set<() => void>();

export const meetingSelection = (): MeetingSelection => selection;

export function selectMeetingTarget(vault: string | null, folder: string | null, openRecorder = false): void {
  selection = { vault, folder, recorderRequest: selection.recorderRequest + (openRecorder ? 1 : 0) };
  for (const fn of subscribers) fn();
}

export function subscribeMeetingSelection(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useMeetingSelection(): MeetingSelection {
  return useSyncExternalStore(subscribeMeetingSelection, meetingSelection);
}

/**
 * Once the vaults are listed: keeps a target already chosen among them (an accepted meeting
 * prompt may have chosen one while the list was on its way), else offers the last meeting
 * target, else the vault the user works in, else the first.
 */
export function offerFirstTarget(names: readonly string[], last: MeetingTarget | null, current: string | null): void {
  const chosen = selection.vault;
  if (chosen !== null && names.includes(chosen)) return;
  const vault = preferredVault(names, last?.workspaceId, current);
  if (vault !== null) selectMeetingTarget(vault, vault === last?.workspaceId ? last.projectId : null);
}
