// Draws the page into its root.
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { hasBridge } from "../bridge";
import { parsePageMode } from "../routing/route";
import { startVaults } from "../vault/store";
import { Page } from "./Page";
import "../ui/app.css";

export function mountPage(): void {
  if (hasBridge() && parsePageMode(window.location.hash).mode === "app") startVaults();
  const root = document.getElementById("root");
  if (!root) return;
  const page = createRoot(root);
  // Drawn now, within this script, so that the first frame the window paints is the app's.
  flushSync(() =>
    page.render(
      <StrictMode>
        <Page />
      </StrictMode>,
    ),
  );
}
