import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The app's scheme answers without CORS headers, so a module fetched in "cors" mode would not
// load: the page's own scripts and styles are requested as plain same-origin loads.
const sameOriginAssets = (): Plugin => ({
  name: "quevra-same-origin-assets",
  enforce: "post",
  transformIndexHtml: (html) => html.replace(/ crossorigin(="[^"]*")?/g, ""),
});

// The page's first script is small and loads the application itself; the application's code is
// fetched (and parsed) beside it instead of after it.
const preloadApplication = (): Plugin => ({
  name: "quevra-preload-application",
  enforce: "post",
  transformIndexHtml: (_html, context) => {
    const chunk = Object.values(context.bundle ?? {}).find(
      (c) => c.type === "chunk" && c.moduleIds.some((id) => id.endsWith("/src/app/mount.tsx")),
    );
    if (!chunk) return [];
    return [{ tag: "link", attrs: { rel: "modulepreload", href: `/${chunk.fileName}` }, injectTo: "head" }];
  },
});

// The build lands in the repository's dist/, the folder the native build embeds.
const outDir = fileURLToPath(new URL("../dist", import.meta.url));

export default defineConfig({
  plugins: [react(), preloadApplication(), sameOriginAssets()],
  base: "/",
  build: {
    outDir,
    emptyOutDir: true,
    target: "safari15",
    // The page's policy forbids inline code: nothing may be inlined as a data: script.
    assetsInlineLimit: 0,
    modulePreload: false,
    // One stylesheet, linked by the page: a view's styles loaded with its code would come through
    // a "cors" request as well.
    cssCodeSplit: false,
    chunkSizeWarningLimit: 800,
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
