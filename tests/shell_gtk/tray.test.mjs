// The menu-bar icon of the real program as the desktop sees it: a StatusNotifierItem with its
// dbusmenu on the session bus, read with GetLayout and driven with Event.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { makeTestHome } from '../support/headless.mjs';
import { gdbus, itemName, menuEntries, menuRevision } from '../support/tray_menu.mjs';
import { invoke, startSession, until } from '../support/webdriver.mjs';

const BIN = process.env.QUEVRA_BIN;

function property(name, iface, prop) {
  return gdbus('--dest', name, '--object-path', '/StatusNotifierItem', '--method',
    'org.freedesktop.DBus.Properties.Get', iface, prop);
}

test('the icon shows the menu, tooltip and icon, and its "quit" ends the app with code 0', async () => {
  const home = makeTestHome('quevra-tray-');
  const child = spawn(BIN, [], { env: { ...process.env, ...home.env }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  try {
    const name = await itemName(child.pid);
    assert.deepEqual(menuEntries(name), [
      { id: 1, label: 'Open Quevra' },
      { id: 2, label: 'Record meeting notes' },
      { id: 3, separator: true },
      { id: 4, label: 'Quit Quevra' },
    ]);
    assert.match(property(name, 'org.kde.StatusNotifierItem', 'Id'), /'main'/);
    assert.match(property(name, 'org.kde.StatusNotifierItem', 'ToolTip'), /'Quevra'/);
    assert.match(property(name, 'org.kde.StatusNotifierItem', 'IconPixmap'), /\[\(32, 32, \[byte /);
    // No host shows icons on this bus: the program says so on one line and runs on.
    for (let i = 0; i < 50 && !/^tray: /m.test(stderr); i += 1) await sleep(100);
    assert.equal(stderr.match(/^tray: .*$/gm)?.length, 1, stderr);

    gdbus('--dest', name, '--object-path', '/MenuBar', '--method', 'com.canonical.dbusmenu.Event',
      '4', 'clicked', '<"">', '0');
    assert.deepEqual(await exited, { code: 0, signal: null });
  } finally {
    child.kill('SIGKILL');
    home.remove();
  }
});

test('set_tray_labels replaces the menu texts, and "meetings" reaches the main page', async () => {
  const home = makeTestHome('quevra-tray-labels-');
  const session = await startSession({ bin: BIN, args: ['--automation'], env: { ...process.env, ...home.env } });
  try {
    const name = await itemName();
    // The page sends its own labels once it has painted its first screen, which may come after
    // it shows the vault list: the labels below must not be replaced by those.
    await until(() => menuRevision(name) > 1, 'the page\'s own labels on the menu');
    const labels = { open: 'Quevra öffnen', meetings: 'Besprechungsnotizen aufnehmen', quit: 'Quevra beenden' };
    assert.deepEqual(await invoke(session.driver, 'set_tray_labels', { labels }), { ok: null });
    assert.deepEqual(menuEntries(name), [
      { id: 1, label: labels.open },
      { id: 2, label: labels.meetings },
      { id: 3, separator: true },
      { id: 4, label: labels.quit },
    ]);
    const missing = await invoke(session.driver, 'set_tray_labels', { labels: { open: 'a', meetings: 'b' } });
    assert.match(missing.err, /labels/);
    assert.equal(menuEntries(name)[3].label, labels.quit);

    // "meetings" brings the main window forward and tells its page to open the meetings view.
    assert.equal(await session.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__meetings = [];
      window.__QUEVRA__.listen('tray:open-meetings', (e) => window.__meetings.push(e.payload)).then(() => done(true), done);`), true);
    gdbus('--dest', name, '--object-path', '/MenuBar', '--method', 'com.canonical.dbusmenu.Event',
      '2', 'clicked', '<"">', '0');
    let got = [];
    for (let i = 0; i < 50 && got.length === 0; i += 1) {
      await sleep(100);
      got = await session.driver.executeScript('return window.__meetings');
    }
    assert.deepEqual(got, [null]);
  } finally {
    await session.close();
    home.remove();
  }
});
