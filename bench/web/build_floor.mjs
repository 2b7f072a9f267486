// Builds the bare pages the page is measured against, with the page's own build settings and the
// very copies of the packages the page ships (web/node_modules). Usage: node build_floor.mjs <output folder>
import { readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';

const out = process.argv[2];
if (!out) {
  console.error('usage: build_floor.mjs <output folder>');
  process.exit(2);
}
const web = fileURLToPath(new URL('../../web/', import.meta.url));
const floor = fileURLToPath(new URL('./floor/', import.meta.url));
// Vite's module entry, as the page's build loads it.
const viteDir = `${web}node_modules/vite/`;
const viteEntry = JSON.parse(readFileSync(`${viteDir}package.json`, 'utf8')).exports['.'].import.default;
const { build, loadConfigFromFile, mergeConfig } = await import(pathToFileURL(viteDir + viteEntry).href);

// The packages these pages import themselves, taken from the page's own node_modules.
const packages = ['react', 'react-dom', '@codemirror/state', '@codemirror/view'];
const alias = packages.map((name) => ({ find: name, replacement: `${web}node_modules/${name}` }));

const page = await loadConfigFromFile({ command: 'build', mode: 'production' }, `${web}vite.config.ts`, web);
await build(
  mergeConfig(page.config, {
    configFile: false,
    root: floor,
    logLevel: 'warn',
    resolve: { alias },
    build: {
      outDir: out,
      emptyOutDir: true,
      rollupOptions: { input: { index: `${floor}index.html`, editor: `${floor}editor.html` } },
    },
  }),
);
