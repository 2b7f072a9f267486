// Chooses what this window shows from its URL's hash.
import { hasBridge } from "../bridge";
import { useTexts } from "../i18n/texts";
import { parsePageMode } from "../routing/route";
import { CallView } from "../views/call/CallView";
import { MeetingPromptPage } from "../views/meetingPrompt/MeetingPromptPage";
import { AppShell } from "./AppShell";
import { useHash } from "./useHash";

export function Page() {
  const hash = useHash();
  const texts = useTexts();
  if (!hasBridge()) {
    return (
      <main className="outside" data-testid="outside">
        <h1>{texts.appName}</h1>
        <p>{texts.outside}</p>
      </main>
    );
  }
  const mode = parsePageMode(hash);
  switch (mode.mode) {
    case "call":
      return <CallView channelId={mode.channelId} callId={mode.callId} />;
    case "meeting-prompt":
      return <MeetingPromptPage />;
    case "app":
      return <AppShell route={mode.route} />;
  }
}
