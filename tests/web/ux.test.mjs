// The documents, agents and settings views as a new user meets them, in the real window: the
// first start, clone errors, the preview's typography, a sync conflict and a refused sign-in told
// in words, the keyboard, the smallest window (960 × 600) and the notices of the agents and
// settings views. Screenshots of each view at 960 × 600 and 1600 × 1000 go to the artefacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, unlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeTestHome } from '../support/headless.mjs';
import { silentServer } from '../support/silent_server.mjs';
import { invokeOk, startSession, until as pollUntil } from '../support/webdriver.mjs';
import { activate, windowIds } from '../support/x11.mjs';
import { pressKeysInMain } from '../support/x11.mjs';
import { makeVault, saveScreenshot, vaultDir as vaultFolder } from './page.mjs';

const GITHUB_URL = 'https://github.com/acme/handbook.git';
let home;
let env;
let session;
let remote;
let seed;
let vaultDir;
let opened;
let noHandler;
let authServer;

const git = (cwd, ...args) => execFileSync('git', args, { cwd, env, encoding: 'utf8' }).trim();
const until = (condition, what, timeout = 15000) => pollUntil(condition, what, timeout);
const page = (script, ...args) => session.driver.executeScript(script, ...args);
const exists = (selector) => page('return document.querySelector(arguments[0]) !== null', selector);
const text = (selector) => page('return document.querySelector(arguments[0])?.textContent ?? null', selector);
const click = async (selector) => {
  await until(() => exists(selector), selector);
  await session.driver.findElement({ css: selector }).click();
};
const ok = (cmd, args) => invokeOk(session.driver, cmd, args);
const docRow = (path) => `[data-doc="${path}"] button`;

async function typeInto(selector, value, ...more) {
  const input = await session.driver.findElement({ css: selector });
  await input.clear();
  await input.sendKeys(value, ...more);
}

const HANDBOOK = `# Handbook

Welcome to the team.

## Onboarding

- [ ] Read the handbook
- [x] Get a laptop

> Ask in the channel when stuck.

Run \`make setup\` once.

\`\`\`
make setup
make test
\`\`\`

| Day | Task |
| --- | --- |
| 1 | Laptop |
| 2 | Access |
`;

function seedRemote() {
  const config = join(home.root, 'gitconfig');
  remote = join(home.root, 'remotes', 'handbook.git');
  writeFileSync(config, '[user]\n\tname = Test Author\n\temail = author@example.com\n[init]\n\tdefaultBranch = main\n' +
    `[url "file://${remote}"]\n\tinsteadOf = ${GITHUB_URL}\n`);
  // The opener is the desktop's xdg-open: this one writes down what it was asked to open, and
  // while `noHandler` exists it answers as a desktop with no application for it does.
  const bin = join(home.root, 'bin');
  opened = join(home.root, 'opened.txt');
  noHandler = join(home.root, 'no-handler');
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\n[ -e '${noHandler}' ] && exit 3\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  Object.assign(home.env, { GIT_CONFIG_GLOBAL: config, GIT_CONFIG_NOSYSTEM: '1' });
  env = { ...process.env, ...home.env, PATH: `${bin}:${process.env.PATH}`, SHELL: '/bin/false' };
  mkdirSync(remote, { recursive: true });
  git(home.root, 'init', '-q', '--bare', remote);
  seed = join(home.root, 'seed');
  git(home.root, 'clone', '-q', remote, seed);
  mkdirSync(join(seed, 'docs', 'team'), { recursive: true });
  writeFileSync(join(seed, 'docs', 'handbook.md'), HANDBOOK);
  writeFileSync(join(seed, 'docs', 'team', 'people.md'), '# People\n\nAda, Grace.\n');
  git(seed, 'add', '-A');
  git(seed, 'commit', '-q', '-m', 'seed');
  git(seed, 'push', '-q', 'origin', 'HEAD:main');
}

