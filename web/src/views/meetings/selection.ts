// The vault and folder the meetings view records into, shared by the main page (which selects
// them when a meeting prompt is accepted) and the view. `recorderRequest` counts the requests to
// open the recorder, so that the view can react to each one.
import { useSyncExternalStore } from "react";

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
