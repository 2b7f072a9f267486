// Notifications through the page's own Notification interface. While the page has not decided
// the permission, the notification plug-in says whether the app may notify.
import { isNotificationPermissionGranted } from "../bridge";

export async function notificationsAllowed(): Promise<boolean> {
  if (typeof Notification === "undefined") return false;
  if (Notification.permission !== "default") return Notification.permission === "granted";
  try {
    return (await isNotificationPermissionGranted()) === true;
  } catch {
    // logged by the bridge; without an answer the page does not notify
    return false;
  }
}

/** Shows a notification when the app may; answers whether it was shown. Never rejects: a failure is logged. */
export async function notify(title: string, body?: string): Promise<boolean> {
  if (!(await notificationsAllowed())) return false;
  try {
    new Notification(title, body === undefined ? undefined : { body });
    return true;
  } catch (e) {
    console.error(`notification: ${e instanceof Error ? e.message : String(e)}`);
    return false;
  }
}
