// Draws the page into its root.
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { hasBridge } from "../bridge";
import { parsePageMode } from "../routing/route";
import { startVaults } from "../vault/store";
import { Page } from "./Page";
import "../ui/app.css";
import "../ui/layout.css";

// How long the first drawing waits for a vault list on its way: the answer usually comes while
// this code loads, and a screen drawn without it would be drawn again at once.
const LIST_WAIT_MS = 100;

export async function mountPage(): Promise<void> {
  if (hasBridge() && parsePageMode(window.location.hash).mode === "app") {
    await Promise.race([startVaults(), new Promise((resolve) => setTimeout(resolve, LIST_WAIT_MS))]);
  }
  const root = document.getElementById("root");
  if (!root) return;
  const page = createRoot(root);
  // Drawn at once rather than in a later task, so that the first frame painted is the app's.
  flushSync(() =>
    page.render(
      <StrictMode>
        <Page />
      </StrictMode>,
    ),
  );
}
