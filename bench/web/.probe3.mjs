import { startSession } from '../../tests/support/webdriver.mjs';
import { makeTestHome } from '../../tests/support/headless.mjs';
import { timeOpen } from './frames.mjs';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
const [bin] = process.argv.slice(2);
const home = makeTestHome('wbprobe-');
const vault = join(home.data, 'com.quevra.desktop', 'vaults', 'big');
mkdirSync(join(vault, 'docs'), { recursive: true });
const line = 'A line of a large document, long enough to look like prose in a real note.\n';
writeFileSync(join(vault, 'docs', 'large.md'), `# Large\n\n${Array.from({length: 3000}, (_, i) => `line ${i} ${line}`).join('')}`);
const git = (...a) => execFileSync('git', ['-c', 'user.name=B', '-c', 'user.email=b@e', ...a], { cwd: vault });
git('init', '-q', '-b', 'main'); git('add', '-A'); git('commit', '-q', '-m', 's');
const s = await startSession({ bin, args: ['--automation'], env: { ...process.env, ...home.env } });
const d = s.driver;
const p = (x, ...a) => d.executeScript(x, ...a);
const rect = (sel) => p(`const e = document.querySelector(arguments[0]); if (!e) return null; const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round).join(',')`, sel);
try {
  await sleep(1500);
  await timeOpen(d, '#/docs/docs/large.md');
  for (const variant of ['', '.doc-main { contain: none !important }']) {
    await p(`const [css] = arguments; window.__sheet ??= new CSSStyleSheet(); document.adoptedStyleSheets = [...document.adoptedStyleSheets.filter(s => s !== window.__sheet), window.__sheet]; window.__sheet.replaceSync(css);`, variant);
    await sleep(300);
    const out = { variant };
    out.main = await rect('.doc-main'); out.editor = await rect('.cm-editor');
    await p(`document.querySelector('.cm-scroller').scrollTop = 20000`); await sleep(300);
    out.scrolledTo = await p(`const s = document.querySelector('.cm-scroller'); const r = s.getBoundingClientRect(); const el = document.elementFromPoint(r.left + 200, r.top + 100); return s.scrollTop + ' ' + (el?.closest('.cm-line')?.textContent.slice(0, 12))`);
    await p(`document.querySelector('.cm-scroller').scrollTop = 0`);
    await p(`document.querySelector('[data-testid=history]').click()`); await sleep(800);
    out.historyMain = await rect('.doc-main'); out.history = await rect('.history');
    await p(`document.querySelector('[data-testid=history]').click()`); await sleep(300);
    await p(`document.querySelector('[data-testid=toggle-preview]').click()`); await sleep(1500);
    out.previewMain = await rect('.doc-main:not([hidden])');
    out.previewScroll = await p(`const m = document.querySelector('.doc-main:not([hidden])'); m.scrollTop = 5000; return m.scrollHeight + ' ' + m.clientHeight + ' ' + m.scrollTop`);
    await p(`document.querySelector('[data-testid=toggle-preview]').click()`); await sleep(300);
    console.log(JSON.stringify(out));
  }
} finally { await s.close(); home.remove(); }
