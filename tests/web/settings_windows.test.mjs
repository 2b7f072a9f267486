// The web app's settings screen, application menu and call windows in the real program's windows:
// the language choice reaches the menu-bar icon's menu, the page's Window menu acts on the window,
// a call window shows the call view and may use the window commands it is granted, and a link
// handed over by a further launch is listed as pending.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { makeTestHome } from '../support/headless.mjs';
import { itemName, menuEntries } from '../support/tray_menu.mjs';
import { invoke, invokeOk, startSession, until } from '../support/webdriver.mjs';
import { pressKeysInMain, screenshot } from '../support/x11.mjs';

const BIN = process.env.QUEVRA_BIN;
const CHANNEL = '6f1c2b8e-3d4a-4b5c-9e7f-0a1b2c3d4e5f';
const CALL = '0B9A8C7D-6E5F-4A3B-8C2D-1E0F9A8B7C6D';
let home;
let session;

const ok = (cmd, args) => invokeOk(session.driver, cmd, args);

const query = (selector, what = 'textContent') =>
  session.driver.executeScript(`const e = document.querySelector(arguments[0]); return e ? e[arguments[1]] : null;`, selector, what);

const labelsOf = (entries) => entries.filter((e) => !e.separator).map((e) => e.label);

const keys = pressKeysInMain;

before(async () => {
  home = makeTestHome('quevra-web-settings-');
  session = await startSession({ bin: BIN, args: ['--automation'], env: { ...process.env, ...home.env } });
  await until(async () => (await query('[data-testid=vault-list]', 'dataset'))?.state === 'ready', 'the page to start', 60000);
});

after(async () => {
  await session?.close();
  home?.remove();
});

test('the page\'s Window menu is the main window\'s menu bar and its "Maximize" maximizes the window', async () => {
  await until(async () => (await ok('plugin:window|is_maximized')) === true, 'a maximized window');
  await until(async () => (await query('html', 'dataset'))?.appMenu === 'set', 'the page\'s menu', 30000);
  await ok('plugin:window|internal_toggle_maximize');
  await until(async () => (await ok('plugin:window|is_maximized')) === false, 'a restored window');
  // F10 opens the bar's one menu, Down its first item ("Minimize"), Down again "Maximize".
  keys('F10', 'Down', 'Down', 'Return');
  await until(async () => (await ok('plugin:window|is_maximized')) === true, '"Maximize" of the page\'s menu');
});

test('the language choice renames the menu-bar icon\'s items at once; the settings screen is shot', async () => {
  const { driver } = session;
  const name = await itemName();
  await until(() => labelsOf(menuEntries(name)).join() === 'Open Quevra,Record meeting notes,Quit Quevra',
    'the page\'s English labels at start');
  await driver.executeScript("location.hash = '#/settings'");
  await until(async () => (await query('[data-testid=language]', 'value')) === 'en', 'the settings screen');
  assert.equal(await query('[data-testid=launch-at-login]', 'checked'), false);

  await driver.findElement({ css: '[data-testid=language] option[value=ja]' }).click();
  await until(() => labelsOf(menuEntries(name)).join() === 'Quevra を開く,ミーティングのメモを記録,Quevra を終了',
    'the Japanese labels on the icon\'s menu');
  assert.equal(await query('.settings h1'), '設定');
  assert.equal(await query('html', 'lang'), 'ja');
  assert.deepEqual(JSON.parse(await driver.executeScript("return localStorage.getItem('quevra-desktop.appearance')")),
    { language: 'ja' });

  await driver.findElement({ css: '[data-testid=language] option[value=en]' }).click();
  await until(() => labelsOf(menuEntries(name))[0] === 'Open Quevra', 'the English labels again');
  assert.equal(await query('.settings h1'), 'Settings');
  // Updates: the card names the running version, and the check at start settles without an offer.
  await until(async () => (await query('[data-testid=update]', 'dataset'))?.phase === 'idle', 'the update check to settle');
  await until(async () => (await query('[data-testid=update] .version')) === 'Quevra 0.7.1', 'the running version');

  const artifacts = join(process.env.QUEVRA_BUILD_DIR, 'artifacts');
  mkdirSync(artifacts, { recursive: true });
  await sleep(500); // a frame for WebKit to paint the answer
  screenshot(join(artifacts, 'settings-screen.png'));
});

