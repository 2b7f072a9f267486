import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Page } from "./app/Page";
import "./ui/app.css";

performance.mark("quevra:start");
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Page />
    </StrictMode>,
  );
}
