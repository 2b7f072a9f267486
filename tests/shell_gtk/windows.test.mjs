// The real program's windows under a window manager: the main window's size rules, events by
// label, navigation that never leaves the app, closing that hides, a further launch whose link
// reaches the page, and one that shows the main window again.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeTestHome } from '../support/headless.mjs';
import { invoke, invokeOk, startSession, until } from '../support/webdriver.mjs';
import {
  cardinals, closeByTitle, geometry, motifHints, onAllWorkspaces, pressKeysInMain, screenshot, shown,
  windowIds, wmState,
} from '../support/x11.mjs';

const BIN = process.env.QUEVRA_BIN;
let home;
let env;
let session;
let opened;

// A default browser for http and https that only writes down what it was given.
function installFakeBrowser(testHome) {
  const apps = join(testHome.data, 'applications');
  mkdirSync(apps, { recursive: true });
  const log = join(testHome.root, 'opened.txt');
  const script = join(testHome.root, 'fake-browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n');
  writeFileSync(join(testHome.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n' +
    'x-scheme-handler/https=fake-browser.desktop\n');
  return () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}

// _NET_WM_ICON as cardinals: width, height, then ARGB pixels.
function assertAppIcon(id) {
  const text = execFileSync('xprop', ['-id', id, '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON'], { encoding: 'utf8' });
  assert.ok(text.includes('='), `window ${id} has no icon: ${text}`);
  const values = text.split('=')[1].split(',').map((v) => Number(v.trim()));
  assert.deepEqual(values.slice(0, 2), [32, 32]);
  assert.equal(values.length, 2 + 32 * 32);
  const green = values.slice(2).filter((argb) => {
    const [a, r, g, b] = [argb >>> 24, (argb >>> 16) & 255, (argb >>> 8) & 255, argb & 255];
    return a === 255 && g > r + 40 && g > b + 40;
  });
  assert.ok(green.length > 20, `window ${id} shows no green of the mark`);
}

const ok = (cmd, args) => invokeOk(session.driver, cmd, args);

before(async () => {
  home = makeTestHome('quevra-windows-');
  opened = installFakeBrowser(home);
  env = { ...process.env, ...home.env };
  session = await startSession({ bin: BIN, args: ['--automation'], env });
});

after(async () => {
  await session?.close();
  home?.remove();
});

test('the main window opens maximized, restores to 1280 x 800 and stays at least 960 x 600', async () => {
  await until(async () => (await ok('plugin:window|is_maximized')) === true, 'a maximized window');
  const monitors = await ok('plugin:window|available_monitors');
  const maximized = await ok('plugin:window|outer_size');
  assert.equal(maximized.width, monitors[0].size.width);
  const artifacts = join(process.env.QUEVRA_BUILD_DIR, 'artifacts');
  mkdirSync(artifacts, { recursive: true });
  // The page lists the vaults through the bridge; shoot once it has answered.
  await until(
    async () => (await session.driver.executeScript(
      "return document.querySelector('[data-testid=vault-list]')?.dataset.state")) === 'ready',
    'the page to list the vaults',
  );
  await sleep(1000);  // the answer is in the page; give WebKit a frame to paint it
  screenshot(join(artifacts, 'main-window.png'));

  await ok('plugin:window|internal_toggle_maximize');
  await until(async () => (await ok('plugin:window|is_maximized')) === false, 'a restored window');
  await until(async () => {
    const size = await ok('plugin:window|inner_size');
    return size.width === 1280 && size.height === 800;
  }, 'the restored size 1280 x 800');

  await session.driver.manage().window().setRect({ width: 500, height: 400 });
  await sleep(500);
  const shrunk = await ok('plugin:window|inner_size');
  assert.ok(shrunk.width >= 960 && shrunk.height >= 600, `shrunk to ${JSON.stringify(shrunk)}`);
  assert.ok(shrunk.width < 1280 || shrunk.height < 800, 'the resize request had no effect at all');
});

test('an event emitted to "main" arrives only there; one to every window arrives everywhere', async () => {
  const { driver } = session;
  const mainHandle = await driver.getWindowHandle();
  await ok('plugin:webview|create_webview_window', {
    options: { label: 'call-events', url: 'index.html#/call/events', title: 'Quevra Meeting',
               width: 640, height: 480 },
  });
  let callHandle;
  await until(async () => {
    const handles = await driver.getAllWindowHandles();
    callHandle = handles.find((h) => h !== mainHandle);
    return callHandle !== undefined;
  }, 'the call window');

  const listen = `const done = arguments[arguments.length - 1];
    window.__got = [];
    const wait = () => window.__QUEVRA__ ? window.__QUEVRA__.listen('test:ping', (e) => window.__got.push(e.payload)).then(() => done(true), (e) => done(e)) : setTimeout(wait, 50);
    wait();`;
  await driver.switchTo().window(callHandle);
  assert.equal(await driver.executeAsyncScript(listen), true);
  await driver.switchTo().window(mainHandle);
  assert.equal(await driver.executeAsyncScript(listen), true);

  await driver.switchTo().window(callHandle);
  assert.deepEqual(await invoke(driver, 'plugin:event|emit_to', { target: 'main', event: 'test:ping', payload: { n: 1 } }), { ok: null });
  assert.deepEqual(await invoke(driver, 'plugin:event|emit', { event: 'test:ping', payload: { n: 2 } }), { ok: null });
  await sleep(300);
  assert.deepEqual(await driver.executeScript('return window.__got'), [{ n: 2 }]);
  await driver.switchTo().window(mainHandle);
  assert.deepEqual(await driver.executeScript('return window.__got'), [{ n: 1 }, { n: 2 }]);

  // All windows share one website-data store: what "main" stores, the call window reads.
  await driver.executeScript("localStorage.setItem('quevra-test', 'from main')");
  await driver.switchTo().window(callHandle);
  try {
    // Storage reaches the other page's process shortly after the write.
    await until(async () => (await driver.executeScript("return localStorage.getItem('quevra-test')")) === 'from main',
      'the call window to read what main stored');
  } finally {
    await driver.switchTo().window(mainHandle);
  }

  closeByTitle('Quevra Meeting');
  await until(async () => !(await ok('plugin:window|get_all_windows')).includes('call-events'), 'the call window to close');
});

test('the pointer is on a monitor and the app page may show notifications', async () => {
  const [monitor] = await ok('plugin:window|available_monitors');
  const pointer = await ok('plugin:window|cursor_position');
  assert.ok(pointer.x >= monitor.position.x && pointer.x < monitor.position.x + monitor.size.width);
  assert.ok(pointer.y >= monitor.position.y && pointer.y < monitor.position.y + monitor.size.height);
  assert.equal(await session.driver.executeScript('return Notification.permission'), 'granted');
});

test('only a link the user follows goes to the default browser; no web page ever loads in a view', async () => {
  let hits = 0;
  const server = createServer((request, response) => {
    hits += 1;
    response.end('<h1>remote</h1>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const remote = `http://127.0.0.1:${server.address().port}/remote-page`;
  const refusals = (uri) => session.output().split('\n')
    .filter((line) => line === `shell: refused to load ${uri} in a window`).length;
  try {
    const { driver } = session;
    // Loads no user started, a script's redirect and a frame's document, are refused with a line.
    await driver.executeScript('location.href = arguments[0]', `${remote}?redirect`);
    await driver.executeScript(`const f = document.createElement('iframe'); f.src = arguments[0]; document.body.append(f);`,
      `${remote}?frame`);
    await until(() => refusals(`${remote}?redirect`) === 1 && refusals(`${remote}?frame`) === 1, 'the refusals');

    await driver.executeScript(`for (const [id, href, target] of arguments[0]) {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.textContent = id; a.style.display = 'block';
        if (target) a.target = target;
        document.body.prepend(a);
      }`, [
      ['blank-link', `${remote}?blank`, '_blank'],
      ['control-link', `${remote}?control`, null],
      ['followed-link', `${remote}?followed`, null],
      ['mail-link', 'mailto:someone@example.com', '_blank'],
    ]);
    // Registered after the opener's page script: sees whether it kept the click from the view.
    await driver.executeScript(`window.__kept = {};
      window.addEventListener('click', (e) => { window.__kept[e.target.id] = e.defaultPrevented; });`);
    await driver.findElement({ id: 'blank-link' }).click();
    const control = await driver.findElement({ id: 'control-link' });
    await driver.actions().keyDown(Key.CONTROL).click(control).keyUp(Key.CONTROL).perform();
    await driver.findElement({ id: 'followed-link' }).click();
    await until(() => [`${remote}?blank`, `${remote}?control`, `${remote}?followed`].every((u) => opened().includes(u)),
      'the default browser');
    // A mail link is kept from the view by the page script, and the opener's scope refuses it.
    await driver.findElement({ id: 'mail-link' }).click();
    await until(() => session.output().includes('opener: not opening mailto:someone@example.com: '),
      'the opener to refuse the mail link');
    assert.deepEqual(await driver.executeScript('return window.__kept'),
      { 'blank-link': true, 'control-link': true, 'followed-link': false, 'mail-link': true });
    const lines = session.output().split('\n');
    assert.equal(lines.filter((line) => line.includes('mailto:')).length, 1, lines.join('\n'));
    assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
    assert.equal(await driver.executeScript('return location.origin'), 'app://localhost');
    assert.ok(!opened().some((u) => u.includes('?redirect') || u.includes('?frame') || u.startsWith('mailto:')));
    assert.equal(hits, 0);

    // A plain click on a link of the app's own follows it in the view.
    await driver.executeScript(`const a = document.createElement('a'); a.id = 'app-link'; a.href = 'index.html?view=2';
      a.textContent = 'app'; a.style.display = 'block'; document.body.prepend(a);`);
    await driver.findElement({ id: 'app-link' }).click();
    await until(async () => (await driver.getCurrentUrl()) === 'app://localhost/index.html?view=2', 'the app link to load');
  } finally {
    server.close();
  }
});

test('a prompt-like window opens where it is asked, undecorated, on top and on every workspace', async () => {
  await ok('plugin:webview|create_webview_window', {
    options: { label: 'call-prompt', url: 'index.html#/meeting-prompt', title: 'Quevra Prompt',
               width: 360, height: 200, resizable: false, minimizable: false, decorations: false,
               shadow: false, alwaysOnTop: true, focus: false, visibleOnAllWorkspaces: true,
               x: 1500, y: 40 },
  });
  await until(() => shown('Quevra Prompt'), 'the prompt-like window');
  const [id] = windowIds('Quevra Prompt');
  await until(() => geometry(id).x === 1500 && geometry(id).y === 40, 'the asked position');
  assert.deepEqual([geometry(id).width, geometry(id).height], [360, 200]);
  const state = wmState(id);
  assert.ok(state.includes('_NET_WM_STATE_ABOVE'), state.join(' '));
  assert.ok(onAllWorkspaces(id));
  const info = await invoke(session.driver, 'plugin:window|is_decorated', { label: 'call-prompt' });
  assert.deepEqual(info, { ok: false });
  // Asked of the window manager: move, close and maximise, no minimise, no frame, no shadow.
  assert.deepEqual(motifHints(id), { flags: 3, functions: 4 | 32 | 16, decorations: 0 });
  assert.deepEqual(cardinals(id, '_COMPTON_SHADOW'), ['0']);
  // A window with the default settings asks for nothing of the kind.
  const [main] = windowIds('Quevra');
  assert.equal(motifHints(main).flags & 1, 0);
  assert.deepEqual(cardinals(main, '_COMPTON_SHADOW'), []);
  // Both carry the app's icon (32 x 32, the mark's green on white), not the toolkit's.
  for (const window of [id, main]) assertAppIcon(window);
  assert.deepEqual(await invoke(session.driver, 'plugin:window|destroy', { label: 'call-prompt' }), { ok: null });
  await until(() => windowIds('Quevra Prompt').length === 0, 'the prompt-like window to go');
});

test('closing the main window hides it; a further launch with a link hands it to the page and raises nothing, one without arguments shows it', async () => {
  assert.ok(shown('Quevra'));
  closeByTitle('Quevra');
  // With no tray icon shown, the first close hides the window once the user has read how to come back.
  const hideWindow = '[data-testid="close-notice"] button.primary';
  await until(async () => session.driver.executeScript('return document.querySelector(arguments[0]) !== null', hideWindow),
    'the page\'s notice', 20000);
  pressKeysInMain('Return'); // on "Hide window", which has the focus
  await until(() => !shown('Quevra'), 'the main window to hide');
  assert.equal(await ok('plugin:window|is_visible'), false);

  const launch = async (args) => {
    const again = spawn(BIN, args, { env, stdio: 'ignore' });
    return new Promise((resolve) => again.on('exit', resolve));
  };
  assert.equal(await session.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__links = [];
    window.__QUEVRA__.listen('deep-link://new-url', (e) => window.__links.push(e.payload)).then(() => done(true), (e) => done(e));`), true);
  // A launch with a link is handed over: the page gets the link and no window is raised.
  const link = 'quevra://open/document/0b8f6a1e-3c2d-4e5f-8a9b-1c2d3e4f5a6b';
  assert.equal(await launch([link]), 0);
  await until(async () => (await session.driver.executeScript('return window.__links')).length === 1, 'the link to reach the page');
  assert.deepEqual(await session.driver.executeScript('return window.__links'), [[link]]);
  await sleep(1000);
  assert.equal(shown('Quevra'), false);
  assert.equal(await launch([]), 0);
  await until(() => shown('Quevra'), 'the main window to show again');
  assert.equal(await ok('plugin:window|is_visible'), true);
});
