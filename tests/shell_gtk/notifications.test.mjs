// Notifications of the real program on the desktop's notification service: a service of the
// test's own owns org.freedesktop.Notifications on the test's private session bus and writes down
// what it is given, from the notification plug-in and from a page's own Notification.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { makeTestHome } from '../support/headless.mjs';
import { invoke, invokeOk, startSession, until } from '../support/webdriver.mjs';
import { closeByTitle, shown } from '../support/x11.mjs';

const BIN = process.env.QUEVRA_BIN;
const SERVER = join(process.env.QUEVRA_BUILD_DIR, 'tests', 'shell_gtk', 'quevra-notification-server');
let home;
let session;
let server;

// Starts the service and resolves once it owns its name; `received` holds what it was given.
function startServer() {
  const child = spawn(SERVER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const received = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    received.push(JSON.parse(line));
    for (const wake of waiters.splice(0)) wake();
  });
  const waitFor = async (predicate, what, timeout = 10000) => {
    const end = Date.now() + timeout;
    while (!received.some(predicate)) {
      if (Date.now() > end) assert.fail(`the notification service never got ${what}: ${JSON.stringify(received)}`);
      await new Promise((resolve) => {
        waiters.push(resolve);
        setTimeout(resolve, 100);
      });
    }
    return received.find(predicate);
  };
  const stop = () => new Promise((resolve) => {
    if (child.exitCode !== null) return resolve();
    child.on('exit', resolve);
    child.stdin.end();
  });
  return { waitFor, stop, received };
}

before(async () => {
  home = makeTestHome('quevra-notifications-');
  session = await startSession({ bin: BIN, args: ['--automation'], env: { ...process.env, ...home.env } });
});

after(async () => {
  await server?.stop();
  await session?.close();
  home?.remove();
});

test('without a notification service on the bus, notify fails at once with a clear text', async () => {
  const started = Date.now();
  const answer = await invoke(session.driver, 'plugin:notification|notify', { options: { title: 'Nobody', body: 'listens' } });
  assert.equal(answer.err, 'notifications: no notification service on the session bus (org.freedesktop.Notifications)');
  assert.ok(Date.now() - started < 8000, `answered after ${Date.now() - started} ms`);
});

test('the service gets the plug-in\'s notify and a page\'s own new Notification', async () => {
  server = startServer();
  await server.waitFor((line) => line.ready, 'its name');
  const { driver } = session;
  assert.deepEqual(await invoke(driver, 'plugin:notification|is_permission_granted'), { ok: true });
  assert.deepEqual(await invoke(driver, 'plugin:notification|notify', { options: { title: 'Standup', body: 'in 5 minutes' } }),
    { ok: null });
  assert.deepEqual(await server.waitFor((line) => line.title === 'Standup', 'the plug-in\'s notification'),
    { app: 'Quevra', title: 'Standup', body: 'in 5 minutes' });

  assert.equal(await driver.executeScript(`new Notification('Review requested', { body: 'docs/plan.md' });
    return Notification.permission;`), 'granted');
  const shown = await server.waitFor((line) => line.title === 'Review requested', 'the page\'s notification');
  assert.equal(shown.body, 'docs/plan.md');
});

test('on a desktop without tray icons, a first close that the page does not answer hides the main window and tells how the app keeps running and how to quit', async () => {
  const { driver } = session;
  const before = server.received.length;
  // The page is busy from a second on for eight, well past the native side's wait for its answer
  // to a close made in that time.
  await driver.executeScript('setTimeout(() => { const end = Date.now() + 8000; while (Date.now() < end); }, 1000)');
  await new Promise((resolve) => setTimeout(resolve, 2000));
  closeByTitle('Quevra');
  await until(() => !shown('Quevra'), 'the main window hidden');
  const told = await server.waitFor((line) => line.title === 'Quevra keeps running', 'the notice');
  assert.match(told.body, /keeps running to detect meetings\. Launch it again to show its window; to quit, choose Quit Quevra .*\(Ctrl\+Q\)/);
  await invokeOk(driver, 'plugin:window|show', { label: 'main' });
  await until(() => shown('Quevra'), 'the main window shown again');
  // The page's answer came too late: the window is hidden and the desktop told, so it says nothing.
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await driver.executeScript('return document.querySelector(\'[data-testid="close-notice"]\')'), null);
  closeByTitle('Quevra');
  await until(() => !shown('Quevra'), 'the main window hidden again');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(server.received.slice(before).filter((line) => line.title === 'Quevra keeps running').length, 1, 'told once');
  await invokeOk(driver, 'plugin:window|show', { label: 'main' });
});
