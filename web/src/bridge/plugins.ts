// The window shell's own commands that the page uses, each allowed by the window grants.
import { invoke, type HostChannel } from "./client";

export interface WindowOptions {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth?: number;
  minHeight?: number;
  focus?: boolean;
}

/** The answer of the updater's check: null when no newer version is offered. */
export interface UpdateOffer {
  version: string;
  currentVersion: string;
  notes: string | null;
  pubDate: string | null;
}

/** One message of an update's download. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

/** A menu resource as the shell answers it: id number, kind, item id. */
export type MenuRef = [number, string, string?];

export type MenuItemOptions =
  | { item: "Minimize" | "Maximize" | "Separator" | "BringAllToFront" | "CloseWindow" | "Quit" | string }
  | { id?: string; text: string; enabled?: boolean; accelerator?: string }
  | { text: string; items: MenuItemOptions[] };

export interface Plugins {
  "plugin:webview|create_webview_window": { args: { options: WindowOptions }; result: null };
  "plugin:window|get_all_windows": { args: Record<string, never>; result: string[] };
  "plugin:window|set_focus": { args: { label: string }; result: null };
  "plugin:window|show": { args: { label: string }; result: null };
  "plugin:window|hide": { args: { label: string }; result: null };
  "plugin:window|unminimize": { args: { label: string }; result: null };
  "plugin:window|destroy": { args: { label?: string }; result: null };
  "plugin:resources|close": { args: { rid: number }; result: null };
  "plugin:window|set_badge_count": { args: { label: string; value: number | null }; result: null };
  "plugin:app|version": { args: Record<string, never>; result: string };
  "plugin:updater|check": { args: Record<string, never>; result: UpdateOffer | null };
  "plugin:updater|download_and_install": { args: { onEvent: HostChannel }; result: null };
  "plugin:process|restart": { args: Record<string, never>; result: null };
  "plugin:process|exit": { args: { code: number }; result: null };
  "plugin:autostart|enable": { args: Record<string, never>; result: null };
  "plugin:autostart|disable": { args: Record<string, never>; result: null };
  "plugin:autostart|is_enabled": { args: Record<string, never>; result: boolean };
  "plugin:deep-link|get_current": { args: Record<string, never>; result: string[] | null };
  "plugin:notification|is_permission_granted": { args: Record<string, never>; result: boolean | null };
  "plugin:notification|request_permission": { args: Record<string, never>; result: string };
  "plugin:menu|new": {
    args: { kind: "Menu" | "Submenu" | "MenuItem" | "Predefined"; options: Record<string, unknown>; handler?: HostChannel };
    result: MenuRef;
  };
  "plugin:menu|set_as_app_menu": { args: { rid: number }; result: MenuRef | null };
  "plugin:opener|open_url": { args: { url: string }; result: null };
}

const none = {} as Record<string, never>;

export const createWebviewWindow = (options: WindowOptions) =>
  invoke("plugin:webview|create_webview_window", { options });
export const getAllWindows = () => invoke("plugin:window|get_all_windows", none);
export const setWindowFocus = (label: string) => invoke("plugin:window|set_focus", { label });
export const showWindow = (label: string) => invoke("plugin:window|show", { label });
export const hideWindow = (label: string) => invoke("plugin:window|hide", { label });
/** Closes a window; without a label, the calling page's own. */
export const destroyWindow = (label?: string) => invoke("plugin:window|destroy", label === undefined ? {} : { label });
export const closeResource = (rid: number) => invoke("plugin:resources|close", { rid });
export const setBadgeCount = (label: string, value: number | null) =>
  invoke("plugin:window|set_badge_count", { label, value });
export const appVersion = () => invoke("plugin:app|version", none);
export const checkForUpdate = () => invoke("plugin:updater|check", none);
export const downloadAndInstall = (onEvent: HostChannel) => invoke("plugin:updater|download_and_install", { onEvent });
export const restartApp = () => invoke("plugin:process|restart", none);
/** Ends the app with the code: an exit that carries a code is not held back. */
export const exitApp = (code: number) => invoke("plugin:process|exit", { code });
export const enableAutostart = () => invoke("plugin:autostart|enable", none);
export const disableAutostart = () => invoke("plugin:autostart|disable", none);
export const isAutostartEnabled = () => invoke("plugin:autostart|is_enabled", none);
export const currentDeepLinks = () => invoke("plugin:deep-link|get_current", none);
export const isNotificationPermissionGranted = () => invoke("plugin:notification|is_permission_granted", none);
export const requestNotificationPermission = () => invoke("plugin:notification|request_permission", none);
export const newMenu = (kind: Plugins["plugin:menu|new"]["args"]["kind"], options: Record<string, unknown>) =>
  invoke("plugin:menu|new", { kind, options });
export const setAsAppMenu = (rid: number) => invoke("plugin:menu|set_as_app_menu", { rid });
export const openUrl = (url: string) => invoke("plugin:opener|open_url", { url });
