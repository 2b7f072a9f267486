// The web application in the real program's window, against a vault cloned from a local bare
// remote: the flows of the documents view, the page's own content policy and a hostile document.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { Key } from 'selenium-webdriver';
import { makeHomeWithClaude, makeVault, readRegistration, vaultsRoot } from '../local_mcp/local_app.mjs';
import { invoke, startSession, until as pollUntil } from '../support/webdriver.mjs';
import { saveScreenshot } from './page.mjs';

const GITHUB_URL = 'https://github.com/acme/notes.git';
let home;
let env;
let session;
let remote;
let vaultDir;

const git = (cwd, ...args) => execFileSync('git', args, { cwd, env, encoding: 'utf8' }).trim();

function seedRemote() {
  const config = join(home.root, 'gitconfig');
  remote = join(home.root, 'remotes', 'notes.git');
  writeFileSync(config, '[user]\n\tname = Test Author\n\temail = author@example.com\n[init]\n\tdefaultBranch = main\n' +
    `[url "file://${remote}"]\n\tinsteadOf = ${GITHUB_URL}\n`);
  Object.assign(home.env, { GIT_CONFIG_GLOBAL: config, GIT_CONFIG_NOSYSTEM: '1' });
  env = { ...process.env, ...home.env, SHELL: '/bin/false', CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1' };
  mkdirSync(remote, { recursive: true });
  git(home.root, 'init', '-q', '--bare', remote);
  const seed = join(home.root, 'seed');
  git(home.root, 'clone', '-q', remote, seed);
  mkdirSync(join(seed, 'docs', 'guide'), { recursive: true });
  writeFileSync(join(seed, 'docs', 'welcome.md'), '# Welcome\n\nHello from the remote.\n');
  writeFileSync(join(seed, 'docs', 'guide', 'intro.md'), '# Introduction\n');
  git(seed, 'add', '-A');
  git(seed, 'commit', '-q', '-m', 'seed');
  git(seed, 'push', '-q', 'origin', 'HEAD:main');
}

const until = (condition, what, timeout = 15000) => pollUntil(condition, what, timeout);

const page = (script, ...args) => session.driver.executeScript(script, ...args);
const exists = (selector) => page('return document.querySelector(arguments[0]) !== null', selector);
const click = async (selector) => {
  await until(() => exists(selector), selector);
  await session.driver.findElement({ css: selector }).click();
};
const docRow = (path) => `[data-doc="${path}"] button`;

async function openDoc(path) {
  await click(docRow(path));
  await until(() => exists(`[data-open-doc="${path}"] .cm-content`), `the editor of ${path}`);
}

async function typeInto(selector, text) {
  const input = await session.driver.findElement({ css: selector });
  await input.clear();
  await input.sendKeys(text, Key.ENTER);
}

before(async () => {
  home = makeHomeWithClaude();
  seedRemote();
  vaultDir = join(vaultsRoot(home), 'acme__notes');
  session = await startSession({ bin: process.env.QUEVRA_BIN, args: ['--automation'], env });
  await until(async () => (await page("return document.querySelector('[data-testid=vault-list]')?.dataset.state")) === 'ready',
    'the vault list');
});

after(async () => {
  await session?.close();
  home?.remove();
});

test('a GitHub repository becomes its vault; an edit is saved to disk and its sync commit reaches the remote', async () => {
  await click('[data-testid=clone-github-open]');
  await typeInto('[data-testid=clone-github] input', 'acme/notes');
  await until(() => exists('[data-vault="acme__notes"]'), 'the cloned vault', 60000);
  assert.equal(git(vaultDir, 'config', '--get', 'remote.origin.url'), GITHUB_URL);

  await openDoc('docs/welcome.md');
  const editor = await session.driver.findElement({ css: '.cm-content' });
  await session.driver.actions().click(editor).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL)
    .sendKeys(Key.ENTER, 'Typed in the editor.').perform();
  await until(() => readFileSync(join(vaultDir, 'docs', 'welcome.md'), 'utf8').includes('Typed in the editor.'),
    'the file on disk to change');
  await until(() => git(remote, 'log', '-1', '--format=%s', 'main') === 'docs: sync from Quevra desktop',
    'the sync commit on the remote', 20000);
  assert.match(git(remote, 'show', 'main:docs/welcome.md'), /Hello from the remote\.\n\nTyped in the editor\./);
  await until(async () => (await page('return document.querySelector(\'[data-vault="acme__notes"]\').dataset.syncState')) === 'idle',
    'the vault to show idle');
  assert.equal(await page("return document.querySelector('[data-testid=save-state]').dataset.state"), 'saved');
  saveScreenshot(await session.driver.takeScreenshot(), 'docs-editor.png');
});

