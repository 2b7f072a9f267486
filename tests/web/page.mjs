// Shared by the web application's window tests: real vaults on disk, polling the page, and the
// folder where screenshots are kept.
import { existsSync, mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, normalize } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { pathToFileURL } from 'node:url';
import { makeVault as makeLocalVault, vaultsRoot } from '../local_mcp/local_app.mjs';

export function vaultDir(home, name) {
  return join(vaultsRoot(home), name);
}

// A vault as a committed git working tree with the given files (path → text).
export const makeVault = (home, name, files = { 'docs/.gitkeep': '' }) => makeLocalVault(home, name, files);

export function artifactsDir() {
  const dir = join(process.env.QUEVRA_BUILD_DIR, 'artifacts');
  mkdirSync(dir, { recursive: true });
  return dir;
}

// Polls a script in the page until it answers a truthy value, and answers that value.
export async function pageUntil(driver, script, what, { timeout = 20000, args = [] } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await driver.executeScript(script, ...args);
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last answer: ${JSON.stringify(last)})`);
}

export const css = (selector) => ({ css: selector });

// Chooses an option of a select as a user does, so that the page's change handler runs.
export async function choose(driver, testId, value) {
  const option = `select[data-testid="${testId}"] option[value="${value}"]`;
  await pageUntil(driver, 'return document.querySelector(arguments[0])', `the option ${value} of ${testId}`, { args: [option] });
  try {
    await driver.findElement(css(option)).click();
  } catch (e) {
    throw new Error(`choosing ${value} in ${testId}: ${e.name} ${e.message}`);
  }
  await pageUntil(driver, `return document.querySelector('[data-testid="${testId}"]').value === arguments[0]`,
    `${testId} = ${value}`, { args: [value] });
}

export function saveScreenshot(base64, name) {
  writeFileSync(join(artifactsDir(), name), Buffer.from(base64, 'base64'));
}

// Types into the element of a test id, found afresh.
export async function typeInto(driver, testId, ...keys) {
  try {
    const element = await driver.findElement(css(`[data-testid="${testId}"]`));
    await element.click();
    await element.sendKeys(...keys);
  } catch (e) {
    throw new Error(`typing into ${testId}: ${e.name} ${e.message}`);
  }
}

// Serves the bare repositories under `root` over git's plain ("dumb") HTTP protocol on
// 127.0.0.1, each fetch held back `delayMs` before its first answer, as a slow remote is.
// Answers {url(name), asked, close()}; `asked` lists the paths requested.
export async function startSlowGitServer(root, delayMs) {
  const asked = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    asked.push(path);
    const file = normalize(join(root, path));
    const answer = () => {
      if (!file.startsWith(`${root}/`) || !existsSync(file) || statSync(file).isDirectory()) {
        response.writeHead(404).end();
      } else {
        response.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(readFileSync(file));
      }
    };
    if (path.endsWith('/info/refs')) setTimeout(answer, delayMs);
    else answer();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: (name) => `http://127.0.0.1:${server.address().port}/${name}.git`,
    asked,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

/**
 * The programs an agent session finds, under the test's home: `node`, an `npx` that runs the
 * scripted ACP agent in place of the adapter, the given `claude` script, and a login shell that
 * runs what it is asked. Answers the folder for PATH and the shell.
 */
export function installScriptedAgent(home, agent, claudeScript) {
  const bin = join(home.root, 'bin');
  mkdirSync(bin);
  symlinkSync(process.execPath, join(bin, 'node'));
  writeFileSync(join(bin, 'npx'), `#!${process.execPath}\nimport(${JSON.stringify(pathToFileURL(agent).href)});\n`, { mode: 0o755 });
  writeFileSync(join(bin, 'claude'), claudeScript, { mode: 0o755 });
  const shell = join(home.root, 'login-shell');
  writeFileSync(shell, '#!/bin/sh\nexec /bin/sh -c "$3"\n', { mode: 0o755 });
  return { bin, shell };
}
