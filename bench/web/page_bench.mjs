// Reads the page's own performance marks in the real window: start to the vault list shown, a
// tree of 2,000 documents, opening a 1 MiB document, a keystroke to the next frame, and the size
// of the shipped assets compressed.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { brotliCompressSync } from 'node:zlib';
import { Key } from 'selenium-webdriver';
import { makeTestHome } from '../../tests/support/headless.mjs';
import { startSession } from '../../tests/support/webdriver.mjs';

const bin = process.argv[2];
const dist = new URL('../../dist/', import.meta.url).pathname;
const home = makeTestHome('quevra-web-bench-');
const vault = join(home.data, 'com.quevra.desktop', 'vaults', 'big');
mkdirSync(join(vault, 'docs'), { recursive: true });
for (let i = 0; i < 2000; i += 1) {
  const dir = join(vault, 'docs', `area-${i % 20}`);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `note-${i}.md`), `# Note ${i}\n\nSome text of note ${i}.\n`);
}
const line = 'A line of a large document, long enough to look like prose in a real note.\n';
writeFileSync(join(vault, 'docs', 'large.md'), `# Large\n\n${line.repeat(Math.ceil((1 << 20) / line.length))}`);
const git = (...args) => execFileSync('git', ['-c', 'user.name=Bench', '-c', 'user.email=b@example.com', ...args], { cwd: vault });
git('init', '-q', '-b', 'main');
git('add', '-A');
git('commit', '-q', '-m', 'seed');

const session = await startSession({ bin, args: ['--automation'], env: { ...process.env, ...home.env } });
const { driver } = session;
const page = (s, ...a) => driver.executeScript(s, ...a);
const until = async (s, what) => {
  for (let i = 0; i < 600; i += 1) {
    const v = await page(s);
    if (v) return v;
    await sleep(50);
  }
  throw new Error(`timed out: ${what}`);
};
const mark = (name) => `return performance.getEntriesByName('${name}').map((m) => m.startTime)`;
const ms = (v) => `${v.toFixed(1)} ms`;
try {
  await until("return document.querySelector('[data-doc]')", 'the tree');
  const [listed] = await page(mark('quevra:vaults-listed'));
  const [shown] = await page(mark('quevra:vaults-shown'));
  const entries = await page(mark('quevra:entries-listed'));
  const tree = await page(mark('quevra:tree-shown'));
  // Each folder opened shows its 100 notes; open all 20 to see how many rows are built.
  for (let i = 0; i < 20; i += 1) {
    await page(`const closed = [...document.querySelectorAll('[data-folder][aria-expanded=false] .row-main')]; closed[0]?.click();`);
    await sleep(50);
  }
  const visibleRows = await page("return document.querySelectorAll('.tree-row').length");
  const treeRows = await page("return parseInt(document.querySelector('.rows-inner').style.height) / 28");

  await page("performance.clearMarks('quevra:editor-ready'); window.__openAt = performance.now(); location.hash = '#/docs/docs/large.md'");
  await until(mark('quevra:editor-ready') + '.length', 'the large document');
  const opened = await page("return performance.getEntriesByName('quevra:editor-ready')[0].startTime - window.__openAt");
  await until("return document.querySelector('[data-open-doc=\"docs/large.md\"] .cm-content')", 'its editor');

  await page(`window.__frames = [];
    document.querySelector('.cm-content').addEventListener('keydown', () => {
      const t = performance.now();
      requestAnimationFrame(() => window.__frames.push(performance.now() - t));
    }, true);`);
  const editor = await driver.findElement({ css: '.cm-content' });
  await driver.actions().click(editor).perform();
  for (let i = 0; i < 20; i += 1) await driver.actions().sendKeys('x').perform();
  await sleep(300);
  const frames = await page('return window.__frames');
  frames.sort((a, b) => a - b);

  // What a frame costs here at all, and what reading the document over the bridge costs.
  const idleFrame = await driver.executeAsyncScript(`const done = arguments[0]; const t = performance.now();
    requestAnimationFrame(() => requestAnimationFrame(() => done((performance.now() - t) / 2)));`);
  const read = await driver.executeAsyncScript(`const done = arguments[0]; const t = performance.now();
    window.__QUEVRA__.invoke('read_doc_source', { vaultName: 'big', path: 'docs/large.md' }).then(() => done(performance.now() - t));`);
  let compressed = 0;
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else compressed += brotliCompressSync(readFileSync(path)).length;
    }
  };
  walk(dist);

  console.log(`navigation start → vault list shown: ${ms(shown)} (list_vaults answered at ${ms(listed)}, rendering ${ms(shown - listed)})`);
  console.log(`2,000-document tree shown after list_doc_entries answered: ${ms(tree.at(-1) - entries.at(-1))}`);
  console.log(`rows built with every folder open: ${visibleRows} of ${treeRows}`);
  console.log(`1 MiB document to an editable view: ${ms(opened)}`);
  console.log(`keystroke to the next frame: median ${ms(frames[frames.length >> 1])}, worst ${ms(frames.at(-1))} (${frames.length} keys)`);
  console.log(`for comparison: one frame of the idle page ${ms(idleFrame)}; read_doc_source of 1 MiB ${ms(read)}`);
  console.log(`shipped assets, brotli: ${(compressed / 1024).toFixed(0)} KiB`);
} finally {
  await session.close();
  home.remove();
}