test('a folder is created, an image uploaded and shown, a document renamed into the folder and the image deleted', async () => {
  await click('[data-testid=new-folder]');
  await typeInto('[data-testid=path-input]', 'projects');
  await until(() => exists('[data-folder="docs/projects"]'), 'the new folder');
  assert.ok(existsSync(join(vaultDir, 'docs', 'projects', '.gitkeep')));

  // A file picked in the upload input: a PNG drawn by the page itself.
  await session.driver.executeAsyncScript(`const done = arguments[0];
    const canvas = document.createElement('canvas'); canvas.width = 3; canvas.height = 2;
    const g = canvas.getContext('2d'); g.fillStyle = '#3fb07a'; g.fillRect(0, 0, 3, 2);
    canvas.toBlob((blob) => {
      const picked = new DataTransfer();
      picked.items.add(new File([blob], 'pic.png', { type: 'image/png' }));
      const input = document.querySelector('[data-testid=upload-input]');
      input.files = picked.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      done();
    }, 'image/png');`);
  await click(docRow('docs/pic.png'));
  const size = await until(() => page(`const img = document.querySelector('[data-testid=attachment-image]');
    return img && img.complete && img.naturalWidth > 0 && img.src.startsWith('data:image/png;base64,') ? [img.naturalWidth, img.naturalHeight] : null`),
    'the image shown inline');
  assert.deepEqual(size, [3, 2]);
  assert.equal(readFileSync(join(vaultDir, 'docs', 'pic.png')).subarray(1, 4).toString(), 'PNG');

  await openDoc('docs/welcome.md');
  await click('[data-testid=rename]');
  await typeInto('[data-testid=rename-input]', 'projects/welcome.md');
  await until(() => exists('[data-open-doc="docs/projects/welcome.md"] .cm-content'), 'the moved document open');
  assert.ok(await exists('[data-doc="docs/projects/welcome.md"]'));
  assert.ok(!existsSync(join(vaultDir, 'docs', 'welcome.md')));
  assert.match(readFileSync(join(vaultDir, 'docs', 'projects', 'welcome.md'), 'utf8'), /Typed in the editor\./);

  await click(docRow('docs/pic.png'));
  await click('[data-testid=delete]');
  await click('[data-testid=confirm-delete]');
  await until(async () => !(await exists('[data-doc="docs/pic.png"]')), 'the deleted image to leave the tree');
  assert.ok(!existsSync(join(vaultDir, 'docs', 'pic.png')));
});

test('a document\'s history shows its text at an older commit beside the current one', async () => {
  await until(() => git(remote, 'log', '-1', '--format=%s', 'main') === 'docs: sync from Quevra desktop'
    && git(remote, 'ls-tree', '-r', '--name-only', 'main').includes('docs/projects/welcome.md'), 'the move synced', 20000);
  await openDoc('docs/projects/welcome.md');
  await click('[data-testid=history]');
  const commits = await until(async () => {
    const shas = await page('return [...document.querySelectorAll("[data-commit]")].map((e) => e.dataset.commit)');
    return shas.length >= 1 ? shas : null;
  }, 'the commits');
  assert.equal(commits[0], git(remote, 'log', '-1', '--format=%H', 'main', '--', 'docs/projects/welcome.md'));
  // The first commit of the document under its old name is not in the renamed file's history;
  // the sync commit that moved it holds the text as typed.
  await click(`[data-commit="${commits[0]}"]`);
  const old = await until(() => page("return document.querySelector('[data-testid=old-text]')?.textContent"), 'the old text');
  assert.match(old, /Typed in the editor\./);
  assert.ok(await exists('[data-open-doc="docs/projects/welcome.md"] .cm-content'), 'the current text stays beside it');
});

test('"local-mcp:open" from the MCP tool open_in_app opens the document in its own vault', async () => {
  makeVault(home, 'other', { 'docs/x.md': '# Other vault\n\nx marks the spot\n' });
  const answer = await until(async () => {
    const a = await invoke(session.driver, 'register_local_mcp');
    return a.err === 'local MCP server is not ready yet' ? null : a;
  }, 'the local MCP server');
  assert.ok('ok' in answer, JSON.stringify(answer));
  const registration = readRegistration(home);
  const client = new Client({ name: 'web-test', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(registration.url), {
    requestInit: { headers: { Authorization: registration.authorization } },
  }));
  try {
    const result = await client.callTool({ name: 'open_in_app', arguments: { vault: 'other', path: 'docs/x.md' } });
    assert.equal(result.content[0].text, 'opened');
  } finally {
    await client.close();
  }
  await until(() => exists('[data-open-doc="docs/x.md"] .cm-content'), 'the document of the other vault');
  assert.equal(await page('return document.querySelector("[data-vault-shown]").dataset.vaultShown'), 'other');
  assert.match(await page('return document.querySelector(".cm-content").textContent'), /x marks the spot/);
  assert.equal(await page('return location.hash'), '#/docs/docs/x.md');
});

