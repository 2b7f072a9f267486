// The app's own menu: a "Window" menu of the shell's standard window items, set as the
// application menu. Built again when the page's language changes, the old one given back.
import { closeResource, newMenu, setAsAppMenu } from "../bridge";

export const WINDOW_ITEMS = ["Minimize", "Maximize", "Separator", "BringAllToFront", "CloseWindow"] as const;

/** Builds the menu and sets it; answers the menu's resource ids, the app menu's last. */
export async function setAppMenu(windowMenuTitle: string): Promise<number[]> {
  const items = [];
  for (const item of WINDOW_ITEMS) items.push(await newMenu("Predefined", { item }));
  const [windowMenu] = await newMenu("Submenu", { text: windowMenuTitle, items: items.map(([rid, kind]) => [rid, kind]) });
  const [menu] = await newMenu("Menu", { items: [[windowMenu, "Submenu"]] });
  await setAsAppMenu(menu);
  return [...items.map(([rid]) => rid), windowMenu, menu];
}

export async function releaseMenu(rids: number[]): Promise<void> {
  await Promise.allSettled(rids.map((rid) => closeResource(rid)));
}
