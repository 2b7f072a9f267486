// The page's first script, kept small so that it runs soon after the page arrives: it asks for
// the vault list, the first thing the application shows, and then loads the application, which
// finds the answer waiting or on its way.
import { hasBridge } from "./bridge/client";
import { parsePageMode } from "./routing/route";
import { askVaultsEarly } from "./vault/earlyList";

performance.mark("quevra:start");
if (hasBridge() && parsePageMode(window.location.hash).mode === "app") askVaultsEarly();
void import("./app/mount").then(({ mountPage }) => mountPage());
