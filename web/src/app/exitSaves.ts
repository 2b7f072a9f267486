// Every way out of the app (Ctrl+Q, the tray's quit, a signal to end) first asks the page: what
// is unsaved is written, then the page asks for the same exit itself. A save that fails is logged
// and the app ends all the same; the native side does not wait for the page past its own bound.
import { exitApp, subscribe } from "../bridge";
import * as pendingSaves from "./pendingSaves";

export function saveBeforeExit(): () => void {
  return subscribe("app:exit-requested", ({ code }) => {
    pendingSaves
      .waitAll()
      .catch((error: unknown) => console.error(`exit: ${error instanceof Error ? error.message : String(error)}`))
      .then(() => exitApp(code))
      .catch(() => {}); // a refusal is logged by the bridge
  });
}
