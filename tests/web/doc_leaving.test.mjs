// What leaving writes, in the real window: a vault switched while a large document still loads
// writes nothing anywhere; a document that is not UTF-8 says so and lets the user go; a conflict
// that waits says why the user must choose first; a change written to the file while a save is
// under way is kept; and text typed a moment before the app ends
// (Ctrl+Q, the tray's quit, SIGTERM) is on disk once it has ended. Each way out runs its own program under a small wrapper
// that writes down its pid and its exit status.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeHomeWithClaude, makeVault } from '../local_mcp/local_app.mjs';
import { gdbus, itemName, menuEntries } from '../support/tray_menu.mjs';
import { startSession, until } from '../support/webdriver.mjs';
import { isViewable, pressKeysInMain, windowIds } from '../support/x11.mjs';

const homes = [];
after(() => {
  for (const home of homes) home.remove();
});

const lines = (...l) => l.map((x) => `${x}\n`).join('');
const WELCOME = lines('# Welcome', '', 'The first paragraph.');

// A program on its own folders with the vaults given (name → files), started by WebKitWebDriver.
async function start(vaults) {
  const home = makeHomeWithClaude();
  homes.push(home);
  const dirs = Object.fromEntries(Object.entries(vaults).map(([name, files]) => [name, makeVault(home, name, files)]));
  const status = join(home.root, 'status');
  const pidFile = join(home.root, 'pid');
  const wrapper = join(home.root, 'quevra');
  writeFileSync(wrapper, `#!/bin/sh\n"${process.env.QUEVRA_BIN}" "$@" &\necho $! > '${pidFile}'\nwait $!\necho $? > '${status}'\n`);
  chmodSync(wrapper, 0o755);
  const env = { ...process.env, ...home.env, SHELL: '/bin/false', CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1' };
  const session = await startSession({ bin: wrapper, args: ['--automation'], env });
  await until(() => existsSync(pidFile) && readFileSync(pidFile, 'utf8').trim() !== '', 'the program\'s pid');
  const page = (script, ...args) => session.driver.executeScript(script, ...args);
  const exists = (selector) => page('return document.querySelector(arguments[0]) !== null', selector);
  return {
    home, dirs, session, page, exists,
    pid: () => Number(readFileSync(pidFile, 'utf8')),
    // The driver ends the wrapper; the program it started goes too.
    async close() {
      await session.close();
      try {
        process.kill(Number(readFileSync(pidFile, 'utf8')), 'SIGKILL');
      } catch {
        // ended already
      }
    },
    async ended() {
      await until(() => existsSync(status) && readFileSync(status, 'utf8').trim() !== '', 'the program to end', 20000);
      return readFileSync(status, 'utf8').trim();
    },
    async open(path) {
      await until(() => exists(`[data-doc="${path}"] button`), `${path} in the tree`, 30000);
      await session.driver.findElement({ css: `[data-doc="${path}"] button` }).click();
      await until(() => exists(`[data-open-doc="${path}"] .cm-content`), `the editor of ${path}`);
    },
  };
}

// Every file of a vault's working tree (outside .git) with its text.
function filesOf(dir, prefix = '') {
  const files = {};
  for (const entry of readdirSync(join(dir, prefix), { withFileTypes: true })) {
    const path = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.name === '.git') continue;
    if (entry.isDirectory()) Object.assign(files, filesOf(dir, path));
    else files[path] = readFileSync(join(dir, path), 'utf8');
  }
  return files;
}

test('a vault chosen while a large document still loads leaves every file of both vaults as it was', async () => {
  const big = `# Big\n\n${'A line of a large document, long enough to take a while.\n'.repeat(100_000)}`;
  const alpha = { 'docs/welcome.md': WELCOME, 'docs/big0.md': big };
  const beta = { 'docs/other.md': lines('# Other') };
  const app = await start({ alpha, beta });
  try {
    await app.open('docs/welcome.md');
    // The large document is opened and another vault chosen 30 ms later, before its text is shown.
    await app.page(`document.querySelector('[data-doc="docs/big0.md"] button').click();
      setTimeout(() => document.querySelector('[data-vault="beta"] button').click(), 30);`);
    await until(() => app.exists('[data-vault="beta"][aria-current="true"]'), 'the other vault chosen');
    await until(() => app.exists('[data-doc="docs/other.md"]'), 'the other vault\'s tree');
    await sleep(3000);
    assert.deepEqual(filesOf(app.dirs.alpha), alpha);
    assert.deepEqual(filesOf(app.dirs.beta), beta);
  } finally {
    await app.close();
  }
});

