// What the main page does for meetings: keeps the native side's prompting in step with the
// setting, remembers the current vault and folder as the last meeting target, and opens the
// meetings view when a prompt is accepted or the menu-bar item is chosen.
import { useEffect } from "react";
import { setMeetingPromptEnabled, subscribe } from "../../bridge";
import { navigate } from "../../routing/route";
import { updateSetting, useSettings } from "../../settings/store";
import { selectMeetingTarget, subscribeMeetingSelection, meetingSelection } from "./selection";

/** `started`: the page's first screen is shown, and the native side may be told the setting. */
export function useMeetingHooks(started: boolean): void {
  const { promptOnDetect } = useSettings().meetingDetect;
  useEffect(() => {
    if (!started) return;
    // Only logged on failure (by the bridge).
    setMeetingPromptEnabled(promptOnDetect).catch(() => {});
  }, [promptOnDetect, started]);

  useEffect(() => {
    let saved = "";
    const save = () => {
      const { vault, folder } = meetingSelection();
      const key = `${vault}\n${folder}`;
      if (vault === null || folder === null || key === saved) return;
      saved = key;
      updateSetting("meetingTarget", { workspaceId: vault, projectId: folder });
    };
    save();
    return subscribeMeetingSelection(save);
  }, []);

  useEffect(() => {
    const stopAccepted = subscribe("meeting-prompt:accepted", ({ workspaceId, projectId }) => {
      selectMeetingTarget(workspaceId, projectId, true);
      navigate({ view: "meetings" });
    });
    const stopTray = subscribe("tray:open-meetings", () => navigate({ view: "meetings" }));
    return () => {
      stopAccepted();
      stopTray();
    };
  }, []);
}
