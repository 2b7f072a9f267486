// The six tools of the local MCP server, called by the official SDK client through the running
// app, with the same results and error texts as the vault commands of the web application.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { startRegistered, makeVault, vaultsRoot } from './local_app.mjs';

let app;
let registration;
let client;

before(async () => {
  ({ app, reg: registration } = await startRegistered());
  client = new Client({ name: 'tools-test', version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(new URL(registration.url), {
      requestInit: { headers: { Authorization: registration.authorization } },
    }),
  );
});

after(async () => {
  await client?.close();
  // The token appears in no diagnostic line of the whole run.
  assert.ok(!app.stderr.includes(registration.token), 'the token reached standard error');
  await app.kill();
});

const text = (result) => {
  assert.equal(result.isError, false);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
};

async function callFails(name, args, code, messageCheck) {
  await assert.rejects(client.callTool({ name, arguments: args }), (error) => {
    assert.ok(error instanceof McpError, String(error));
    assert.equal(error.code, code, error.message);
    messageCheck(error.message.replace(/^MCP error -?\d+: /, ''));
    return true;
  });
}

test('the server names itself and lists the six tools with their schemas', async () => {
  assert.deepEqual(client.getServerVersion(), { name: 'quevra-local', version: '0.7.1' });
  assert.equal(
    client.getInstructions(),
    'Local tools for the Quevra desktop app: read/write cloned vault docs and open them in the app.',
  );
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  const { tools } = await client.listTools();
  const expected = JSON.parse(readFileSync(new URL('./tools.json', import.meta.url), 'utf8'));
  assert.deepEqual(tools, expected);
});

test('with no vaults the listing is []', async () => {
  assert.equal(text(await client.callTool({ name: 'list_local_vaults', arguments: {} })), '[]');
});

test('listings answer what the vault commands answer, as compact JSON', async () => {
  makeVault(app.home, 'beta', { 'docs/intro.md': '# Intro\n', 'docs/img/a.png': 'png' });
  makeVault(app.home, 'Alpha', { 'docs/one.md': 'one' });
  const vaults = text(await client.callTool({ name: 'list_local_vaults', arguments: {} }));
  const command = await app.call('list_vaults');
  assert.equal(vaults, JSON.stringify(command.ok));
  assert.deepEqual(JSON.parse(vaults).map((v) => v.name), ['Alpha', 'beta']);
  assert.deepEqual(Object.keys(JSON.parse(vaults)[0]), ['name', 'path', 'branch', 'remoteUrl', 'isDirty']);

  const docs = text(await client.callTool({ name: 'list_local_docs', arguments: { vault: 'beta', extra: true } }));
  assert.equal(docs, JSON.stringify((await app.call('list_documents', { vaultName: 'beta' })).ok));
  assert.deepEqual(JSON.parse(docs), ['docs/img/a.png', 'docs/intro.md']);
});

test('a written document reads back exactly, and writing again answers written again', async () => {
  makeVault(app.home, 'notes', { 'docs/intro.md': 'hello' });
  const markdown = '# 新しい文書\n\nUnicode ✓ and a trailing line\n';
  const args = { vault: 'notes', path: 'docs/a/b/new.md', markdown };
  assert.equal(text(await client.callTool({ name: 'write_local_doc', arguments: args })), 'written');
  assert.equal(text(await client.callTool({ name: 'write_local_doc', arguments: args })), 'written');
  const read = text(await client.callTool({ name: 'read_local_doc', arguments: { vault: 'notes', path: 'docs/a/b/new.md' } }));
  assert.equal(read, markdown);
  assert.equal(readFileSync(join(vaultsRoot(app.home), 'notes', 'docs/a/b/new.md'), 'utf8'), markdown);
  assert.equal((await app.call('read_document', { vaultName: 'notes', path: 'docs/a/b/new.md' })).ok, markdown);
});

test('failures carry the vault functions\' texts with code -32603, bad arguments -32602', async () => {
  makeVault(app.home, 'errs', { 'docs/x.md': 'x' });
  // A vault whose repository is broken: `git` fails inside it.
  mkdirSync(join(vaultsRoot(app.home), 'broken', '.git'), { recursive: true });
  const commandError = async (cmd, args) => (await app.call(cmd, args)).err;
  const cases = [
    ['list_local_docs', { vault: 'nope' }, -32603, (m) => assert.equal(m, 'vault not found: nope')],
    ['read_local_doc', { vault: 'nope', path: 'docs/x.md' }, -32603, (m) => assert.equal(m, 'vault not found: nope')],
    ['write_local_doc', { vault: 'nope', path: 'docs/x.md', markdown: '' }, -32603, (m) => assert.equal(m, 'vault not found: nope')],
    ['reveal_in_finder', { vault: 'nope' }, -32603, (m) => assert.equal(m, 'vault not found: nope')],
    ['open_in_app', { vault: 'nope' }, -32603, (m) => assert.equal(m, 'vault not found: nope')],
    ['read_local_doc', { vault: 'errs', path: 'docs/missing.md' }, -32603, (m) => assert.match(m, /^io: /)],
    ['list_local_docs', { vault: 'broken' }, -32603, (m) => assert.match(m, /^git: /)],
    ['read_local_doc', { vault: 'errs' }, -32602, (m) => assert.match(m, /^failed to deserialize parameters: missing field `path`/)],
    ['read_local_doc', { vault: 'errs', path: 5 }, -32602, (m) => assert.match(m, /^failed to deserialize parameters: invalid type: integer `5`/)],
    ['write_local_doc', { vault: 'errs', path: 'docs/y.md' }, -32602, (m) => assert.match(m, /^failed to deserialize parameters: missing field `markdown`/)],
    ['list_local_docs', {}, -32602, (m) => assert.match(m, /^failed to deserialize parameters: missing field `vault`/)],
  ];
  for (const [name, args, code, check] of cases) await callFails(name, args, code, check);

  // The path rules refuse exactly as the document commands do, and nothing is written.
  for (const path of ['docs/x.txt', '../x.md', 'docs/.hidden.md', '/abs.md']) {
    const expected = await commandError('read_document', { vaultName: 'errs', path });
    assert.ok(expected, `read_document accepted ${path}`);
    await callFails('read_local_doc', { vault: 'errs', path }, -32603, (m) => assert.equal(m, expected));
    const writeExpected = await commandError('write_document', { vaultName: 'errs', path, markdown: 'm' });
    await callFails('write_local_doc', { vault: 'errs', path, markdown: 'm' }, -32603, (m) => assert.equal(m, writeExpected));
  }
  assert.deepEqual((await app.call('list_documents', { vaultName: 'errs' })).ok, ['docs/x.md']);
  // Failed calls leave the session usable.
  assert.equal(text(await client.callTool({ name: 'read_local_doc', arguments: { vault: 'errs', path: 'docs/x.md' } })), 'x');
});

test('open_in_app emits local-mcp:open to every window, with the path as sent or null', async () => {
  makeVault(app.home, 'shown', { 'docs/a.md': 'a' });
  const cases = [
    [{ vault: 'shown' }, { vault: 'shown', path: null }],
    [{ vault: 'shown', path: null }, { vault: 'shown', path: null }],
    [{ vault: 'shown', path: 'docs/a.md' }, { vault: 'shown', path: 'docs/a.md' }],
    [{ vault: 'shown', path: 'docs/none/../odd.md' }, { vault: 'shown', path: 'docs/none/../odd.md' }],
  ];
  for (const [args, payload] of cases) {
    const from = app.lines.length;
    assert.equal(text(await client.callTool({ name: 'open_in_app', arguments: args })), 'opened');
    const event = await app.waitFor((l) => l.event === 'local-mcp:open', { from });
    assert.deepEqual(event, { event: 'local-mcp:open', target: null, payload });
    assert.deepEqual(Object.keys(event.payload), ['vault', 'path']);
  }
  const before = app.events('local-mcp:open').length;
  await callFails('open_in_app', { vault: 'absent', path: 'docs/a.md' }, -32603, (m) => assert.equal(m, 'vault not found: absent'));
  assert.equal(app.events('local-mcp:open').length, before);
});

test('reveal_in_finder hands the vault folder to the opener', async () => {
  const folder = makeVault(app.home, 'revealed', { 'docs/a.md': 'a' });
  const from = app.lines.length;
  assert.equal(text(await client.callTool({ name: 'reveal_in_finder', arguments: { vault: 'revealed' } })), 'revealed');
  const opened = await app.waitFor((l) => 'open' in l, { from });
  assert.equal(opened.open, folder);
  const opens = app.lines.filter((l) => 'open' in l).length;
  await callFails('reveal_in_finder', { vault: 'gone' }, -32603, (m) => assert.equal(m, 'vault not found: gone'));
  assert.equal(app.lines.filter((l) => 'open' in l).length, opens);
});

test('get_tool is exact: another letter case is an unknown tool', async () => {
  await callFails('Read_Local_Doc', { vault: 'errs', path: 'docs/x.md' }, -32602, (m) => assert.match(m, /Unknown tool/));
});