test('a document that is not UTF-8 says so and lets the user go; a waiting conflict says why the user must choose first', async () => {
  const clash = lines('# Clash', '', 'The line both change.');
  const app = await start({ notes: { 'docs/welcome.md': WELCOME, 'docs/clash.md': clash } });
  try {
    writeFileSync(join(app.dirs.notes, 'docs/latin1.md'), Buffer.from('# Caf\xe9\n', 'latin1'));
    await app.page("window.location.hash = '#/docs/docs/latin1.md'");
    await until(() => app.exists('[data-testid=load-error]'), 'the document\'s error');
    assert.match(await app.page("return document.querySelector('[data-testid=load-error]').textContent"),
      /^latin1\.md is not UTF-8 text, so it cannot be edited here\./);
    await app.open('docs/welcome.md');
    assert.deepEqual(readFileSync(join(app.dirs.notes, 'docs/latin1.md')), Buffer.from('# Caf\xe9\n', 'latin1'));

    await app.open('docs/clash.md');
    writeFileSync(join(app.dirs.notes, 'docs/clash.md'), clash.replace('both change.', 'both change, on disk.'));
    await app.page(`const line = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent.startsWith('The line'));
      const range = document.createRange(); range.selectNodeContents(line); range.collapse(false);
      getSelection().removeAllRanges(); getSelection().addRange(range);
      document.querySelector('.cm-content').focus(); document.execCommand('insertText', false, ' Mine.');`);
    await until(() => app.exists('[data-testid=overlap]'), 'both sides shown');
    await app.session.driver.findElement({ css: '[data-doc="docs/welcome.md"] button' }).click();
    await until(() => app.exists('[data-testid=leave-refused]'), 'the reason the user stays');
    assert.equal(await app.page("return document.querySelector('[data-testid=leave-refused]').textContent"),
      'Choose "Keep mine" or "Take theirs" in clash.md before you leave it: its file changed on disk where you were editing, and leaving would lose one side.');
    assert.ok(await app.exists('[data-open-doc="docs/clash.md"] [data-testid=overlap]'), 'the conflict still shown');
  } finally {
    await app.close();
  }
});

test('steady typing reaches the disk while it goes on, and typing left by a refused rename is still saved', async () => {
  const app = await start({ notes: { 'docs/welcome.md': WELCOME, 'docs/taken.md': lines('# Taken') } });
  const onDisk = (path) => readFileSync(join(app.dirs.notes, path), 'utf8');
  const type = (text) => app.page(`document.querySelector('.cm-content').focus();
    document.execCommand('insertText', false, arguments[0]);`, text);
  try {
    await app.open('docs/welcome.md');
    // A letter every 200 ms, so that the idle wait never runs out: the disk gets them all the same.
    let typed = '';
    for (const started = Date.now(); Date.now() - started < 7000 && !onDisk('docs/welcome.md').includes('k');) {
      await type('k');
      typed += 'k';
      await sleep(200);
    }
    assert.ok(onDisk('docs/welcome.md').includes('k'), `nothing of ${typed.length} letters typed in 7 s was saved`);
    await until(async () => (await app.page("return document.querySelector('[data-testid=save-state]').dataset.state")) === 'saved', 'the typing saved');

    await app.session.driver.findElement({ css: '[data-testid=rename]' }).click();
    const input = await app.session.driver.findElement({ css: '[data-testid=rename-input]' });
    await input.clear();
    await input.sendKeys('taken.md');
    // Typed and the rename onto a taken name submitted in one go, well before the idle save.
    await app.page(`document.querySelector('.cm-content').focus();
      document.execCommand('insertText', false, ' Before the rename.');
      document.querySelector('[data-testid=rename-input]').form.requestSubmit();`);
    await until(() => app.exists('.banner[role=alert]'), 'the rename refused');
    await until(() => onDisk('docs/welcome.md').includes('Before the rename.'), 'the typing saved under the old name', 5000);
    assert.equal(onDisk('docs/taken.md'), lines('# Taken'));
  } finally {
    await app.close();
  }
});

