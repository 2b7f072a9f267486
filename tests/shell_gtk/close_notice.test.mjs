// Closing the real program's main window: on a desktop without tray icons the first close keeps
// the window and the page says in it how to come back and how to quit; later closes, and every
// close on a desktop that shows the icon, hide the window at once.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { makeTestHome } from '../support/headless.mjs';
import { invokeOk, startSession, until } from '../support/webdriver.mjs';
import { closeByTitle, pressKeysInMain, shown } from '../support/x11.mjs';
import { pageUntil, saveScreenshot } from '../web/page.mjs';

const BIN = process.env.QUEVRA_BIN;
const TRAY_HOST = join(process.env.QUEVRA_BUILD_DIR, 'tests', 'shell_gtk', 'quevra-tray-host');
const NOTICE = '[data-testid="close-notice"]';

async function startApp(t) {
  const home = makeTestHome('quevra-close-');
  const session = await startSession({ bin: BIN, args: ['--automation'], env: { ...process.env, ...home.env } });
  t.after(async () => {
    await session.close();
    home.remove();
  });
  // The page says when it listens for the close.
  await pageUntil(session.driver, 'return document.documentElement.dataset.closeNotice === "listening"', 'the page',
    { timeout: 30000 });
  return session.driver;
}

const noticeText = (driver) =>
  driver.executeScript('const n = document.querySelector(arguments[0]); return n ? n.innerText : null', NOTICE);

// Closes the shown main window and checks that it hides at once, with no notice in the page.
async function closeHidesAtOnce(driver) {
  await invokeOk(driver, 'plugin:window|show', { label: 'main' });
  await until(() => shown('Quevra'), 'the main window shown');
  closeByTitle('Quevra');
  await until(() => !shown('Quevra'), 'the main window hidden at once', 5000);
  await sleep(300);
  assert.equal(await noticeText(driver), null);
}

test('without a tray host the first close keeps the window and tells how to come back and quit; "Hide window" hides it, later closes hide at once', async (t) => {
  const driver = await startApp(t);
  closeByTitle('Quevra');
  const text = await pageUntil(driver, `const n = document.querySelector(arguments[0]); return n && n.innerText`,
    'the notice in the window', { args: [NOTICE] });
  assert.match(text, /Quevra keeps running/);
  assert.match(text, /launch Quevra again or choose it in your applications menu/);
  assert.match(text, /To quit, choose Quit Quevra in its Window menu \(Ctrl\+Q\)/);
  assert.match(text, /Hide window/);
  assert.match(text, /Quit Quevra/);
  // Past the wait for a page that does not answer, the window is still there.
  await sleep(2500);
  assert.ok(shown('Quevra'), 'the window stays while the notice is shown');
  saveScreenshot(await driver.takeScreenshot(), 'close-notice.png');

  assert.equal(await driver.executeScript('return document.activeElement.textContent'), 'Hide window');
  pressKeysInMain('Return');
  await until(() => !shown('Quevra'), 'the main window hidden by "Hide window"');
  await closeHidesAtOnce(driver);
});

test('a second close while the notice is shown hides the window, which shows no notice when it comes back', async (t) => {
  const driver = await startApp(t);
  closeByTitle('Quevra');
  await pageUntil(driver, 'return document.querySelector(arguments[0])', 'the notice in the window', { args: [NOTICE] });
  closeByTitle('Quevra');
  await until(() => !shown('Quevra'), 'the main window hidden', 5000);
  await closeHidesAtOnce(driver);
});

test('with a tray host every close hides the window at once and the page shows nothing', async (t) => {
  const host = spawn(TRAY_HOST, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => host.stdin.end());
  const lines = createInterface({ input: host.stdout })[Symbol.asyncIterator]();
  assert.equal((await lines.next()).value, 'ready');
  const driver = await startApp(t);
  await closeHidesAtOnce(driver);
  await closeHidesAtOnce(driver);
});
