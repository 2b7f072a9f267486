// Measures the page in the real window beside bare pages of our own, in the same engine and the
// same host: start to the vault list shown (beside a React page that asks the host for the list
// and draws it), opening a 1 MiB document and keystrokes into it (beside a bare editor with the
// page's own extensions, reading the document through the host), a tree of 2,000 documents, and
// the size of the shipped assets compressed, and the longest task on the main thread while that
// document is saved (with its file unchanged, and after a change on disk that is merged in). Each launch of the app is followed by one of the
// bare pages' program, so that both see the same load
// (`bench/web/run.sh <program> <bare pages' program> [launches]`, 5 by default). Each figure is
// given as median (spread) for the page and for its floor, with their ratio; the last line holds
// the ratios, and the tree, the saves and the assets, against their goals. BENCH_TRACE=1 prints each step.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { brotliCompressSync } from 'node:zlib';
import { makeTestHome } from '../../tests/support/headless.mjs';
import { startSession } from '../../tests/support/webdriver.mjs';
import { EDITOR, timeOpen, typeKeys } from './frames.mjs';

const bin = process.argv[2];
const floorBin = process.argv[3];
const launches = Number(process.argv[4] ?? 5);
if (!bin || !floorBin || !Number.isInteger(launches) || launches < 1) {
  console.error('usage: page_bench.mjs <program> <bare pages\' program> [launches]');
  process.exit(2);
}
// The page against its floor: ratios; the tree and the assets: absolute.
const GOALS = { keyRatio: 1.1, shownRatio: 1.2, openRatio: 1.2, treeMs: 100, assetsKiB: 1536 };
const KEYS = 60;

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

const mark = (name) => `return performance.getEntriesByName('${name}').map((m) => m.startTime)`;

const step = (what) => process.env.BENCH_TRACE && console.error(`${new Date().toISOString()} ${what}`);

// Runs `measure` in a fresh launch of `program` with a WebDriver session on its window.
async function launch(program, measure) {
  const session = await startSession({ bin: program, args: ['--automation'], env: { ...process.env, ...home.env } });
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
  try {
    return await measure({ driver, page, until });
  } catch (error) {
    console.error(`${program}'s output:\n${session.output().slice(-4000)}`);
    throw error;
  } finally {
    await session.close();
    await instanceEnded();
  }
}

// The app and the bare pages' program are one application to the system: a launch made while
// the last one is still ending would hand itself over to it. The instance lock says when it has.
const instanceLock = join(home.data, 'com.quevra.desktop', 'instance.lock');
async function instanceEnded() {
  for (let i = 0; i < 300; i += 1) {
    try {
      execFileSync('flock', ['--nonblock', instanceLock, 'true']);
      return;
    } catch {
      await sleep(100);
    }
  }
  throw new Error('the last launch had not ended after 30 s');
}

// The vault list's marks: asked, answered, shown.
async function listMarks(page) {
  const [asked] = await page(mark('quevra:vaults-asked'));
  const [listed] = await page(mark('quevra:vaults-listed'));
  const [shown] = await page(mark('quevra:vaults-shown'));
  return { asked, listed, shown, native: listed - asked, render: shown - listed };
}

// Opening the 1 MiB document and typing into it, the same way in the page and in the bare editor.
async function openAndType(driver, page, hash) {
  step('opening the 1 MiB document');
  const open = await timeOpen(driver, hash);
  const box = await page(`const r = document.querySelector('${EDITOR}').closest('.cm-editor').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };`);
  step('typing');
  const keys = await typeKeys(driver, KEYS);
  return { opened: open.shown, openPainted: open.painted, openReady: open.ready, box, keysNext: keys.map((k) => k.next), keysAfter: keys.map((k) => k.after) };
}

