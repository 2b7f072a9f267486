import { startSession } from '../../tests/support/webdriver.mjs';
import { makeTestHome } from '../../tests/support/headless.mjs';
import { typeKeys, timeOpen } from './frames.mjs';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
const [bin] = process.argv.slice(2);
const home = makeTestHome('wbprobe-');
const vault = join(home.data, 'com.quevra.desktop', 'vaults', 'big');
mkdirSync(join(vault, 'docs'), { recursive: true });
const line = 'A line of a large document, long enough to look like prose in a real note.\n';
writeFileSync(join(vault, 'docs', 'large.md'), `# Large\n\n${line.repeat(Math.ceil((1 << 20) / line.length))}`);
execFileSync('git', ['init', '-q', '-b', 'main'], { cwd: vault });
execFileSync('git', ['-c', 'user.name=B', '-c', 'user.email=b@e', 'commit', '-q', '--allow-empty', '-m', 's'], { cwd: vault });
const s = await startSession({ bin, args: ['--automation'], env: { ...process.env, ...home.env } });
const d = s.driver;
const med = (v) => { const a = [...v].sort((x, y) => x - y); return a[a.length >> 1]; };
try {
  await sleep(1000);
  if (bin.includes('floor')) { await d.get('app://localhost/editor.html'); await sleep(1000);
  await d.executeScript(`Object.assign(document.getElementById('root').style, {left:'616px', top:'40px', width:'1300px', height:'1000px'})`);
  await timeOpen(d, '#/big/docs/large.md'); } else { await sleep(1000); await timeOpen(d, '#/docs/docs/large.md'); }
  await sleep(500);
  const rules = await d.executeScript(`return [...document.styleSheets[0].cssRules].map(r => r.cssText.slice(0, 60))`);
  console.log(rules);
  const variants = process.argv.slice(3);
  for (let round = 0; round < 4; round++) {
    for (const v of ['base', ...variants]) {
      // v: css text to add via adopted sheet
      await d.executeScript(`const [css] = arguments; window.__sheet ??= new CSSStyleSheet(); document.adoptedStyleSheets = [...document.adoptedStyleSheets.filter(s => s !== window.__sheet), window.__sheet]; window.__sheet.replaceSync(css === 'base' ? '' : css);`, v);
      await sleep(300);
      const keys = await typeKeys(d, 30);
      console.log(round, v.slice(0, 50).padEnd(50), 'after', med(keys.map(k => k.after)).toFixed(1), 'next', med(keys.map(k => k.next)).toFixed(1));
    }
  }
} finally { await s.close(); home.remove(); }