test('the page\'s policy refuses an inline script, and a hostile document runs nothing', async () => {
  const violation = await session.driver.executeAsyncScript(`const done = arguments[0];
    document.addEventListener('securitypolicyviolation', (e) => done({ directive: e.effectiveDirective, ran: window.__inline === 1 }), { once: true });
    const s = document.createElement('script'); s.textContent = 'window.__inline = 1'; document.body.append(s);`);
  assert.deepEqual(violation, { directive: 'script-src-elem', ran: false });

  writeFileSync(join(vaultsRoot(home), 'other', 'docs', 'hostile.md'), [
    '# Hostile',
    '<script>window.__pwned = "script"</script>',
    '<img src="nope.png" onerror="window.__pwned = \'onerror\'">',
    '<a id="js-html" href="javascript:window.__pwned = \'html link\'">html link</a>',
    '[md link](javascript:window.__pwned=\'md link\')',
    '<iframe src="javascript:parent.__pwned = \'frame\'"></iframe>',
    '<div onclick="window.__pwned = \'click\'" id="clicky">click me</div>',
    '<svg><script>window.__pwned = "svg"</script></svg>',
    '<form action="javascript:window.__pwned=\'form\'"><button id="sub">go</button></form>',
  ].join('\n\n'));
  await page("location.hash = '#/docs/docs/hostile.md'");
  await until(() => exists('[data-open-doc="docs/hostile.md"] .cm-content'), 'the hostile document');
  await click('[data-testid=toggle-preview]');
  await until(() => exists('[data-testid=preview] h1'), 'the preview');
  for (const link of await session.driver.findElements({ css: '[data-testid=preview] a, #clicky' })) await link.click();
  await sleep(500);
  assert.equal(await page('return window.__pwned ?? null'), null);
  const html = await page('return document.querySelector("[data-testid=preview]").innerHTML');
  assert.doesNotMatch(html, /<script|<iframe|<form|<svg|\son\w+=|href="javascript:/i);
  assert.equal(await page('return location.hash'), '#/docs/docs/hostile.md');
});

test('a document\'s remote media makes no request, and its links to the app\'s own views change nothing', async () => {
  const asked = [];
  const server = createServer((request, response) => {
    asked.push(request.url);
    response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const at = `http://127.0.0.1:${server.address().port}`;
    writeFileSync(join(vaultsRoot(home), 'other', 'docs', 'media.md'), [
      '# Media',
      `<video id="v" src="${at}/video.mp4" poster="${at}/poster.png" autoplay muted preload="auto"></video>`,
      `<audio id="a" src="${at}/sound.wav" autoplay preload="auto"></audio>`,
      `<video id="s" autoplay muted preload="auto"><source src="${at}/source.mp4" type="video/mp4"><track src="${at}/t.vtt"></video>`,
      `<audio id="p" src="//127.0.0.1:${server.address().port}/relative-scheme.wav" preload="auto"></audio>`,
      `<img id="i" src="${at}/pixel.png">`,
      '[settings](#/settings) [call](#/call/0b8f6a1e-3c2d-4e5f-8a9b-1c2d3e4f5a6b) [agents](/index.html#/agents) [meetings](app://localhost/index.html#/meetings)',
      '',
      '[the other document](x.md)',
    ].join('\n\n'));
    await page("location.hash = '#/docs/docs/media.md'");
    await until(() => exists('[data-open-doc="docs/media.md"] .cm-content'), 'the media document');
    await click('[data-testid=toggle-preview]');
    await until(() => exists('[data-testid=preview] #v'), 'the preview');
    await page("document.querySelectorAll('[data-testid=preview] audio, [data-testid=preview] video').forEach((m) => m.play?.().catch(() => {}))");
    await sleep(2000);
    assert.deepEqual(asked, []);
    assert.doesNotMatch(await page('return document.querySelector("[data-testid=preview]").innerHTML'), /127\.0\.0\.1/);
    for (const href of ['#/settings', '#/call/0b8f6a1e-3c2d-4e5f-8a9b-1c2d3e4f5a6b', '/index.html#/agents']) {
      await click(`[data-testid=preview] a[href="${href}"]`);
      await sleep(300);
      assert.equal(await page('return location.hash'), '#/docs/docs/media.md', `after following ${href}`);
    }
    assert.ok(await exists('[data-open-doc="docs/media.md"]'));
    // A link to a document of the vault still opens it.
    await click('[data-testid=preview] a[href="x.md"]');
    await until(async () => (await page('return location.hash')) === '#/docs/docs/x.md', 'the linked document');
  } finally {
    server.close();
  }
});

test('the settings screen switches the page\'s language and keeps it in local storage', async () => {
  await click('[data-nav=settings]');
  await until(() => exists('[data-testid=language]'), 'the settings screen');
  const select = await session.driver.findElement({ css: '[data-testid=language]' });
  await select.sendKeys('日本語');
  await until(async () => (await page('return document.querySelector("[data-nav=docs]").textContent')) === 'ドキュメント',
    'the Japanese texts');
  assert.equal(await page('return document.documentElement.lang'), 'ja');
  assert.deepEqual(JSON.parse(await page("return localStorage.getItem('quevra-desktop.appearance')")), { language: 'ja' });
  saveScreenshot(await session.driver.takeScreenshot(), 'settings.png');
  await page("document.querySelector('[data-testid=language]').value = 'en'; document.querySelector('[data-testid=language]').dispatchEvent(new Event('change', { bubbles: true }))");
});
