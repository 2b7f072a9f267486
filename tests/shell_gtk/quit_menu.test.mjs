// "Quit Quevra" in the page's own Window menu ends the program with code 0, chosen in the menu
// bar as a user does (F10 and the arrow keys) or with Ctrl+Q. The program runs under a small
// wrapper that writes down its exit status, as WebKitWebDriver starts it.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, test } from 'node:test';
import { makeTestHome } from '../support/headless.mjs';
import { startSession, until } from '../support/webdriver.mjs';
import { pressKeysInMain } from '../support/x11.mjs';

const homes = [];

after(() => {
  for (const home of homes) home.remove();
});

async function startRecorded() {
  const home = makeTestHome('quevra-quit-');
  homes.push(home);
  const status = join(home.root, 'status');
  const wrapper = join(home.root, 'quevra');
  writeFileSync(wrapper, `#!/bin/sh\n"${process.env.QUEVRA_BIN}" "$@"\necho $? > '${status}'\n`);
  chmodSync(wrapper, 0o755);
  const session = await startSession({ bin: wrapper, args: ['--automation'], env: { ...process.env, ...home.env } });
  await until(async () => (await session.driver.executeScript('return document.documentElement.dataset.appMenu')) === 'set',
    'the page\'s menu', 30000);
  const items = await session.driver.executeScript('return document.documentElement.dataset.appMenu');
  assert.equal(items, 'set');
  return { session, status };
}

async function exitStatus(status) {
  await until(() => existsSync(status) && readFileSync(status, 'utf8').trim() !== '', 'the program to end', 15000);
  return readFileSync(status, 'utf8').trim();
}

test('"Quit Quevra", the last item of the page\'s Window menu, ends the program with code 0', async () => {
  const { session, status } = await startRecorded();
  try {
    // Minimize, Maximize, Close Window, then Quit Quevra (separators are passed over).
    pressKeysInMain('F10', 'Down', 'Down', 'Down', 'Down', 'Return');
    assert.equal(await exitStatus(status), '0');
  } finally {
    await session.close();
  }
});

test('Ctrl+Q ends the program with code 0', async () => {
  const { session, status } = await startRecorded();
  try {
    await sleep(300);
    pressKeysInMain('ctrl+q');
    assert.equal(await exitStatus(status), '0');
  } finally {
    await session.close();
  }
});
