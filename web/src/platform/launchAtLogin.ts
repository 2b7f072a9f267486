// Launch at login: the device setting in "quevra-desktop.schedule-runner", switched through the
// autostart plug-in at once. A failure is logged and answered; the setting keeps the choice.
import { disableAutostart, enableAutostart, errorText } from "../bridge";
import { updateSetting } from "../settings/store";

export async function setLaunchAtLogin(on: boolean): Promise<string | null> {
  updateSetting("scheduleRunner", { launchAtLogin: on });
  try {
    await (on ? enableAutostart() : disableAutostart());
    return null;
  } catch (e) {
    // the bridge has logged the command and its error
    return errorText(e);
  }
}
