import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Headless, makeTestHome } from '../support/headless.mjs';

test('start-up creates the main window first, then the tray icon', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  const [first, second] = app.lines;
  assert.deepEqual({ window: first.window, op: first.op }, { window: 'main', op: 'create' });
  assert.equal(first.options.title, 'Quevra');
  assert.equal(first.options.url, 'index.html');
  assert.deepEqual([first.options.width, first.options.height], [1280, 800]);
  assert.deepEqual([first.options.minWidth, first.options.minHeight], [960, 600]);
  assert.equal(first.options.maximized, true);
  assert.equal(second.tray.id, 'main');
  assert.equal(second.tray.tooltip, 'Quevra');
  assert.deepEqual(second.tray.icon, { width: 32, height: 32 });
});

test('closing main hides it; other windows are not held back; reopen shows main', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  app.send({ close: 'main' });
  await app.waitFor((l) => l.window === 'main' && l.op === 'hide');
  assert.ok(!app.windowOps('main').includes('close'));
  app.send({ reopen: true });
  const from = app.lines.length;
  await app.waitFor((l) => l.window === 'main' && l.op === 'focus', { from });
  assert.deepEqual(app.windowOps('main').slice(-3), ['unminimize', 'show', 'focus']);
});

test('an exit request without a code is refused; exit 0 ends with 0', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  app.send({ exit: null });
  // Still answering calls after the refused exit.
  const answer = await app.call('set_tray_labels', { labels: { open: 'a', meetings: 'b', quit: 'c' } });
  assert.equal(answer.ok, null);
  app.send({ exit: 0 });
  const { code } = await app.exited;
  assert.equal(code, 0);
});

test('the end of input answers what was received, then exits with 0', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  app.send({ id: 'a', cmd: 'list_vaults', args: {} });
  app.send({ id: 'b', cmd: 'meeting_prompt_state', args: {} });
  const { code } = await app.endInput();
  assert.equal(code, 0);
  for (const id of ['a', 'b']) assert.ok(app.lines.some((l) => l.id === id && ('ok' in l || 'err' in l)));
});

test('a further launch on the same data folder shows main in the running instance', async (t) => {
  const home = makeTestHome();
  const first = Headless.start({ home });
  t.after(() => first.kill());
  await first.waitFor((l) => l.tray);
  const from = first.lines.length;
  const second = Headless.start({ home: { ...home, remove() {} } });
  const { code } = await second.exited;
  assert.equal(code, 0);
  assert.equal(second.lines.length, 0, 'the further launch builds no window of its own');
  await first.waitFor((l) => l.window === 'main' && l.op === 'show', { from });
});

test('launches with their own data folders never absorb each other', async (t) => {
  const one = Headless.start();
  const two = Headless.start();
  t.after(() => Promise.all([one.kill(), two.kill()]));
  await Promise.all([one.waitFor((l) => l.tray), two.waitFor((l) => l.tray)]);
});
