// Desktop notifications through the page's own Notification interface. When the page has not yet
// decided the permission it asks the notification plug-in first; a failure is only logged.
import { isNotificationPermissionGranted, requestNotificationPermission } from "../bridge";

async function permitted(): Promise<boolean> {
  if (typeof Notification === "undefined") return false;
  if (Notification.permission === "granted") return true;
  if (Notification.permission === "denied") return false;
  if ((await isNotificationPermissionGranted()) === true) return true;
  return (await requestNotificationPermission()) === "granted";
}

export async function notify(title: string, body: string): Promise<void> {
  try {
    if (await permitted()) new Notification(title, { body });
  } catch (e) {
    console.error(`notification: ${e instanceof Error ? e.message : String(e)}`);
  }
}
