// What the main page does for meetings: keeps the native side's prompting in step with the
// setting, remembers the current vault and folder as the last meeting target, and opens the
// meetings view when a prompt is accepted or the menu-bar item is chosen.
import { useEffect } from "react";
import { setMeetingPromptEnabled, subscribe } from "../../bridge";
import { navigate } from "../../routing/route";
import { updateSetting, useSettings } from "../../settings/store";
import { selectMeetingTarget, subscribeMeetingSelection, meetingSelection } from "./selection";

export function useMeetingHooks(): void {
  const { promptOnDetect } = useSettings().meetingDetect;
  useEffect(() => {
    // Only logged on failure (by the bridge).
    setMeetingPromptEnabled(promptOnDetect).catch(() => {});
  }, [promptOnDetect]);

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