// A remote that asks for credentials and takes none: what a private repository answers git
// without the user's own credentials.
function startAuthServer() {
  const server = createServer((_req, res) => {
    res.writeHead(401, { 'WWW-Authenticate': 'Basic realm="private"' });
    res.end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function mainWindow() {
  const [id] = windowIds('Quevra');
  assert.ok(id, 'the main window');
  return id;
}

// The main window at a size, unmaximized; answers the page's inner width.
async function sizeWindow(width, height) {
  if ((await ok('plugin:window|is_maximized')) === true) {
    await ok('plugin:window|internal_toggle_maximize');
    await until(async () => (await ok('plugin:window|is_maximized')) === false, 'a restored window');
  }
  execFileSync('xdotool', ['windowsize', '--sync', mainWindow(), String(width), String(height)]);
  await until(async () => (await page('return window.innerWidth')) === width, `a page ${width} wide`);
}

async function shoot(name) {
  // Two frames: what the page drew last is on the screen.
  await session.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  saveScreenshot(await session.driver.takeScreenshot(), name);
}

async function shootAtBothSizes(name) {
  await sizeWindow(960, 600);
  await shoot(`${name}-960x600.png`);
  await sizeWindow(1600, 1000);
  await shoot(`${name}-1600x1000.png`);
  await sizeWindow(960, 600);
}

before(async () => {
  home = makeTestHome('quevra-ux-');
  seedRemote();
  vaultDir = vaultFolder(home, 'acme__handbook');
  authServer = await startAuthServer();
  session = await startSession({ bin: process.env.QUEVRA_BIN, args: ['--automation'], env });
  await until(async () => (await page("return document.querySelector('[data-testid=vault-list]')?.dataset.state")) === 'ready',
    'the vault list');
});

after(async () => {
  await session?.close();
  authServer?.close();
  home?.remove();
});

test('the first start says what a vault is and offers both ways to add one; a refused or failed clone says why', async () => {
  assert.match(await text('[data-testid=first-start]'), /A vault is a git repository of Markdown documents/);
  assert.ok(await exists('[data-testid=first-start] [data-testid=clone-github] input'));
  assert.ok(await exists('[data-testid=first-start] [data-testid=clone-url] input[name=url]'));
  await until(async () => (await ok('plugin:window|is_maximized')) === true, 'the maximized window');
  await shoot('first-start.png');

  const form = '[data-testid=first-start] [data-testid=clone-url]';
  await typeInto(`${form} input[name=url]`, '/srv/git/handbook.git');
  await typeInto(`${form} input[name=name]`, 'handbook', Key.ENTER);
  const refused = await until(() => text(`${form} [data-testid=clone-error] p`), 'the refusal');
  assert.equal(refused, 'Quevra cannot clone "/srv/git/handbook.git". Give its https://…, ssh://… or user@host:path address.');
  assert.equal(await text(`${form} [data-testid=notice-details]`), 'unsupported repository url: /srv/git/handbook.git');

  // Nothing listens there: git fails, and its words stay behind "Details".
  await typeInto(`${form} input[name=url]`, 'https://127.0.0.1:9/none.git', Key.ENTER);
  const failed = await until(async () => {
    const sentence = await text(`${form} [data-testid=clone-error] p`);
    return sentence?.startsWith('The clone of') ? sentence : null;
  }, 'the failed clone', 60000);
  assert.equal(failed, 'The clone of https://127.0.0.1:9/none.git failed. Check the address and your access to it.');
  assert.match(await text(`${form} [data-testid=notice-details]`), /127\.0\.0\.1/);
  assert.ok(!(await page(`return document.querySelector('${form} details').open`)), 'git\'s text is folded away');
});

test('a working clone shows its time and no Cancel; the cloned vault shows its documents', async () => {
  const form = '[data-testid=first-start] [data-testid=clone-github]';
  await typeInto(`${form} input`, 'acme/handbook', Key.ENTER);
  // A local clone may finish at once: when the working state shows, it has no Cancel.
  const working = await page(`return document.querySelector('${form} [data-testid=clone-working]')?.textContent ?? ''`);
  if (working) assert.match(working, /Cloning… \d+ s.*cannot be stopped/);
  await until(() => exists(docRow('docs/handbook.md')), 'the cloned vault\'s tree', 60000);
  assert.ok(!(await exists('[data-testid=first-start]')));
});

test('the preview has its own typography: headings, task lists, quotes, code and tables', async () => {
  await click(docRow('docs/handbook.md'));
  await until(() => exists('[data-open-doc="docs/handbook.md"] .cm-content'), 'the editor');
  await click('[data-testid=toggle-preview]');
  await until(() => exists('[data-testid=preview] h2'), 'the preview');
  const styles = await page(`const root = document.querySelector('[data-testid=preview]');
    const style = (sel) => getComputedStyle(root.querySelector(sel));
    const px = (v) => parseFloat(v);
    const box = root.querySelector('li input');
    return {
      body: px(style('p').fontSize),
      h1: px(style('h1').fontSize), h2: px(style('h2').fontSize),
      h2Transform: style('h2').textTransform, h2Color: style('h2').color, pColor: style('p').color,
      checkbox: box && { type: box.type, disabled: box.disabled, checked: box.checked, shown: box.offsetWidth > 0 },
      literal: root.textContent.includes('[ ]') || root.textContent.includes('[x]'),
      listStyle: style('li.task-list-item').listStyleType,
      quoteBar: px(style('blockquote').borderLeftWidth), quoteBarStyle: style('blockquote').borderLeftStyle,
      codeBg: style('p code').backgroundColor, codeFont: style('p code').fontFamily,
      preBg: style('pre').backgroundColor, pageBg: getComputedStyle(document.body).backgroundColor,
      cellBorder: px(style('td').borderTopWidth), cellBorderStyle: style('td').borderTopStyle,
    };`);
  assert.ok(styles.h2 > styles.body * 1.3, `h2 ${styles.h2}px over body ${styles.body}px`);
  assert.ok(styles.h1 > styles.h2);
  assert.equal(styles.h2Transform, 'none');
  assert.equal(styles.h2Color, styles.pColor, 'a heading is in the text colour, not the app\'s grey');
  assert.deepEqual(styles.checkbox, { type: 'checkbox', disabled: true, checked: false, shown: true });
  assert.equal(styles.literal, false, 'no literal [ ] or [x]');
  assert.equal(styles.listStyle, 'none');
  assert.ok(styles.quoteBar >= 3 && styles.quoteBarStyle === 'solid', 'a quote has its bar');
  assert.notEqual(styles.codeBg, 'rgba(0, 0, 0, 0)', 'inline code has a background');
  assert.match(styles.codeFont, /mono/i);
  assert.notEqual(styles.preBg, styles.pageBg, 'a code block is set apart');
  assert.ok(styles.cellBorder >= 1 && styles.cellBorderStyle === 'solid', 'table cells have borders');
  assert.deepEqual(await page(`return [...document.querySelectorAll('[data-testid=preview] li input')].map((i) => i.checked)`), [false, true]);
  await shootAtBothSizes('preview');
  await click('[data-testid=toggle-preview]');
});

test('at 960 × 600 nothing is clipped and the editor keeps 320 px beside the history', async () => {
  await sizeWindow(960, 600);
  await click('[data-testid=history]');
  await until(() => exists('[data-testid=history-panel] [data-commit]'), 'the history');
  const layout = await page(`const r = (el) => el.getBoundingClientRect();
    const header = document.querySelector('.doc-header');
    const clipped = [...document.querySelectorAll('.doc-header button, .doc-header .doc-path, .toolbar button, .vault-actions button')]
      .filter((el) => el.scrollWidth > el.clientWidth + 1 || r(el).right > r(el.parentElement).right + 1 || r(el).right > innerWidth)
      .map((el) => el.textContent);
    return {
      editor: r(document.querySelector('.doc-main .cm-editor')).width,
      history: r(document.querySelector('[data-testid=history-panel]')).width,
      path: r(document.querySelector('.doc-path')).width,
      deleteText: document.querySelector('[data-testid=delete]').textContent,
      clipped, overflow: document.documentElement.scrollWidth - innerWidth,
      headerRight: r(header).right,
    };`);
  assert.ok(layout.editor >= 320, `the editor is ${layout.editor} px wide`);
  assert.ok(layout.history >= 180, `the history is ${layout.history} px wide`);
  assert.ok(layout.path >= 60, `the path shows (${layout.path} px)`);
  assert.deepEqual(layout.clipped, []);
  assert.equal(layout.deleteText, 'Delete');
  assert.ok(layout.overflow <= 0, 'no page-wide horizontal scroll');
  await shoot('docs-history-960x600.png');
  await click('[data-testid=history]');
  await shootAtBothSizes('docs');
});

test('the keyboard: a new document\'s editor has the focus, the tree moves with the arrows, opens with Enter, and takes the focus after a delete', async () => {
  await click('[data-testid=new-doc]');
  await typeInto('[data-testid=path-input]', 'team/notes', Key.ENTER);
  await until(() => exists('[data-open-doc="docs/team/notes.md"] .cm-content'), 'the new document');
  await until(() => page("return document.activeElement?.closest('.cm-content') !== null"), 'the focus in the editor');
  // The cursor waits at the end of the title.
  await session.driver.actions().sendKeys(' typed at once').perform();
  await until(() => readFileSync(join(vaultDir, 'docs', 'team', 'notes.md'), 'utf8').includes('typed at once'), 'the typing saved');
  assert.equal(readFileSync(join(vaultDir, 'docs', 'team', 'notes.md'), 'utf8').split('\n')[0], '# notes typed at once');

  await click('[data-testid=delete]');
  await click('[data-testid=confirm-delete]');
  await until(() => page("return document.activeElement?.getAttribute('role') === 'tree'"), 'the focus on the tree');
  assert.ok(!existsSync(join(vaultDir, 'docs', 'team', 'notes.md')));

  // A second folder, whose hidden delete button must be no Tab stop.
  await click('[data-testid=new-doc]');
  await typeInto('[data-testid=path-input]', 'zz/more', Key.ENTER);
  await until(() => exists('[data-open-doc="docs/zz/more.md"] .cm-content'), 'the document in a second folder');
  await until(() => exists('[data-folder="docs/zz"]'), 'the second folder in the tree');

  // From the first row, Down to team/people.md and Enter.
  const order = await page(`return [...document.querySelectorAll('[role=treeitem]')]
    .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top)).map((row) => row.dataset.doc ?? row.dataset.folder)`);
  const downs = order.indexOf('docs/team/people.md');
  assert.ok(downs > 0, JSON.stringify(order));
  const tree = await session.driver.findElement({ css: '[role=tree]' });
  await tree.sendKeys(Key.HOME, ...Array(downs).fill(Key.ARROW_DOWN), Key.ENTER);
  await until(() => exists('[data-open-doc="docs/team/people.md"]'), 'the document opened with Enter');
  // Left goes to the folder, Left again closes it.
  await page("document.querySelector('[role=tree]').focus()");
  await tree.sendKeys(Key.ARROW_LEFT, Key.ARROW_LEFT);
  await until(() => page("return document.querySelector('[data-folder=\"docs/team\"]').getAttribute('aria-expanded') === 'false'"),
    'the folder closed with Left');

  // Tab from the tree reaches the folder's delete button, which shows when it has the focus.
  await tree.sendKeys(Key.TAB);
  const focused = await page(`const el = document.activeElement;
    return { folder: el.closest('[data-folder]')?.dataset.folder ?? null, label: el.getAttribute('aria-label'),
             visibility: getComputedStyle(el).visibility, opacity: getComputedStyle(el).opacity };`);
  assert.deepEqual(focused, { folder: 'docs/team', label: 'Delete folder', visibility: 'visible', opacity: '1' });
  // The other folders' buttons are hidden, and no Tab stops.
  assert.deepEqual(await page(`return [...document.querySelectorAll('.row-action')].filter((b) => b.tabIndex >= 0)
    .map((b) => b.closest('[data-folder]').dataset.folder)`), ['docs/team']);
});

test('a conflict is told in a sentence with the vault\'s folder; once resolved, Reload syncs again', async () => {
  await click(docRow('docs/handbook.md'));
  await until(() => exists('[data-open-doc="docs/handbook.md"] .cm-content'), 'the editor');
  const editor = await session.driver.findElement({ css: '.cm-content' });
  await session.driver.actions().click(editor).keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL)
    .sendKeys(Key.END, ' (local)').perform();
  await until(() => readFileSync(join(vaultDir, 'docs', 'handbook.md'), 'utf8').startsWith('# Handbook (local)'), 'the edit on disk');
  // The same line changed on the remote, over whatever the app pushed.
  writeFileSync(join(seed, 'docs', 'handbook.md'), HANDBOOK.replace('# Handbook', '# Handbook (remote)'));
  git(seed, 'commit', '-q', '-am', 'remote title');
  git(seed, 'push', '-q', '--force', 'origin', 'HEAD:main');
  // A further edit syncs again, onto the remote's change.
  await session.driver.actions().sendKeys('!').perform();
  await until(() => exists('[data-testid=conflict-panel]'), 'the conflict panel', 45000);

  const sentence = await text('[data-testid=conflict-sentence]');
  const details = await text('[data-testid=conflict-panel] [data-testid=notice-details]');
  // git names the documents on its standard output, which a failed pull's text may not carry.
  const named = /Merge conflict in docs\/handbook\.md/.test(details);
  assert.equal(sentence, `Sync of acme__handbook stopped: ${named ? 'handbook.md changed both here and on the remote'
    : 'a change here conflicts with a change on the remote'}. Nothing was lost: your edits are committed in the vault's folder.`);
  assert.match(details, /^git: .*(could not apply|CONFLICT)/is);
  assert.equal(await text('[data-testid=vault-folder]'), vaultDir);
  assert.ok(!(await page("return document.querySelector('[data-testid=conflict-panel] details').open")));
  assert.equal(await text('[data-vault="acme__handbook"] [data-testid=sync-stopped]'), 'Sync stopped');
  assert.ok(!(await text('[data-testid=vault-list]')).includes('hint:'), 'no git advice in the vault column');

  await click('[data-testid=open-vault-folder]');
  await until(() => existsSync(opened) && readFileSync(opened, 'utf8').split('\n').includes(vaultDir), 'the folder opened');
  writeFileSync(noHandler, '');
  await click('[data-testid=open-vault-folder]');
  await until(() => exists('[data-testid=open-folder-error]'), 'the opener\'s failure told');
  assert.equal(await text('[data-testid=open-folder-error]'),
    `failed to open file: the desktop has no application to open ${vaultDir} (xdg-open exited with status 3)`);
  unlinkSync(noHandler);
  await shootAtBothSizes('conflict');

  // The user resolves it in the folder, keeping the remote's title.
  git(vaultDir, 'fetch', '-q', 'origin');
  git(vaultDir, 'rebase', '-q', '-X', 'ours', 'origin/main');
  await page('window.__beforeReload = true');
  await click('[data-testid=notice-reload]');
  await until(async () => (await page('return window.__beforeReload === undefined && document.readyState === "complete"')), 'the reload');
  await until(async () => (await page('return document.querySelector(\'[data-vault="acme__handbook"]\')?.dataset.syncState')) === 'idle',
    'sync to go on after the reload', 30000);
  assert.ok(!(await exists('[data-testid=conflict-panel]')));
});

test('a sync that leaves a document holding both versions names it, and the document is a conflict to resolve', async () => {
  git(seed, 'pull', '-q', '--rebase');
  const mates = join(seed, 'docs', 'handbook.md');
  writeFileSync(mates, readFileSync(mates, 'utf8').replace('Welcome to the team.', 'Welcome to the team, from the remote.'));
  git(seed, 'commit', '-q', '-am', 'remote welcome');
  git(seed, 'push', '-q', 'origin', 'HEAD:main');
  // An edit lands in the vault while its pull runs: git sets it aside and puts it back over the
  // remote's change, with its markers.
  const file = join(vaultDir, 'docs', 'handbook.md');
  execFileSync('sh', ['-c', 'sed -i "s/Welcome to the team\\./Welcome to the team, from here./" docs/handbook.md && git pull -q --rebase --autostash'],
    { cwd: vaultDir, env, stdio: 'pipe' });
  assert.match(readFileSync(file, 'utf8'), /^<<<<<<< /m);

  await page("window.dispatchEvent(new Event('focus'))");
  await until(() => exists('[data-testid=conflict-panel]'), 'the conflict panel', 45000);
  assert.equal(await text('[data-testid=conflict-sentence]'), 'Sync of acme__handbook stopped: handbook.md now holds both versions, ' +
    'yours and the remote\'s, between conflict markers. Nothing was lost, and nothing is committed while the markers are there.');
  await click('[data-testid=conflict-doc][data-path="docs/handbook.md"]');
  await until(async () => (await page("return document.querySelector('[data-testid=save-state]')?.dataset.state")) === 'markers',
    'the document shown as a conflict to resolve');
  assert.ok(await exists('[data-testid=conflict-markers]'));
  assert.ok(!git(remote, 'show', 'main:docs/handbook.md').includes('<<<<<<<'), 'no markers on the remote');

  // Resolved by keeping this side: the next sync after the reload commits it.
  writeFileSync(file, readFileSync(file, 'utf8').replace(/^<<<<<<< [^\n]*\n[^]*?^=======\n([^]*?)^>>>>>>> [^\n]*\n/m, '$1'));
  await page('window.__beforeReload = true');
  await click('[data-testid=notice-reload]');
  await until(async () => (await page('return window.__beforeReload === undefined && document.readyState === "complete"')), 'the reload');
  await until(() => git(remote, 'show', 'main:docs/handbook.md').includes('Welcome to the team, from here.'), 'the resolution on the remote', 30000);
});

test('Ctrl+R and F5 reload the page', async () => {
  for (const key of ['ctrl+r', 'F5']) {
    await page('window.__beforeReload = true');
    pressKeysInMain(key);
    await until(() => page('return window.__beforeReload === undefined && document.readyState === "complete"'), `${key} to reload`);
  }
  await until(async () => (await page("return document.querySelector('[data-testid=vault-list]')?.dataset.state")) === 'ready',
    'the vault list again');
});

test('a remote that refuses git\'s sign-in is explained once, with what to set up', async () => {
  makeVault(home, 'private', { 'docs/secret.md': '# Secret\n' });
  const privateDir = vaultFolder(home, 'private');
  git(privateDir, 'remote', 'add', 'origin', `http://127.0.0.1:${authServer.address().port}/private.git`);
  git(privateDir, 'config', 'branch.main.remote', 'origin');
  git(privateDir, 'config', 'branch.main.merge', 'refs/heads/main');
  await page('window.__beforeReload = true');
  pressKeysInMain('F5');
  await until(() => exists('[data-vault="private"] button'), 'the private vault listed');
  await click('[data-vault="private"] button');
  await until(() => exists('[data-testid=auth-notice]'), 'the sign-in notice', 30000);
  assert.match(await text('[data-testid=auth-notice] .notice-sentence'),
    /^private cannot sync: git could not sign in to its remote\. Sync uses your own git credentials/);
  assert.match(await text('[data-testid=auth-notice]'), /SSH remote.*git credential helper/);
  assert.match(await text('[data-testid=auth-notice] [data-testid=notice-details]'), /terminal prompts disabled|Authentication failed/);
  const line = await text('[data-vault="private"] [role=alert]');
  assert.ok(line === null || line === 'Sync failed', `the vault's own line stays short: ${line}`);
  await click('[data-testid=auth-dismiss]');
  assert.ok(!(await exists('[data-testid=auth-notice]')));
  // Further failures (the window's focus syncs again) bring it back no more.
  activate(mainWindow());
  await page("window.dispatchEvent(new Event('focus'))");
  await until(async () => (await page('return document.querySelector(\'[data-vault="private"]\').dataset.syncState')) === 'error',
    'the next failed sync');
  assert.ok(!(await exists('[data-testid=auth-notice]')));
  await click('[data-vault="acme__handbook"] button');
});

test('the agents view says what is missing and leads to the field; schedules and the claude tool say why they cannot run', async () => {
  await page("location.hash = '#/agents'");
  await until(() => exists('[data-testid=agents-notice]'), 'the agents notice');
  assert.equal(await page("return document.querySelector('[data-testid=agents-notice]').dataset.missing"), 'mcp-endpoint');
  assert.match(await text('[data-testid=agents-notice]'), /Agents need the hosted MCP endpoint: set it in Settings\./);
  assert.equal(await page("return document.querySelector('[data-testid=chat-input]').disabled"), true);
  await shootAtBothSizes('agents');
  await click('[data-testid=agents-notice-link]');
  await until(() => page("return document.activeElement?.dataset.testid === 'mcp-endpoint'"), 'the endpoint field focused');
  await typeInto('[data-testid=mcp-endpoint]', 'https://example.com/functions/v1/mcp');
  await page("location.hash = '#/agents'");
  await until(async () => (await page("return document.querySelector('[data-testid=agents-notice]')?.dataset.missing")) === 'mcp-token',
    'the token asked for next');

  await page("location.hash = '#/settings'");
  await until(() => exists('[data-testid=auto-run]'), 'the settings');
  const switches = await page(`return ['auto-run', 'catch-up'].map((id) => {
    const el = document.querySelector('[data-testid=' + id + ']');
    return [el.disabled, document.getElementById(el.getAttribute('aria-describedby'))?.textContent];
  })`);
  for (const [disabled, reason] of switches) {
    assert.equal(disabled, true);
    assert.match(reason, /Schedules come from the hosted workspace/);
  }
  const claude = await until(async () => {
    const found = await page("return document.querySelector('[data-testid=claude-card]')?.dataset.found");
    return found ? found : null;
  }, 'the claude tool check');
  if (claude === 'false') assert.match(await text('[data-testid=claude-state]'), /^Not found\. Install it with npm install -g /);
});

test('a repository with its Markdown outside docs/ says where the app keeps documents', async () => {
  makeVault(home, 'rootmd', { 'README.md': '# Readme\n', 'notes/plan.md': '# Plan\n' });
  await page("location.hash = '#/docs'");
  await page('window.__beforeReload = true');
  pressKeysInMain('F5');
  await until(() => exists('[data-vault="rootmd"] button'), 'the vault listed');
  await click('[data-vault="rootmd"] button');
  await until(() => exists('[data-testid=where-docs-live]'), 'the note on where documents live');
  assert.match(await text('[data-testid=no-docs]'),
    /^No documents yet\.Quevra shows and edits the Markdown files in the vault's docs\/ folder[^]*move it into docs\/ with git/);
  await shootAtBothSizes('docs-outside-docs-folder');
});

test('Tab passes through the editor until the user types in it; then it indents, and Escape, Tab leaves', async () => {
  await click('[data-vault="acme__handbook"] button');
  await click(docRow('docs/handbook.md'));
  await until(() => exists('[data-open-doc="docs/handbook.md"] .cm-content'), 'the editor');
  const firstLine = () => text('.cm-content .cm-line');
  const title = await firstLine();
  const indented = async () => { const line = await firstLine(); return /^\s+Z/.test(line) && line.trimStart() === `Z${title}`; };
  const inEditor = () => page("return document.activeElement?.closest('.cm-content') !== null");
  const tab = (...keys) => session.driver.actions().sendKeys(...keys).perform();
  assert.match(await page(`const help = document.getElementById(document.querySelector('.cm-content').getAttribute('aria-describedby'));
    return help?.textContent ?? ''`), /Escape, then Tab/);
  // The control before the editor in the page's Tab order.
  await page(`const stops = [...document.querySelectorAll('button, input, select, textarea, a[href], [tabindex], [contenteditable=true]')]
    .filter((el) => (el.tabIndex >= 0 || el.isContentEditable) && !el.disabled && el.getClientRects().length > 0);
    stops[stops.indexOf(document.querySelector('.cm-content')) - 1].focus();`);
  await tab(Key.TAB);
  await until(inEditor, 'the focus in the editor');
  await tab(Key.TAB);
  await until(async () => !(await inEditor()), 'the focus past the editor');
  assert.equal(await firstLine(), title);

  await session.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
  await until(inEditor, 'the focus back in the editor');
  await tab('Z', Key.TAB);
  await until(indented, 'the line indented');
  assert.ok(await inEditor());
  await tab(Key.ESCAPE, Key.TAB);
  await until(async () => !(await inEditor()), 'the focus out after Escape');
  assert.ok(await indented(), 'Escape and Tab leave the text as it was');
});

// A vault whose remote git reaches at 127.0.0.1:`port`, listed after a reload and shown.
async function vaultWithRemote(name, port) {
  makeVault(home, name, { 'docs/a.md': '# A\n' });
  const dir = vaultFolder(home, name);
  git(dir, 'remote', 'add', 'origin', `http://127.0.0.1:${port}/${name}.git`);
  git(dir, 'config', 'branch.main.remote', 'origin');
  git(dir, 'config', 'branch.main.merge', 'refs/heads/main');
  await page('window.__beforeReload = true');
  pressKeysInMain('F5');
  await until(async () => (await page('return window.__beforeReload === undefined')) && exists(`[data-vault="${name}"] button`),
    `${name} listed`);
  // The list may have grown past the sidebar's height; the click is the page's own.
  await page('document.querySelector(arguments[0]).click()', `[data-vault="${name}"] button`);
}

test('a remote that cannot be reached, or does not answer yet, is told in a sentence with git\'s text behind Details', async (t) => {
  const closed = createServer();
  await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
  const { port } = closed.address();
  await new Promise((resolve) => closed.close(resolve));
  await vaultWithRemote('down', port);
  const trouble = '[data-vault="down"] [data-testid=sync-trouble]';
  await until(() => exists(trouble), 'the failed sync told', 30000);
  assert.equal(await page('return document.querySelector(arguments[0]).dataset.trouble', trouble), 'unreachable');
  assert.equal(await text(`${trouble} .error`), 'Sync failed: the remote cannot be reached.');
  assert.match(await text(`${trouble} .muted`), /^Sync tries again by itself every 30 seconds/);
  assert.equal(await page('return document.querySelector(arguments[0]).open', `${trouble} details`), false);
  assert.match(await text(`${trouble} [data-testid=notice-details]`), new RegExp(`127\\.0\\.0\\.1.*${port}`));
  await sizeWindow(960, 600);
  await shoot('sync-unreachable-960x600.png');

  const hanging = await silentServer(t);
  await vaultWithRemote('hang', hanging.address().port);
  await until(async () => (await page('return document.querySelector(\'[data-vault="hang"]\').dataset.syncState')) === 'syncing',
    'the sync running');
  await until(() => exists('[data-vault="hang"] [data-testid=sync-waiting]'), 'the wait told', 30000);
  assert.equal(await text('[data-vault="hang"] [data-testid=sync-waiting]'), 'The remote does not answer yet; sync keeps waiting.');
  assert.ok(await exists('[data-vault="hang"] .spinner'), 'the spinner turns on beside the sentence');
  await page("document.querySelector('[data-vault=\"hang\"] [data-testid=sync-waiting]').scrollIntoView({ block: 'nearest' })");
  await shoot('sync-waiting-960x600.png');
  await click('[data-vault="acme__handbook"] button');
});
