import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Headless } from '../support/headless.mjs';

const texts = (tray) => tray.items.map((i) => (i.separator ? '---' : `${i.id}:${i.text}`));

test('the menu starts with the English defaults', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  const { tray } = await app.waitFor((l) => l.tray);
  assert.deepEqual(texts(tray), ['open:Open Quevra', 'meetings:Record meeting notes', '---', 'quit:Quit Quevra']);
});

test('set_tray_labels replaces the texts and keeps ids and separator; a bad one changes nothing', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  const german = { open: 'Quevra öffnen', meetings: 'Besprechungsnotizen aufnehmen', quit: 'Quevra beenden' };
  assert.equal((await app.call('set_tray_labels', { labels: german })).ok, null);
  const menus = app.lines.filter((l) => l.tray);
  assert.deepEqual(texts(menus.at(-1).tray), ['open:Quevra öffnen', 'meetings:Besprechungsnotizen aufnehmen', '---', 'quit:Quevra beenden']);
  const bad = await app.call('set_tray_labels', { labels: { open: 'x', meetings: 'y' } });
  assert.match(bad.err, /^invalid args `labels`/);
  assert.equal(app.lines.filter((l) => l.tray).length, menus.length, 'no new menu was set');
});

test('the next start shows the English defaults again', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  await app.call('set_tray_labels', { labels: { open: 'a', meetings: 'b', quit: 'c' } });
  app.send({ exit: 0 });
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
  // On the same folders: whichever clean-up runs first ends both programs, then removes them.
  const again = Headless.start({ home: app.home });
  t.after(() => again.kill());
  const { tray } = await again.waitFor((l) => l.tray);
  assert.equal(tray.items[0].text, 'Open Quevra');
});

test('"meetings" shows main, then asks for the meetings view', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  app.send({ close: 'main' });
  await app.waitFor((l) => l.op === 'hide');
  const from = app.lines.length;
  app.send({ tray: 'meetings' });
  await app.waitFor((l) => l.event === 'tray:open-meetings', { from });
  const after = app.lines.slice(from).map((l) => (l.event ? `event:${l.event}:${l.target}:${l.payload}` : `${l.window}:${l.op}`));
  assert.deepEqual(after, ['main:unminimize', 'main:show', 'main:focus', 'event:tray:open-meetings:main:null']);
});

test('"open" shows main; an unknown item is only logged', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  app.send({ tray: 'nope' });
  await app.waitForStderr('tray: unhandled menu item nope');
  app.send({ tray: 'open' });
  await app.waitFor((l) => l.window === 'main' && l.op === 'focus');
});

test('"quit" ends the app with exit code 0', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  app.send({ tray: 'quit' });
  assert.equal((await app.exited).code, 0);
});
