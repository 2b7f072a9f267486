// Chooses what this window shows from its URL's hash. The call view and the meeting prompt are
// windows of their own: their code loads only there.
import { Suspense } from "react";
import { hasBridge } from "../bridge";
import { useTexts } from "../i18n/texts";
import { parsePageMode } from "../routing/route";
import { preloadable } from "../ui/preloadable";
import { AppShell } from "./AppShell";
import { useHash } from "./useHash";

const CallView = preloadable(() => import("../views/call/CallView").then((m) => m.CallView));
const MeetingPromptPage = preloadable(() =>
  import("../views/meetingPrompt/MeetingPromptPage").then((m) => m.MeetingPromptPage),
);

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
      return (
        <Suspense fallback={null}>
          <CallView channelId={mode.channelId} callId={mode.callId} />
        </Suspense>
      );
    case "meeting-prompt":
      return (
        <Suspense fallback={null}>
          <MeetingPromptPage />
        </Suspense>
      );
    case "app":
      return <AppShell route={mode.route} />;
  }
}
