// Edits in the real window against changes the page did not make: a file rewritten on disk
// outside the app, a teammate's change pulled by the sync while the user types, and a delete or a
// rename right after typing. The vault is a clone of a local bare remote, as a user's is.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeHomeWithClaude, vaultsRoot } from '../local_mcp/local_app.mjs';
import { startSession, until as pollUntil } from '../support/webdriver.mjs';

let home;
let env;
let session;
let remote;
let vaultDir;
let teammate;

const git = (cwd, ...args) => execFileSync('git', args, { cwd, env, encoding: 'utf8' }).trim();
const lines = (...l) => l.map((x) => `${x}\n`).join('');

const DOCS = {
  'docs/welcome.md': lines('# Welcome', '', 'Hello from the remote.', '', 'The last paragraph.'),
  'docs/team.md': lines('# Team notes', '', 'Agenda for the week.', '', 'Open questions.'),
  'docs/doomed.md': lines('# Doomed', '', 'About to go.'),
  'docs/from.md': lines('# Moving', '', 'About to move.'),
  'docs/clash.md': lines('# Clash', '', 'The line both change.'),
  'docs/undo.md': lines('# Undo'),
  'docs/pulled.md': lines('# Pulled', '', 'A line.'),
  'docs/crlf.md': '# CRLF\r\n\r\none\r\ntwo\r\nthree\r\n',
  'docs/marked.md': lines('# Marked', '<<<<<<< Updated upstream', 'Theirs.', '=======', 'Mine.', '>>>>>>> Stashed changes'),
};

function seed() {
  const config = join(home.root, 'gitconfig');
  writeFileSync(config, '[user]\n\tname = Test Author\n\temail = author@example.com\n[init]\n\tdefaultBranch = main\n');
  Object.assign(home.env, { GIT_CONFIG_GLOBAL: config, GIT_CONFIG_NOSYSTEM: '1' });
  env = { ...process.env, ...home.env, SHELL: '/bin/false', CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1' };
  remote = join(home.root, 'remotes', 'notes.git');
  mkdirSync(remote, { recursive: true });
  git(home.root, 'init', '-q', '--bare', remote);
  teammate = join(home.root, 'teammate');
  git(home.root, 'clone', '-q', remote, teammate);
  mkdirSync(join(teammate, 'docs'), { recursive: true });
  for (const [path, text] of Object.entries(DOCS)) writeFileSync(join(teammate, path), text);
  git(teammate, 'add', '-A');
  git(teammate, 'commit', '-q', '-m', 'seed');
  git(teammate, 'push', '-q', 'origin', 'HEAD:main');
  mkdirSync(vaultsRoot(home), { recursive: true });
  vaultDir = join(vaultsRoot(home), 'acme__notes');
  git(home.root, 'clone', '-q', remote, vaultDir);
}

const until = (condition, what, timeout = 15000) => pollUntil(condition, what, timeout);
const page = (script, ...args) => session.driver.executeScript(script, ...args);
const exists = (selector) => page('return document.querySelector(arguments[0]) !== null', selector);
const click = async (selector) => {
  await until(() => exists(selector), selector);
  await session.driver.findElement({ css: selector }).click();
};
const onDisk = (path) => (existsSync(join(vaultDir, path)) ? readFileSync(join(vaultDir, path), 'utf8') : null);
const saveState = () => page("return document.querySelector('[data-testid=save-state]')?.dataset.state");
const editorText = () => page("return [...document.querySelectorAll('.cm-line')].map((l) => l.textContent).join('\\n')");

async function openDoc(path) {
  await click(`[data-doc="${path}"] button`);
  await until(() => exists(`[data-open-doc="${path}"] .cm-content`), `the editor of ${path}`);
}

// Types at the end of the open document, as a user does.
async function typeAtEnd(...keys) {
  const editor = await session.driver.findElement({ css: '.cm-content' });
  await session.driver.actions().click(editor).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL)
    .sendKeys(...keys).perform();
}

// Types at the end of the open document's first line.
async function typeOnFirstLine(...keys) {
  const editor = await session.driver.findElement({ css: '.cm-content' });
  await session.driver.actions().click(editor).keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL)
    .sendKeys(Key.END, ...keys).perform();
}

// Puts text into the editor from inside the page, at the cursor, as typing does.
const INSERT = "document.querySelector('.cm-content').focus(); document.execCommand('insertText', false, arguments[0]);";

