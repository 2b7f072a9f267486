// Drives a real window of the program through WebKitWebDriver: the driver starts the program with
// `--automation`, and the program hands it its main window.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { WebDriver } from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';
import { stopChild, within } from './stop.mjs';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(url, child) {
  for (let i = 0; i < 200; i += 1) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${child.exitCode}`);
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error('WebKitWebDriver did not start');
}

// Starts WebKitWebDriver and a session on `bin`. The program's standard error is collected in
// `session.output()`.
export async function startSession({ bin, args = [], env }) {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  await waitForDriver(url, child);
  const executor = new http.Executor(new http.HttpClient(url));
  let timer;
  const driver = await Promise.race([
    WebDriver.createSession(executor, { 'webkitgtk:browserOptions': { binary: bin, args } }),
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no WebDriver session within 60 s:\n${output}`)), 60000);
    }),
  ]).finally(() => clearTimeout(timer));
  return {
    driver,
    output: () => output,
    async close() {
      try {
        await within(driver.quit(), 15000, 'ending the WebDriver session');
      } catch {
        // the program may have ended already; the driver ends it in any case
      }
      await stopChild(child, exited, { what: 'WebKitWebDriver' });
      // A program the driver started and left behind still holds these pipes: stop reading, so
      // that the test's own process can end.
      child.stdout.destroy();
      child.stderr.destroy();
    },
  };
}

// Calls the page bridge from the page and answers {ok} or {err} with the rejection value as is.
export async function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__QUEVRA__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

// Calls the page bridge and answers its result; a refusal fails the test with the host's text.
export async function invokeOk(driver, cmd, args = {}) {
  const answer = await invoke(driver, cmd, args);
  assert.ok('ok' in answer, `${cmd} failed: ${answer.err}`);
  return answer.ok;
}

// Polls the condition until it answers a truthy value, and answers that value.
export async function until(condition, what, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const last = await condition();
    if (last) return last;
    await sleep(100);
  }
  assert.fail(`timed out waiting for ${what}`);
}
