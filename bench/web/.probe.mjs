import { startSession } from '/work/wt/webbench/tests/support/webdriver.mjs';
import { makeTestHome } from '/work/wt/webbench/tests/support/headless.mjs';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
const [bin, which] = process.argv.slice(2);
const home = makeTestHome('wbprobe-');
const vault = join(home.data, 'com.quevra.desktop', 'vaults', 'big');
mkdirSync(join(vault, 'docs'), { recursive: true });
const line = 'A line of a large document, long enough to look like prose in a real note.\n';
writeFileSync(join(vault, 'docs', 'large.md'), `# Large\n\n${line.repeat(Math.ceil((1 << 20) / line.length))}`);
execFileSync('git', ['init', '-q', '-b', 'main'], { cwd: vault });
execFileSync('git', ['-c', 'user.name=B', '-c', 'user.email=b@e', 'commit', '-q', '--allow-empty', '-m', 's'], { cwd: vault });
const s = await startSession({ bin, args: ['--automation'], env: { ...process.env, ...home.env } });
const d = s.driver;
try {
  await sleep(1500);
  if (which === 'floor') { await d.get('app://localhost/editor.html'); await sleep(1000);
    await d.executeScript(`Object.assign(document.getElementById('root').style, {left:'616px', top:'40px', width:'1300px', height:'1000px'})`);
    if (process.env.WARMFONT) { await d.executeScript(`const e = document.createElement('div'); e.style.overflow = 'auto'; e.style.height = '100px'; e.style.width = '100px'; e.innerHTML = '<div style="height: 50000px">x</div>'; e.firstChild.style.height = '50000px'; e.style.position = 'fixed'; e.style.left = '0'; e.style.top = '0'; document.body.append(e);`); await sleep(1000); } }
  const hash = which === 'floor' ? '#/big/docs/large.md' : '#/docs/docs/large.md';
  for (let round = 0; round < 3; round++) {
  if (round) { await d.executeScript(which === 'floor' ? `location.hash = ''; document.getElementById('root').replaceChildren()` : `location.hash = '#/docs'`); await sleep(1500); }
  const r = await d.executeAsyncScript(`const [hash, done] = arguments;
    const start = performance.now(); const frames = []; const tasks = []; let last = start;
    const ch = new MessageChannel(); ch.port1.onmessage = () => { const n = performance.now(); if (n - last > 8) tasks.push([Math.round(last-start), Math.round(n - last)]); last = n; ch.port2.postMessage(0); }; ch.port2.postMessage(0);
    let seen = null;
    const f = () => { const n = performance.now() - start; frames.push(Math.round(n)); if (seen === null && document.querySelector('[data-open-doc] .cm-content')) seen = Math.round(n); if (n < 1500) requestAnimationFrame(f); else done({ seen, frames: frames.slice(0, 6), tasks, ready: performance.getEntriesByName('quevra:editor-ready').map(m => Math.round(m.startTime - start)) }); };
    requestAnimationFrame(f); location.hash = hash;`, hash);
  console.log(JSON.stringify(r));
  }
} finally { await s.close(); home.remove(); }