before(async () => {
  home = makeHomeWithClaude();
  seed();
  session = await startSession({ bin: process.env.QUEVRA_BIN, args: ['--automation'], env });
  await until(() => exists('[data-doc="docs/welcome.md"]'), 'the vault\'s documents', 30000);
});

after(async () => {
  await session?.close();
  home?.remove();
});

test('a change written to the open document\'s file outside the app survives the next keystrokes', async () => {
  await openDoc('docs/welcome.md');
  // As after a sync conflict resolved with git: the file now holds the resolution.
  writeFileSync(join(vaultDir, 'docs/welcome.md'), DOCS['docs/welcome.md'].replace('# Welcome', '# Welcome, resolved'));
  await typeAtEnd(Key.ENTER, 'Typed after the resolution.');
  await until(async () => (onDisk('docs/welcome.md') ?? '').includes('Typed after the resolution.') && (await saveState()) === 'saved',
    'the typing saved');
  assert.equal(onDisk('docs/welcome.md'),
    `${lines('# Welcome, resolved', '', 'Hello from the remote.', '', 'The last paragraph.', '')}Typed after the resolution.`);
  assert.match(await editorText(), /^# Welcome, resolved\n/);
});

test('a teammate\'s change pulled by the sync while the user types is kept in the editor, on disk and on the remote', async () => {
  git(teammate, 'pull', '-q', '--rebase');
  writeFileSync(join(teammate, 'docs/team.md'), DOCS['docs/team.md'].replace('Agenda for the week.', 'Agenda for the week, from a teammate.'));
  git(teammate, 'commit', '-q', '-am', 'teammate edit');
  git(teammate, 'push', '-q', 'origin', 'HEAD:main');

  await openDoc('docs/team.md');
  await typeAtEnd(Key.ENTER, 'Mine');
  // The save schedules a sync; typing on keeps the document edited while that sync pulls.
  await until(async () => (onDisk('docs/team.md') ?? '').includes('Mine') && (await saveState()) === 'saved', 'the first save');
  const pulled = () => git(vaultDir, 'log', '--format=%s', 'HEAD').split('\n').includes('teammate edit');
  const deadline = Date.now() + 30000;
  let typed = 0;
  while (!pulled() && Date.now() < deadline) {
    await session.driver.actions().sendKeys('.').perform();
    typed += 1;
    await sleep(300);
  }
  assert.ok(pulled(), 'the sync pulled the teammate\'s change');
  await session.driver.actions().sendKeys('!').perform();
  const mine = `Mine${'.'.repeat(typed)}!`;
  await until(async () => (onDisk('docs/team.md') ?? '').includes(mine) && (await saveState()) === 'saved', 'the typing saved');
  const want = `${lines('# Team notes', '', 'Agenda for the week, from a teammate.', '', 'Open questions.', '')}${mine}`;
  assert.equal(onDisk('docs/team.md'), want);
  assert.match(await editorText(), /from a teammate\./);
  await until(() => git(remote, 'show', 'main:docs/team.md') === want, 'both on the remote', 30000);
});

test('a document deleted right after typing and saving stays deleted', async () => {
  await openDoc('docs/doomed.md');
  await click('[data-testid=delete]');
  await until(() => exists('[data-testid=confirm-delete]'), 'the delete confirmation');
  await page(INSERT, 'Last words.');
  await until(async () => (await saveState()) === 'unsaved', 'the typing seen');
  // The save of the typing is asked for and the delete confirmed in one go, as fast as a user can.
  await page(`document.querySelector('.cm-content').dispatchEvent(new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true }));
    document.querySelector('[data-testid=confirm-delete]').click();`);
  await until(async () => !(await exists('[data-open-doc="docs/doomed.md"]')), 'the document to close');
  await sleep(2000);
  assert.equal(onDisk('docs/doomed.md'), null, 'the file stays deleted');
  await until(async () => !(await exists('[data-doc="docs/doomed.md"]')), 'the document to leave the tree');
});

test('a rename right after typing carries the text to the new path and leaves nothing under the old one', async () => {
  await openDoc('docs/from.md');
  await click('[data-testid=rename]');
  const input = await session.driver.findElement({ css: '[data-testid=rename-input]' });
  await input.clear();
  await input.sendKeys('moved.md');
  // Typed as the rename is submitted, and again while it is under way.
  await page(`const insert = (text) => { ${INSERT.replace('arguments[0]', 'text')} };
    insert(' Before.');
    document.querySelector('[data-testid=rename-input]').form.requestSubmit();
    setTimeout(() => insert(' During.'), 0);`);
  await until(() => exists('[data-open-doc="docs/moved.md"] .cm-content'), 'the moved document open');
  await sleep(1500);
  assert.equal(onDisk('docs/from.md'), null, 'no copy left under the old path');
  assert.match(onDisk('docs/moved.md'), /Before\..*During\./s);
  assert.equal(await saveState(), 'saved');
  assert.match(await editorText(), /During\./);
});

test('a change on disk to the lines being edited writes nothing until the user keeps theirs', async () => {
  await openDoc('docs/clash.md');
  const outside = DOCS['docs/clash.md'].replace('The line both change.', 'The line both change, on disk.');
  writeFileSync(join(vaultDir, 'docs/clash.md'), outside);
  const editor = await session.driver.findElement({ css: '.cm-content' });
  await session.driver.actions().click(editor).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL)
    .sendKeys(Key.ARROW_UP, Key.END, ' Mine.').perform();
  await until(() => exists('[data-testid=overlap]'), 'both sides shown');
  assert.equal(await saveState(), 'conflict');
  assert.deepEqual(await page("return [...document.querySelectorAll('[data-testid=overlap-sides] pre')].map((p) => p.textContent)"),
    ['The line both change. Mine.\n', 'The line both change, on disk.\n']);
  await click('[data-testid=show-theirs]');
  assert.equal(await page("return document.querySelector('[data-testid=theirs-text]').textContent"), outside);
  await sleep(1500);
  assert.equal(onDisk('docs/clash.md'), outside, 'nothing written over the file');
  await click('[data-testid=keep-mine]');
  await until(async () => (await saveState()) === 'saved' && !(await exists('[data-testid=overlap]')), 'mine kept');
  assert.equal(onDisk('docs/clash.md'), lines('# Clash', '', 'The line both change. Mine.'));
});

