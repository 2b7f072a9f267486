// The page's menu as the main window's menu bar, driven as a user does: xdotool opens the bar
// with F10 (GTK's key for it) and picks items with the arrow keys and Return.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeTestHome } from '../support/headless.mjs';
import { invoke, invokeOk, startSession, until } from '../support/webdriver.mjs';
import { pressKeysInMain } from '../support/x11.mjs';

const BIN = process.env.QUEVRA_BIN;
let home;
let session;

const ok = (cmd, args) => invokeOk(session.driver, cmd, args);

const keys = pressKeysInMain;

before(async () => {
  home = makeTestHome('quevra-app-menu-');
  session = await startSession({ bin: BIN, args: ['--automation'], env: { ...process.env, ...home.env } });
});

after(async () => {
  await session?.close();
  home?.remove();
});

test('the page\'s menu is the main window\'s menu bar; its items reach the page and act on the window', async () => {
  const { driver } = session;
  await until(async () => (await ok('plugin:window|is_maximized')) === true, 'a maximized window');
  // The page sets a menu of its own as it starts: this one replaces it once it is in place.
  await until(async () => (await driver.executeScript('return document.documentElement.dataset.appMenu')) === 'set',
    'the page\'s own menu', 30000);
  const built = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    (async () => {
      const { invoke, Channel } = window.__QUEVRA__;
      window.__menuEvents = [];
      const handler = new Channel((id) => window.__menuEvents.push(id));
      const [hello] = await invoke('plugin:menu|new', { kind: 'MenuItem', options: { id: 'hello', text: 'Hello' }, handler });
      const [menu] = await invoke('plugin:menu|new', { kind: 'Menu', options: { items: [
        [hello, 'MenuItem'], { item: 'Minimize' }, { item: 'Maximize' }, { item: 'Separator' },
        { item: 'BringAllToFront' }, { item: 'CloseWindow' }] } });
      return invoke('plugin:menu|set_as_app_menu', { rid: menu });
    })().then((ok) => done({ ok }), (err) => done({ err: String(err) }));`);
  assert.deepEqual(built, { ok: null });
  // The bar takes its room above the page, inside the window.
  await until(async () => (await driver.executeScript('return window.innerHeight')) <
    (await ok('plugin:window|inner_size')).height / (await ok('plugin:window|scale_factor')), 'the menu bar');

  keys('F10', 'Down', 'Return');
  await until(async () => (await driver.executeScript('return window.__menuEvents')).length > 0, 'the menu event');
  assert.deepEqual(await driver.executeScript('return window.__menuEvents'), ['hello']);

  await ok('plugin:window|internal_toggle_maximize');
  await until(async () => (await ok('plugin:window|is_maximized')) === false, 'a restored window');
  keys('F10', 'Down', 'Down', 'Down', 'Return');
  await until(async () => (await ok('plugin:window|is_maximized')) === true, '"Maximize" to maximize the window');
  assert.deepEqual(await driver.executeScript('return window.__menuEvents'), ['hello']);
});
