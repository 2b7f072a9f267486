// The meeting prompt window's page: shows the detected meeting, asks to be shown once it has
// one, offers the vaults and their folders as where to record, and accepts or dismisses.
// Failures of its calls are only logged (by the bridge).
import "../../ui/sessions.css";
import { useEffect, useState } from "react";
import {
  listVaults, meetingPromptAccept, meetingPromptDismiss, meetingPromptReady, meetingPromptState, subscribe,
  type MeetingPayload,
} from "../../bridge";
import { useSessionTexts } from "../../i18n/sessionTexts";
import { useTexts } from "../../i18n/texts";
import { readSetting, updateSetting } from "../../settings/store";
import { storedCurrent } from "../../vault/store";
import { listProjects } from "../meetings/projects";
import { NO_CHOICE, TargetChooser, type TargetChoice } from "./targetChoice";

function useMeeting(): MeetingPayload | null {
  const [meeting, setMeeting] = useState<MeetingPayload | null>(null);
  useEffect(() => {
    let live = true;
    const offer = (payload: MeetingPayload | null) => {
      if (!live) return;
      setMeeting(payload);
      if (payload) meetingPromptReady().catch(() => {});
    };
    const stop = subscribe("meeting-prompt:changed", offer);
    meetingPromptState().then(offer, () => {});
    return () => {
      live = false;
      stop();
    };
  }, []);
  return meeting;
}

// The vaults and, for the chosen one, its folders (targetChoice.ts).
function useTargets() {
  const [choice, setChoice] = useState<TargetChoice>(NO_CHOICE);
  const [chooser] = useState(
    () =>
      new TargetChooser(
        {
          listVaults: async () => (await listVaults()).map((v) => v.name),
          listFolders: listProjects,
          last: () => {
            const last = readSetting(window.localStorage, "meetingTarget");
            return last ? { vault: last.workspaceId, folder: last.projectId } : null;
          },
          current: storedCurrent,
        },
        setChoice,
      ),
  );
  useEffect(() => {
    void chooser.start();
  }, [chooser]);
  const target = choice.vault !== null && choice.folder !== null ? { vault: choice.vault, folder: choice.folder } : null;
  return {
    vaults: choice.vaults,
    folders: choice.folders,
    vault: choice.vault,
    target,
    chooseVault: (vault: string) => void chooser.chooseVault(vault),
    chooseFolder: (folder: string) => chooser.chooseFolder(folder),
  };
}

export function MeetingPromptPage() {
  const texts = useTexts();
  const own = useSessionTexts();
  const meeting = useMeeting();
  const { vaults, folders, vault, target, chooseVault, chooseFolder } = useTargets();

  const accept = () => {
    if (!target) return;
    updateSetting("meetingTarget", { workspaceId: target.vault, projectId: target.folder });
    meetingPromptAccept(target.vault, target.folder).catch(() => {});
  };

  return (
    <main className="meeting-prompt" data-session={meeting?.sessionId ?? ""}>
      <p id="meeting-question">{meeting ? texts.meetingQuestion(meeting.appName) : ""}</p>
      <label className="prompt-field">
        <span>{own.workspace}</span>
        <select data-testid="prompt-vault" value={vault ?? ""} onChange={(e) => chooseVault(e.target.value)}>
          {vaults.map((v) => (
            <option key={v} value={v}>{v}</option>
          ))}
        </select>
      </label>
      <label className="prompt-field">
        <span>{own.project}</span>
        <select data-testid="prompt-folder" value={target?.folder ?? ""} onChange={(e) => chooseFolder(e.target.value)}>
          {folders.map((f) => (
            <option key={f} value={f}>{f}</option>
          ))}
        </select>
      </label>
      <div className="prompt-buttons">
        <button type="button" className="primary" data-testid="prompt-accept" disabled={!target} onClick={accept}>
          {own.setUpRecording}
        </button>
        <button id="meeting-dismiss" data-testid="prompt-dismiss" type="button" onClick={() => meetingPromptDismiss().catch(() => {})}>
          {texts.dismiss}
        </button>
      </div>
    </main>
  );
}
