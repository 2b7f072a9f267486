// The meeting prompt window's page: shows the detected meeting, asks to be shown once it has
// one, and dismisses. Failures of its calls are only logged (by the bridge).
import { useEffect, useState } from "react";
import { meetingPromptDismiss, meetingPromptReady, meetingPromptState, subscribe, type MeetingPayload } from "../../bridge";
import { useTexts } from "../../i18n/texts";

export function MeetingPromptPage() {
  const texts = useTexts();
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

  return (
    <main className="meeting-prompt" data-session={meeting?.sessionId ?? ""}>
      <p id="meeting-question">{meeting ? texts.meetingQuestion(meeting.appName) : ""}</p>
      <button id="meeting-dismiss" type="button" onClick={() => meetingPromptDismiss().catch(() => {})}>
        {texts.dismiss}
      </button>
    </main>
  );
}
