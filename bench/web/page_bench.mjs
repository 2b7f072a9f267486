// Reads the page's own performance marks in the real window: start to the vault list shown, a
// tree of 2,000 documents, opening a 1 MiB document, a keystroke to the next frame, the longest
// task on the main thread while that document is saved (with its file unchanged, and after a
// change on disk that is merged in), and the size of the shipped assets compressed. Each figure is taken over several launches of the app
// (`bench/web/run.sh <program> [launches]`, 5 by default) and given as median (spread); the last
// line holds each median against its goal. BENCH_TRACE=1 prints each step as it starts.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { brotliCompressSync } from 'node:zlib';
import { makeTestHome } from '../../tests/support/headless.mjs';
import { startSession } from '../../tests/support/webdriver.mjs';

const bin = process.argv[2];
const launches = Number(process.argv[3] ?? 5);
if (!bin || !Number.isInteger(launches) || launches < 1) {
  console.error('usage: page_bench.mjs <program> [launches]');
  process.exit(2);
}
const GOALS = { shownMs: 150, renderMs: 20, treeMs: 100, openMs: 150, assetsKiB: 1536 };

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

// One launch of the app: every figure once, and each keystroke's time to the next frame.
async function measureLaunch() {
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
  const step = (what) => process.env.BENCH_TRACE && console.error(`${new Date().toISOString()} ${what}`);
  try {
    step('waiting for the tree');
    await until("return document.querySelector('[data-doc]')", 'the tree');
    const [asked] = await page(mark('quevra:vaults-asked'));
    const [listed] = await page(mark('quevra:vaults-listed'));
    const [shown] = await page(mark('quevra:vaults-shown'));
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

    step('opening the 1 MiB document');
    await page("performance.clearMarks('quevra:editor-ready'); window.__openAt = performance.now(); location.hash = '#/docs/docs/large.md'");
    await until(mark('quevra:editor-ready') + '.length', 'the large document');
    const opened = await page("return performance.getEntriesByName('quevra:editor-ready')[0].startTime - window.__openAt");
    await until("return document.querySelector('[data-open-doc=\"docs/large.md\"] .cm-content')", 'its editor');

    step('typing');
    await page(`window.__frames = [];
      document.querySelector('.cm-content').addEventListener('keydown', () => {
        const t = performance.now();
        requestAnimationFrame(() => window.__frames.push(performance.now() - t));
      }, true);`);
    const editor = await driver.findElement({ css: '.cm-content' });
    await driver.actions().click(editor).perform();
    for (let i = 0; i < 20; i += 1) await driver.actions().sendKeys('x').perform();
    await sleep(300);
    step('reading the keystrokes');
    const keys = await page('return window.__frames');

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
      asked, listed, shown, render: shown - listed, tree: tree.at(-1) - entries.at(-1), rowsBuilt, rows, opened,
      keyMedian: median(keys), keys, frame, read,
      saveTask: save.longest, saveMs: save.total, mergeTask: merge.longest, mergeMs: merge.total,
    };
  } finally {
    await session.close();
  }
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

try {
  const runs = [];
  for (let i = 0; i < launches; i += 1) {
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`launch ${i + 1} took over 3 minutes`)), 180_000);
    });
    runs.push(await Promise.race([measureLaunch(), late]).finally(() => clearTimeout(timer)));
  }
  const all = (key) => runs.map((r) => r[key]);
  const keys = runs.flatMap((r) => r.keys);
  const assets = compressedAssets();

  console.log(`${launches} launch(es); median (lowest-highest)`);
  console.log(`navigation start → vault list shown: ${spread(all('shown'))}`);
  console.log(`  list_vaults asked at ${spread(all('asked'))}, answered at ${spread(all('listed'))}, rendering after the answer ${spread(all('render'))}`);
  console.log(`2,000-document tree shown after list_doc_entries answered: ${spread(all('tree'))}`);
  console.log(`rows built with every folder open: ${all('rowsBuilt').join(', ')} of ${all('rows').join(', ')}`);
  console.log(`1 MiB document to an editable view: ${spread(all('opened'))}`);
  console.log(`keystroke to the next frame: per launch ${spread(all('keyMedian'))}; all ${keys.length} keys median ${ms(median(keys))}, worst ${ms(Math.max(...keys))}`);
  console.log(`save of the 1 MiB document, file unchanged: longest main-thread task ${spread(all('saveTask'))}, Ctrl+S to saved ${spread(all('saveMs'))}`);
  console.log(`save after a change on disk, merged: longest main-thread task ${spread(all('mergeTask'))}, Ctrl+S to saved ${spread(all('mergeMs'))}`);
  console.log(`for comparison: one frame of the idle page ${spread(all('frame'))}; read_doc_source of 1 MiB ${spread(all('read'))}`);
  console.log(`shipped assets, brotli: ${assets.toFixed(0)} KiB`);

  const shown = median(all('shown'));
  const render = median(all('render'));
  const tree = median(all('tree'));
  const windowed = runs.every((r) => r.rowsBuilt < r.rows && r.rows >= 2000);
  const opened = median(all('opened'));
  const key = median(keys);
  const frame = median(all('frame'));
  const saveTask = median(all('saveTask'));
  const mergeTask = median(all('mergeTask'));
  const met = {
    shown: shown <= GOALS.shownMs, render: render <= GOALS.renderMs, tree: tree <= GOALS.treeMs, windowed,
    opened: opened <= GOALS.openMs, key: key <= frame, save: saveTask <= frame, merge: mergeTask <= frame,
    assets: assets <= GOALS.assetsKiB,
  };
  console.log(
    `web: vault list shown ${ms(shown)} (goal <= ${GOALS.shownMs} ${verdict(met.shown)}), ` +
      `rendering after list_vaults ${ms(render)} (goal <= ${GOALS.renderMs} ${verdict(met.render)}), ` +
      `tree ${ms(tree)} after list_doc_entries (goal <= ${GOALS.treeMs} ${verdict(met.tree)}), ` +
      `rows built only near the view (${verdict(met.windowed)}), ` +
      `1 MiB document editable ${ms(opened)} (goal <= ${GOALS.openMs} ${verdict(met.opened)}), ` +
      `keystroke to the next frame ${ms(key)} (goal <= one idle frame, ${ms(frame)}, ${verdict(met.key)}), ` +
      `longest main-thread task of a 1 MiB save ${ms(saveTask)} (goal <= one idle frame ${verdict(met.save)}), ` +
      `and of one merging a change on disk ${ms(mergeTask)} (goal <= one idle frame ${verdict(met.merge)}), ` +
      `assets ${assets.toFixed(0)} KiB brotli (goal <= ${GOALS.assetsKiB} ${verdict(met.assets)}): ` +
      `${Object.values(met).every(Boolean) ? 'all goals met' : 'goals NOT all met'}`,
  );
} finally {
  home.remove();
}
