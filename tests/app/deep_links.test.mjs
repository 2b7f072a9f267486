// quevra: links reach the program as launch arguments: the first instance keeps its own for
// get_current, and a further launch's links reach the pages as "deep-link://new-url".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { Headless, BIN, makeTestHome } from '../support/headless.mjs';

const link = 'quevra://open/document/9c4f3a2e-1b7d-4e8a-a6c5-2d9e0f1b3c4a';
const shared = (home) => ({ ...home, remove() {} });
const raised = (app, from) => app.lines.slice(from).filter((l) => l.window && ['show', 'focus', 'unminimize'].includes(l.op));

function launch(home, args, { display = true } = {}) {
  const env = { ...process.env, ...home.env };
  if (!display) {
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
  }
  const child = spawn(BIN, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  return new Promise((resolve) => child.on('exit', (code) => resolve({ code, output })));
}

const launches = [
  { name: 'a headless launch', args: ['--headless', link], expect: [link] },
  { name: 'a windowed launch without a display', args: [link], display: false, expect: [link] },
  { name: 'a launch with other arguments too', args: ['--headless', 'https://example.com/x', '--flag', 'QUEVRA://auth/callback?code=1', 'quevrax://no'],
    expect: ['QUEVRA://auth/callback?code=1'] },
  { name: 'a launch without a link', args: ['--headless', 'https://example.com/x', 'mailto:a@b.c'], expect: null },
];

for (const c of launches) {
  test(`${c.name} is handed over: the running app ${c.expect ? 'emits its links' : 'emits nothing'} and raises no window`, async (t) => {
    const home = makeTestHome();
    const app = Headless.start({ home });
    t.after(() => app.kill());
    await app.waitFor((l) => l.tray);
    const from = app.lines.length;
    const { code, output } = await launch(shared(home), c.args, { display: c.display });
    assert.equal(code, 0, output);
    assert.equal(output, '', 'the further launch builds nothing of its own');
    // The answer to a call made after the hand-over comes after anything the launch caused.
    await app.call('plugin:app|version');
    const events = app.lines.slice(from).filter((l) => l.event === 'deep-link://new-url');
    assert.deepEqual(events.map((e) => e.payload), c.expect ? [c.expect] : []);
    assert.deepEqual(raised(app, from), []);
  });
}

test('get_current answers the links the app was started with, or null', async (t) => {
  const withLink = Headless.start({ args: ['--flag', link, 'https://example.com/'] });
  const without = Headless.start({ args: ['https://example.com/'] });
  t.after(() => Promise.all([withLink.kill(), without.kill()]));
  assert.deepEqual((await withLink.call('plugin:deep-link|get_current')).ok, [link]);
  assert.deepEqual((await without.call('plugin:deep-link|get_current')).ok, null);
});
