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

// Launches that had not ended by the time the next one was due, by name.
const notEnded = [];

// Runs `measure` in a fresh launch of `program` with a WebDriver session on its window, then
// waits for that launch's own process to end.
async function launch(program, label, measure) {
  const session = await startSession({ bin: program, args: ['--automation'], env: { ...process.env, ...home.env } });
  const { driver } = session;
  const owner = instanceHolder();
  const page = (s, ...a) => driver.executeScript(s, ...a);
  const until = async (s, what) => {
    for (let i = 0; i < 600; i += 1) {
      const v = await page(s);
      if (v) return v;
      await sleep(50);
    }
    throw new Error(`timed out: ${what}`);
  };
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${label} took over 3 minutes`)), 180_000);
  });
  try {
    return await Promise.race([measure({ driver, page, until }), late]);
  } catch (error) {
    console.error(`${program}'s output:\n${session.output().slice(-4000)}`);
    throw error;
  } finally {
    clearTimeout(timer);
    await session.close();
    await launchEnded(owner ?? instanceHolder(), label);
  }
}

// The app and the bare pages' program are one application to the system: a launch made while
// the last one is still ending would hand itself over to it. The process holding the instance
// lock is the launch itself, and its exit is what is waited for. A program whose driver was
// stopped before it ended it lives on in the background (its window only hid), so a launch still
// running a while after its session is told to quit as the system would (SIGTERM), and then
// killed if even that does not end it; either is reported, and the run goes on.
const instanceLock = join(home.data, 'com.quevra.desktop', 'instance.lock');
const END_ON_ITS_OWN_MS = 30_000;
const END_AFTER_SIGTERM_MS = 120_000;
const END_REPORT_MS = 30_000;

// The holder of the instance lock, as the kernel lists it: { pid, start } or null.
function instanceHolder() {
  let inode;
  try {
    inode = statSync(instanceLock).ino;
  } catch {
    return null;
  }
  for (const entry of readFileSync('/proc/locks', 'utf8').split('\n')) {
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF"; waiters carry "->" and are skipped.
    const [, kind, , , pid, file] = entry.trim().split(/\s+/);
    if (kind === 'FLOCK' && Number(file?.split(':')[2]) === inode) {
      const start = processStart(Number(pid));
      if (start !== null) return { pid: Number(pid), start };
    }
  }
  return null;
}

// A process's start time, which tells it from a later one given the same id; null once it has
// ended (gone, or a zombie).
function processStart(pid) {
  let stat;
  try {
    stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  } catch {
    return null;
  }
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return fields[0] === 'Z' ? null : fields[19];
}

const running = (owner) => owner !== null && processStart(owner.pid) === owner.start;

// Waits up to `ms` for the process to end, saying every 30 s that it has not; true once it has.
async function exited(owner, ms, label) {
  const began = Date.now();
  let told = began;
  while (running(owner)) {
    if (Date.now() - began >= ms) return false;
    if (Date.now() - told >= END_REPORT_MS) {
      told = Date.now();
      console.error(`${label}: its process ${owner.pid} is still running ${((told - began) / 1000).toFixed(0)} s on`);
    }
    await sleep(50);
  }
  return true;
}

async function launchEnded(owner, label) {
  if (await exited(owner, END_ON_ITS_OWN_MS, label)) return;
  notEnded.push(`${label} (SIGTERM)`);
  console.error(`${label}: its process ${owner.pid} had not ended ${END_ON_ITS_OWN_MS / 1000} s after its session; SIGTERM`);
  process.kill(owner.pid, 'SIGTERM');
  if (await exited(owner, END_AFTER_SIGTERM_MS, `${label} after SIGTERM`)) return;
  notEnded[notEnded.length - 1] = `${label} (SIGKILL)`;
  console.error(`${label}: its process ${owner.pid} had not ended ${END_AFTER_SIGTERM_MS / 1000} s after SIGTERM; SIGKILL`);
  process.kill(owner.pid, 'SIGKILL');
  while (running(owner)) await sleep(50);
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
function measurePage(label) {
  return launch(bin, label, async ({ driver, page, until }) => {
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
function measureFloor(box, label) {
  return launch(floorBin, label, async ({ driver, page, until }) => {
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
    pages.push(await measurePage(`launch ${i + 1} of the page`));
    floors.push(await measureFloor(pages.at(-1).box, `launch ${i + 1} of the bare pages`));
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
  console.log(`launches still running ${END_ON_ITS_OWN_MS / 1000} s after their session, and what ended them: ${notEnded.length ? notEnded.join(', ') : 'none'}`);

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
      `assets ${assets.toFixed(0)} KiB brotli (goal <= ${GOALS.assetsKiB} ${verdict(met.assets)}), ` +
      `${notEnded.length} launch(es) ended by the benchmark: ` +
      `${Object.values(met).every(Boolean) ? 'all goals met' : 'goals NOT all met'}`,
  );
} finally {
  home.remove();
}