// One launch of the app: every figure once.
function measurePage() {
  return launch(bin, async ({ driver, page, until }) => {
    step('waiting for the tree');
    await until("return document.querySelector('[data-doc]')", 'the tree');
    const list = await listMarks(page);
    const entries = await page(mark('quevra:entries-listed'));
    const tree = await page(mark('quevra:tree-shown'));
    // Each folder opened shows its 100 notes. Opened from the last one up, every closed folder
    // stays on screen until it is opened.
    for (let i = 0; i < 20; i += 1) {
      await page(`const closed = [...document.querySelectorAll('[data-folder][aria-expanded=false] .row-main')]; closed.at(-1)?.click();`);
      await sleep(50);
    }
    step('counting the rows built');
    const rowsBuilt = await page("return document.querySelectorAll('.tree-row').length");
    const rows = await page("return parseInt(document.querySelector('.rows-inner').style.height) / 28");

    const typed = await openAndType(driver, page, '#/docs/docs/large.md');

    // A save reads the file to see whether it changed before it writes; a change on disk is merged.
    step('saving the 1 MiB document');
    const save = await timeSave(driver, page, until);
    step('saving it after a change on disk');
    writeFileSync(join(vault, 'docs', 'large.md'), readFileSync(join(vault, 'docs', 'large.md'), 'utf8').replace('# Large', '# Large, changed on disk'));
    await driver.actions().sendKeys('y').perform();
    const merge = await timeSave(driver, page, until);
    if (!(await page("return document.querySelector('.cm-line').textContent")).includes('changed on disk')) {
      throw new Error('the change on disk did not reach the editor');
    }

    // What a frame costs here at all (the median of 20), and reading the document over the bridge.
    step('timing idle frames');
    const frame = await driver.executeAsyncScript(`const done = arguments[0]; const times = [];
      const step = (t) => { times.push(t); if (times.length < 21) requestAnimationFrame(step);
        else { const d = times.slice(1).map((v, i) => v - times[i]).sort((a, b) => a - b); done(d[d.length >> 1]); } };
      requestAnimationFrame(step);`);
    step('timing read_doc_source');
    const read = await driver.executeAsyncScript(`const done = arguments[0]; const t = performance.now();
      window.__QUEVRA__.invoke('read_doc_source', { vaultName: 'big', path: 'docs/large.md' }).then(() => done(performance.now() - t));`);
    return {
      ...list, tree: tree.at(-1) - entries.at(-1), rowsBuilt, rows, ...typed, frame, read,
      saveTask: save.longest, saveMs: save.total, mergeTask: merge.longest, mergeMs: merge.total,
    };
  });
}

// One launch of the bare pages' program: the React list it starts with, then the bare editor
// in a box of the page's editor's size.
function measureFloor(box) {
  return launch(floorBin, async ({ driver, page, until }) => {
    step('floor: waiting for the vault list');
    await until("return document.querySelector('[data-testid=vault-list] li')", 'the bare vault list');
    const list = await listMarks(page);
    step('floor: loading the bare editor');
    await driver.get('app://localhost/editor.html');
    await until("return !document.querySelector('.editor-warm-up') && document.readyState === 'complete'", 'the warm-up');
    await page(`Object.assign(document.getElementById('root').style, arguments[0])`,
      Object.fromEntries(Object.entries(box).map(([k, v]) => [k, `${v}px`])));
    const typed = await openAndType(driver, page, '#/big/docs/large.md');
    return { ...list, ...typed };
  });
}

// Ctrl+S to "Saved", with a probe that measures the longest stretch the main thread gave no turn
// to a message posted to itself.
async function timeSave(driver, page, until) {
  await page(`const probe = { longest: 0, last: performance.now(), on: true, start: performance.now() };
    window.__probe = probe;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      probe.longest = Math.max(probe.longest, now - probe.last);
      probe.last = now;
      if (probe.on) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);`);
  await driver.actions().keyDown('\uE009').sendKeys('s').keyUp('\uE009').perform();
  await until("return document.querySelector('[data-testid=save-state]').dataset.state === 'saved'", 'the save');
  return page(`const probe = window.__probe; probe.on = false;
    return { longest: probe.longest, total: performance.now() - probe.start };`);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const ms = (v) => `${v.toFixed(0)} ms`;
const spread = (all) => {
  const values = all.filter((v) => typeof v === 'number');
  if (values.length === 0) return 'not marked';
  if (values.length === 1) return ms(values[0]);
  return `${ms(median(values))} (${ms(Math.min(...values))}-${ms(Math.max(...values))})`;
};

function compressedAssets() {
  let total = 0;
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else total += brotliCompressSync(readFileSync(path)).length;
    }
  };
  walk(dist);
  return total / 1024;
}

const verdict = (met) => (met ? 'met' : 'NOT met');

const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');

