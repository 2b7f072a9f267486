// The page's one updater, on the updater and process plug-ins and the pending saves.
import { useSyncExternalStore } from "react";
import * as pendingSaves from "../app/pendingSaves";
import { checkForUpdate, createChannel, downloadAndInstall, restartApp } from "../bridge";
import { parseDownloadEvent, parseOffer, Updater, type UpdateState } from "./updater";

export const appUpdater = new Updater({
  check: async () => parseOffer(await checkForUpdate()),
  downloadAndInstall: async (onEvent) => {
    const channel = createChannel(onEvent, parseDownloadEvent);
    try {
      await downloadAndInstall(channel);
    } finally {
      channel.close();
    }
  },
  restart: () => restartApp(),
  waitForSaves: () => pendingSaves.waitAll(),
});

export function useUpdateState(): UpdateState {
  return useSyncExternalStore(
    (fn) => appUpdater.subscribe(fn),
    () => appUpdater.current(),
  );
}