test('a call window opened by its label shows the call view and may use its granted window commands', async () => {
  const { driver } = session;
  const mainHandle = await driver.getWindowHandle();
  const label = `call-share-${CALL.toLowerCase()}`;
  await ok('plugin:webview|create_webview_window', {
    options: { label, url: `index.html#/call/${CHANNEL}?call=${CALL}`, title: 'Quevra Meeting',
               width: 1080, height: 720, minWidth: 480, minHeight: 360 },
  });
  let callHandle;
  await until(async () => {
    callHandle = (await driver.getAllWindowHandles()).find((h) => h !== mainHandle);
    return callHandle !== undefined;
  }, 'the call window');
  await driver.switchTo().window(callHandle);
  try {
    await until(async () => (await query('[data-testid=call-view]', 'dataset'))?.channel === CHANNEL, 'the call view');
    assert.equal((await query('[data-testid=call-view]', 'dataset')).call, CALL);
    assert.match(await query('[data-testid=call-view]'), /Calls need the hosted Quevra workspace/);
    // Not the full application: no navigation, no vault list.
    assert.equal(await query('[data-testid=vault-list]'), null);

    assert.deepEqual(await ok('plugin:window|inner_size'), { width: 1080, height: 720 });
    await ok('plugin:window|hide');
    assert.equal(await ok('plugin:window|is_visible'), false);
    await ok('plugin:window|show');
    await ok('plugin:window|set_focus');
    await until(async () => (await ok('plugin:window|is_focused')) === true, 'the call window to take the focus');
    assert.deepEqual((await ok('plugin:window|get_all_windows')).sort(), [label, 'main'].sort());
    // A window command it is not granted is refused by the shell.
    assert.ok('err' in (await invoke(driver, 'plugin:window|set_title', { value: 'Other' })));

    // The page's own button closes its window; the click is answered before the window goes.
    await driver.executeScript("setTimeout(() => document.querySelector('[data-testid=close-call]').click(), 200)");
  } finally {
    await driver.switchTo().window(mainHandle);
  }
  await until(async () => !(await ok('plugin:window|get_all_windows')).includes(label), 'the call window to close');
  // A call hash that breaks the rules shows the full application.
  await driver.executeScript(`location.hash = '#/call/${CHANNEL}?other=${CALL}'`);
  await until(async () => (await query('[data-testid=vault-list]')) !== null, 'the full application');
});

test('a link handed over by a further launch is kept pending and listed in the settings', async () => {
  const link = 'quevra://open/document/0B8F6A1E-3C2D-4E5F-8A9B-1C2D3E4F5A6B';
  const target = 'document/0b8f6a1e-3c2d-4e5f-8a9b-1c2d3e4f5a6b';
  await session.driver.executeScript("location.hash = '#/settings'");
  await until(async () => (await query('[data-testid=pending-links]')) !== null, 'the links card');
  const further = spawn(BIN, [link], { env: { ...process.env, ...home.env }, stdio: 'ignore' });
  assert.equal(await new Promise((resolve) => further.on('exit', resolve)), 0);
  const entry = `[data-pending-link="${target}"]`;
  await until(async () => (await query(entry)) !== null, 'the handed-over link to be listed as pending');
  const stored = JSON.parse(await session.driver.executeScript("return localStorage.getItem('quevra-desktop.pending-navigation')"));
  assert.ok(JSON.stringify(stored).includes(target), JSON.stringify(stored));
});
