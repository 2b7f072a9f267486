// The app's own menu: a "Window" menu of the shell's standard window items and, after them, the
// way to quit ("Quit Quevra", Ctrl+Q), set as the application menu. Closing the main window only
// hides it, so this is how a desktop without a tray icon ends the app: with code 0, as the tray's
// quit does. Built again when the page's language changes, the old one given back.
import { closeResource, createChannel, exitApp, newMenu, setAsAppMenu, type HostChannel } from "../bridge";

export const WINDOW_ITEMS = ["Minimize", "Maximize", "Separator", "BringAllToFront", "CloseWindow"] as const;
export const QUIT_ID = "quit";
export const QUIT_ACCELERATOR = "CmdOrCtrl+Q";

// The channel each menu's items answer on, by the menu's resource id.
const handlers = new Map<number, HostChannel>();

function quitHandler(): HostChannel {
  return createChannel<string>(
    (id) => {
      if (id === QUIT_ID) exitApp(0).catch(() => {}); // a refusal is logged by the bridge
    },
    (raw) => (typeof raw === "string" ? raw : null),
  );
}

/** Builds the menu and sets it; answers the menu's resource ids, the app menu's last. */
export async function setAppMenu(windowMenuTitle: string, quitText: string): Promise<number[]> {
  const handler = quitHandler();
  const items = [];
  for (const item of WINDOW_ITEMS) items.push(await newMenu("Predefined", { item }));
  items.push(await newMenu("Predefined", { item: "Separator" }));
  items.push(await newMenu("MenuItem", { id: QUIT_ID, text: quitText, accelerator: QUIT_ACCELERATOR, handler }));
  const [windowMenu] = await newMenu("Submenu", { text: windowMenuTitle, items: items.map(([rid, kind]) => [rid, kind]) });
  const [menu] = await newMenu("Menu", { items: [[windowMenu, "Submenu"]] });
  handlers.set(menu, handler);
  await setAsAppMenu(menu);
  return [...items.map(([rid]) => rid), windowMenu, menu];
}

export async function releaseMenu(rids: number[]): Promise<void> {
  for (const rid of rids) {
    handlers.get(rid)?.close();
    handlers.delete(rid);
  }
  await Promise.allSettled(rids.map((rid) => closeResource(rid)));
}
