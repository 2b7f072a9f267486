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
import { listProjects } from "../meetings/projects";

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

interface Target {
  vault: string;
  folder: string;
}

// The vaults and, for the chosen one, its folders; the last target first while it still exists.
function useTargets() {
  const [vaults, setVaults] = useState<string[]>([]);
  const [folders, setFolders] = useState<string[]>([]);
  const [target, setTarget] = useState<Target | null>(null);

  useEffect(() => {
    let live = true;
    (async () => {
      const names = (await listVaults()).map((v) => v.name);
      const last = readSetting(window.localStorage, "meetingTarget");
      let chosen: Target | null = null;
      if (last && names.includes(last.workspaceId)) {
        const lastFolders = await listProjects(last.workspaceId);
        if (lastFolders.includes(last.projectId)) {
          chosen = { vault: last.workspaceId, folder: last.projectId };
          if (live) setFolders(lastFolders);
        }
      }
      if (!chosen && names[0] !== undefined) {
        const firstFolders = await listProjects(names[0]);
        chosen = { vault: names[0], folder: firstFolders[0] ?? "docs" };
        if (live) setFolders(firstFolders);
      }
      if (live) {
        setVaults(names);
        setTarget(chosen);
      }
    })().catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const chooseVault = (vault: string) => {
    listProjects(vault).then(
      (list) => {
        setFolders(list);
        setTarget({ vault, folder: list[0] ?? "docs" });
      },
      () => {},
    );
  };
  const chooseFolder = (folder: string) => setTarget((t) => (t ? { ...t, folder } : t));
  return { vaults, folders, target, chooseVault, chooseFolder };
}

export function MeetingPromptPage() {
  const texts = useTexts();
  const own = useSessionTexts();
  const meeting = useMeeting();
  const { vaults, folders, target, chooseVault, chooseFolder } = useTargets();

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
        <select data-testid="prompt-vault" value={target?.vault ?? ""} onChange={(e) => chooseVault(e.target.value)}>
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
