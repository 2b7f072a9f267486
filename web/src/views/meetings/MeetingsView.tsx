// The meetings view: where to record (a vault and one of its folders) and the system-audio
// recorder with its level meter and clock. The recording is saved into that folder as a WAV
// file; one that could not be saved stays offered.
import "../../ui/sessions.css";
import { useEffect, useRef, useState } from "react";
import { hasBridge, listVaults, systemAudioSupported } from "../../bridge";
import { useSessionTexts } from "../../i18n/sessionTexts";
import { readSetting } from "../../settings/store";
import { getVaultState } from "../../vault/store";
import { listProjects } from "./projects";
import { discardRecording, saveRecording, startRecording, stopRecording, useRecorder } from "./recorder";
import { offerFirstTarget, selectMeetingTarget, useMeetingSelection } from "./selection";

function useSystemAudioSupported(): boolean | null {
  const [supported, setSupported] = useState<boolean | null>(hasBridge() ? null : false);
  useEffect(() => {
    if (!hasBridge()) return;
    systemAudioSupported().then(setSupported, () => setSupported(false));
  }, []);
  return supported;
}

// The vaults, and the folders of the selected one. With nothing selected yet, the last meeting
// target while it exists, else the vault the user works in, else the first.
function useTargetChoice() {
  const selection = useMeetingSelection();
  const [vaults, setVaults] = useState<string[]>([]);
  const [folders, setFolders] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    listVaults().then(
      (list) => {
        if (!live) return;
        const names = list.map((v) => v.name);
        setVaults(names);
        offerFirstTarget(names, readSetting(window.localStorage, "meetingTarget"), getVaultState().current);
      },
      (e: unknown) => live && setError(e instanceof Error ? e.message : String(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (selection.vault === null) return;
    let live = true;
    listProjects(selection.vault).then(
      (list) => {
        if (!live) return;
        setFolders(list);
        if (selection.folder === null || !list.includes(selection.folder)) selectMeetingTarget(selection.vault, list[0] ?? "docs");
      },
      (e: unknown) => {
        if (!live) return;
        // The vault's own folder is still offered.
        setError(e instanceof Error ? e.message : String(e));
        setFolders(["docs"]);
        if (selection.folder === null) selectMeetingTarget(selection.vault, "docs");
      },
    );
    return () => {
      live = false;
    };
  }, [selection.vault, selection.folder]);

  return { selection, vaults, folders, error };
}

const clock = (seconds: number) =>
  `${Math.floor(seconds / 3600)}:${String(Math.floor((seconds % 3600) / 60)).padStart(2, "0")}:${String(Math.floor(seconds % 60)).padStart(2, "0")}`;

export function MeetingsView() {
  const texts = useSessionTexts();
  const supported = useSystemAudioSupported();
  const recorder = useRecorder();
  const { selection, vaults, folders, error } = useTargetChoice();
  const startButton = useRef<HTMLButtonElement>(null);

  // A request to open the recorder (an accepted meeting prompt) brings it into view.
  useEffect(() => {
    if (selection.recorderRequest > 0) startButton.current?.scrollIntoView({ block: "nearest" });
  }, [selection.recorderRequest]);

  const busy = recorder.phase !== "idle";
  const target = selection.vault !== null && selection.folder !== null ? { vault: selection.vault, folder: selection.folder } : null;
  const seconds = recorder.samples / (recorder.sampleRate || 16000);

  return (
    <section className="meetings" data-view="meetings" data-vault={selection.vault ?? ""} data-folder={selection.folder ?? ""}>
      <h1>{texts.meetingsTitle}</h1>
      {error && <p className="error" role="alert">{error}</p>}
      <div className="card recorder" data-testid="recorder" data-recorder-request={selection.recorderRequest} data-phase={recorder.phase}>
        <h2>{texts.recordInto}</h2>
        <div className="row">
          <label className="field">
            <span>{texts.workspace}</span>
            <select data-testid="meeting-vault" value={selection.vault ?? ""} disabled={busy}
              onChange={(e) => selectMeetingTarget(e.target.value, null)}>
              {vaults.map((v) => <option key={v} value={v}>{v}</option>)}
            </select>
          </label>
          <label className="field">
            <span>{texts.project}</span>
            <select data-testid="meeting-folder" value={selection.folder ?? ""} disabled={busy}
              onChange={(e) => selectMeetingTarget(selection.vault, e.target.value)}>
              {folders.map((f) => <option key={f} value={f}>{f}</option>)}
            </select>
          </label>
        </div>
        <h2>{texts.systemAudio}</h2>
        {supported === false && <p className="muted" data-testid="system-audio-missing">{texts.systemAudioMissing}</p>}
        {supported && (
          <div className="row">
            {recorder.phase === "idle" || recorder.phase === "starting" ? (
              <button ref={startButton} type="button" className="primary" data-testid="record-start"
                disabled={!target || recorder.phase === "starting"} onClick={() => target && void startRecording(target)}>
                {texts.startRecording}
              </button>
            ) : (
              <button type="button" className="danger" data-testid="record-stop" disabled={recorder.phase === "stopping"}
                onClick={() => void stopRecording()}>
                {texts.stopRecording}
              </button>
            )}
            <meter data-testid="record-level" data-level={recorder.level.toFixed(3)} min={0} max={1} value={busy ? recorder.level : 0} />
            <span data-testid="record-elapsed" data-seconds={Math.floor(seconds)}>{clock(busy ? seconds : 0)}</span>
          </div>
        )}
        {recorder.error && <p className="error" role="alert">{recorder.error}</p>}
        {recorder.savedPath && <p data-testid="saved-path" data-path={recorder.savedPath}>{texts.saved(recorder.savedPath)}</p>}
        {recorder.unsaved.map((unsaved) => (
          <div key={unsaved.id} data-testid="unsaved" data-unsaved-id={unsaved.id} className="unsaved">
            {unsaved.saving ? (
              <p className="muted">{texts.saving}</p>
            ) : (
              <>
                {unsaved.error && <p className="error" role="alert">{texts.saveFailed} {unsaved.error}</p>}
                <button type="button" data-testid="record-save" onClick={() => void saveRecording(unsaved.id)}>{texts.saveAgain}</button>
                <button type="button" className="danger" onClick={() => discardRecording(unsaved.id)}>{texts.discard}</button>
              </>
            )}
          </div>
        ))}
      </div>
    </section>
  );
}