// Calls `onRead` each time a thread of the program opens `name` to read it, as system calls
// traced: the moment between a save's read of a file and its write. The program's children (its
// `git`) are traced too, and left out.
function watchReads(pid, name, onRead) {
  const trace = spawn('strace', ['-f', '-qq', '-e', 'trace=openat,openat2', '-p', String(pid)], { stdio: ['ignore', 'ignore', 'pipe'] });
  const opened = new RegExp(`^\\[pid +(\\d+)\\] openat2?\\([^"]*"(?:[^"]*/)?${name.replace('.', '\\.')}", (?:\\{flags=)?O_RDONLY`);
  createInterface({ input: trace.stderr }).on('line', (line) => {
    const match = opened.exec(line);
    if (match && existsSync(`/proc/${pid}/task/${match[1]}`)) onRead();
  });
  return { stop: () => trace.kill('SIGKILL') };
}

test('a change written to a document between the read and the write of its save is kept beside the typing', async () => {
  const big = `# Big\n\n${'A line of a large document, long enough to take a while to read and write.\n'.repeat(30_000)}`;
  const app = await start({ notes: { 'docs/big.md': big } });
  const file = join(app.dirs.notes, 'docs/big.md');
  const onDisk = () => readFileSync(file, 'utf8');
  const state = () => app.page("return document.querySelector('[data-testid=save-state]').dataset.state");
  let onRead = null;
  let watch = null;
  try {
    watch = watchReads(app.pid(), 'big.md', () => onRead?.());
    await app.open('docs/big.md');
    // The typing goes at the end, the outside change at the top: apart, so that they merge.
    const editor = await app.session.driver.findElement({ css: '.cm-content' });
    await app.session.driver.actions().click(editor).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
    for (const round of [1, 2, 3]) {
      // The first read after the typing is its save's: the file is changed at once, as an agent
      // writing through the app does, the whole file replaced in one go.
      const changed = new Promise((resolve) => {
        onRead = () => {
          onRead = null;
          writeFileSync(`${file}.agent`, onDisk().replace('# Big\n', `# Big\nagent-${round}\n`));
          renameSync(`${file}.agent`, file);
          resolve();
        };
      });
      await app.page("document.execCommand('insertText', false, arguments[0]);", ` typed-${round}`);
      await changed;
      await until(async () => onDisk().includes(`typed-${round}`) && (await state()) === 'saved', `the typing of round ${round} saved`);
      assert.match(onDisk(), new RegExp(`^# Big\nagent-${round}\n`), `the change of round ${round} kept`);
    }
    assert.match(onDisk(), /^# Big\nagent-3\nagent-2\nagent-1\n\n/);
    assert.match(onDisk(), / typed-1 typed-2 typed-3$/);
  } finally {
    onRead = null;
    watch?.stop();
    await app.close();
  }
});

const WAYS_OUT = [
  ['Ctrl+Q', async () => pressKeysInMain('ctrl+q'), '0'],
  ['the tray\'s quit', async (app) => {
    const name = await itemName(app.pid());
    const quit = menuEntries(name).find((e) => e.label === 'Quit Quevra');
    gdbus('--dest', name, '--object-path', '/MenuBar', '--method', 'com.canonical.dbusmenu.Event',
      String(quit.id), 'clicked', '<"">', '0');
  }, '0'],
  ['SIGTERM', async (app) => process.kill(app.pid(), 'SIGTERM'), '143'],
];

for (const [way, quit, code] of WAYS_OUT) {
  test(`text typed just before ${way} is on disk once the app has ended`, async () => {
    const app = await start({ notes: { 'docs/welcome.md': WELCOME } });
    try {
      await app.open('docs/welcome.md');
      // Keys go to the one main window there is, once the windows of earlier programs are gone.
      await until(() => windowIds('Quevra').length === 1 && isViewable(windowIds('Quevra')[0]), 'the main window alone');
      // Typed, and the app ended well before the save a second after the last keystroke is due.
      await app.page(`document.querySelector('.cm-content').focus();
        document.execCommand('insertText', false, 'Typed before the end.');`);
      await quit(app);
      assert.equal(await app.ended(), code);
      assert.match(readFileSync(join(app.dirs.notes, 'docs/welcome.md'), 'utf8'), /Typed before the end\./);
    } finally {
      await app.close();
    }
  });
}