try {
  const loadAtStart = load();
  const pages = [];
  const floors = [];
  for (let i = 0; i < launches; i += 1) {
    for (const [what, measure, into] of [
      ['the page', () => measurePage(), pages],
      ['the bare pages', () => measureFloor(pages.at(-1).box), floors],
    ]) {
      let timer;
      const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`launch ${i + 1} of ${what} took over 3 minutes`)), 180_000);
      });
      into.push(await Promise.race([measure(), late]).finally(() => clearTimeout(timer)));
    }
  }
  const all = (runs, key) => runs.map((r) => r[key]);
  const every = (runs, key) => runs.flatMap((r) => r[key]);
  const assets = compressedAssets();

  // A figure of the page beside its floor: the ratio is of the medians.
  const figures = {};
  const beside = (name, label, page, floor) => {
    const ratio = median(page) / median(floor);
    figures[name] = ratio;
    console.log(`${label}: page ${spread(page)}, floor ${spread(floor)}, ratio ${ratio.toFixed(2)}`);
  };

  console.log(`${launches} launch(es) of the page, each followed by one of its floor; median (lowest-highest); load average ${loadAtStart} at the start, ${load()} at the end`);
  beside('shown', 'navigation start → vault list shown (floor: a React page that asks the host once it has loaded and draws the answer: React\'s start plus the native listing)',
    all(pages, 'shown'), all(floors, 'shown'));
  console.log(`  list_vaults asked → answered (native share): page ${spread(all(pages, 'native'))}, floor ${spread(all(floors, 'native'))}; ` +
    `asked at: page ${spread(all(pages, 'asked'))}, floor ${spread(all(floors, 'asked'))}`);
  console.log(`  rendering after the answer: page ${spread(all(pages, 'render'))}, floor ${spread(all(floors, 'render'))}`);
  beside('opened', '1 MiB document → the frame it shows in (floor: the bare editor, text read through the host)',
    all(pages, 'opened'), all(floors, 'opened'));
  console.log(`  → editor made (its mark): page ${spread(all(pages, 'openReady'))}, floor ${spread(all(floors, 'openReady'))}; ` +
    `→ the frame after (the engine's first painting of an editor): page ${spread(all(pages, 'openPainted'))}, floor ${spread(all(floors, 'openPainted'))}`);
  beside('key', `keystroke → the frame after the one it lands in (${KEYS} X key events per launch; floor: the bare editor with the page's extensions)`,
    every(pages, 'keysAfter'), every(floors, 'keysAfter'));
  beside('keyNext', '  keystroke → the next frame (the script\'s part)', every(pages, 'keysNext'), every(floors, 'keysNext'));
  console.log(`  per launch, frame after: page ${spread(pages.map((r) => median(r.keysAfter)))}, floor ${spread(floors.map((r) => median(r.keysAfter)))}`);
  console.log(`2,000-document tree shown after list_doc_entries answered: ${spread(all(pages, 'tree'))}`);
  console.log(`rows built with every folder open: ${all(pages, 'rowsBuilt').join(', ')} of ${all(pages, 'rows').join(', ')}`);
  console.log(`for comparison: one frame of the idle page ${spread(all(pages, 'frame'))}; read_doc_source of 1 MiB ${spread(all(pages, 'read'))}`);
  console.log(`save of the 1 MiB document, file unchanged: longest main-thread task ${spread(all(pages, 'saveTask'))}, Ctrl+S to saved ${spread(all(pages, 'saveMs'))}`);
  console.log(`save after a change on disk, merged: longest main-thread task ${spread(all(pages, 'mergeTask'))}, Ctrl+S to saved ${spread(all(pages, 'mergeMs'))}`);
  console.log(`shipped assets, brotli: ${assets.toFixed(0)} KiB`);

  const tree = median(all(pages, 'tree'));
  const frame = median(all(pages, 'frame'));
  const saveTask = median(all(pages, 'saveTask'));
  const mergeTask = median(all(pages, 'mergeTask'));
  const met = {
    key: figures.key <= GOALS.keyRatio, shown: figures.shown <= GOALS.shownRatio, opened: figures.opened <= GOALS.openRatio,
    tree: tree <= GOALS.treeMs, windowed: pages.every((r) => r.rowsBuilt < r.rows && r.rows >= 2000),
    save: saveTask <= frame, merge: mergeTask <= frame,
    assets: assets <= GOALS.assetsKiB,
  };
  console.log(
    `web against its floor (load ${load()}): keystroke frame after ${figures.key.toFixed(2)}x (goal <= ${GOALS.keyRatio} ${verdict(met.key)}), ` +
      `vault list ${figures.shown.toFixed(2)}x (goal <= ${GOALS.shownRatio} ${verdict(met.shown)}), ` +
      `1 MiB document ${figures.opened.toFixed(2)}x (goal <= ${GOALS.openRatio} ${verdict(met.opened)}), ` +
      `tree ${ms(tree)} after list_doc_entries (goal <= ${GOALS.treeMs} ${verdict(met.tree)}), ` +
      `rows built only near the view (${verdict(met.windowed)}), ` +
      `longest main-thread task of a 1 MiB save ${ms(saveTask)} (goal <= one idle frame, ${ms(frame)}, ${verdict(met.save)}), ` +
      `and of one merging a change on disk ${ms(mergeTask)} (goal <= one idle frame ${verdict(met.merge)}), ` +
      `assets ${assets.toFixed(0)} KiB brotli (goal <= ${GOALS.assetsKiB} ${verdict(met.assets)}): ` +
      `${Object.values(met).every(Boolean) ? 'all goals met' : 'goals NOT all met'}`,
  );
} finally {
  home.remove();
}