test('a letter typed and taken back leaves the document saved', async () => {
  await openDoc('docs/undo.md');
  await typeAtEnd('x');
  await until(async () => (await saveState()) === 'unsaved', 'the letter seen');
  await session.driver.actions().sendKeys(Key.BACK_SPACE).perform();
  await until(async () => (await saveState()) === 'saved', 'the document saved again', 5000);
  assert.equal(onDisk('docs/undo.md'), DOCS['docs/undo.md']);
});

test('an undo after a change from disk came in takes back the user\'s typing and keeps the change', async () => {
  await openDoc('docs/pulled.md');
  await typeAtEnd(' Mine.');
  await until(async () => (onDisk('docs/pulled.md') ?? '').includes('Mine.') && (await saveState()) === 'saved', 'the typing saved');
  writeFileSync(join(vaultDir, 'docs/pulled.md'), onDisk('docs/pulled.md').replace('# Pulled', '# Pulled, from a teammate'));
  // The window comes back, as after the user looked elsewhere: the file is read again.
  await page("window.dispatchEvent(new Event('focus'))");
  await until(async () => (await editorText()).startsWith('# Pulled, from a teammate'), 'the change in the editor');
  await session.driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await until(async () => !(onDisk('docs/pulled.md') ?? '').includes('Mine.') && (await saveState()) === 'saved', 'the undo saved');
  assert.equal(onDisk('docs/pulled.md'), lines('# Pulled, from a teammate', '', 'A line.'));
  assert.equal(await editorText(), lines('# Pulled, from a teammate', '', 'A line.'));
});

test('a CRLF document keeps its line endings, and the user\'s change and one on disk merge', async () => {
  await openDoc('docs/crlf.md');
  writeFileSync(join(vaultDir, 'docs/crlf.md'), DOCS['docs/crlf.md'].replace('three', 'three, theirs'));
  await typeOnFirstLine(' mine');
  await until(async () => (onDisk('docs/crlf.md') ?? '').includes('mine') && (await saveState()) === 'saved', 'the typing saved');
  assert.equal(onDisk('docs/crlf.md'), '# CRLF mine\r\n\r\none\r\ntwo\r\nthree, theirs\r\n');
});

test('a document holding conflict markers is shown as a conflict to resolve, not as saved', async () => {
  await openDoc('docs/marked.md');
  await until(() => exists('[data-testid=conflict-markers]'), 'the markers told');
  assert.equal(await saveState(), 'markers');
});
