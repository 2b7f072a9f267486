// The local MCP server as a whole program runs it: the bearer check in front of everything, the
// registration with the real `claude` tool and its health check, per-launch tokens, and a
// listener that cannot be bound.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, writeFileSync, chmodSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { makeTestHome } from '../support/headless.mjs';
import { exchange, postHead, initializeBody } from '../mcp/raw_http.mjs';
import { ProcWatcher } from '../support/proc_watcher.mjs';
import { startApp, startRegistered, registerWhenReady, readRegistration, toolEnv, CLAUDE } from './local_app.mjs';

const run = promisify(execFile);

let app;
let reg;

before(async () => {
  let answer;
  ({ app, answer, reg } = await startRegistered());
  assert.match(answer.ok, /quevra-local/);
  reg.header = `Authorization: ${reg.authorization}`;
});

after(async () => {
  assert.ok(!app.stderr.includes(reg.token), 'the token reached standard error');
  await app.kill();
});

test('the registration names the bound port and a 64-digit lowercase token', () => {
  assert.match(reg.url, /^http:\/\/127\.0\.0\.1:\d+\/mcp$/);
  assert.notEqual(reg.port, 0);
  assert.match(reg.token, /^[0-9a-f]{64}$/);
  // Two version-4 UUIDs in simple form.
  assert.match(reg.token, /^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$/);
  assert.equal(reg.authorization, `Bearer ${reg.token}`);
});

test('every malformed or wrong Authorization is 401 with an empty body; the right one passes', async () => {
  const body = initializeBody();
  const withAuth = (...lines) => postHead(reg.port, body, lines);
  const upper = `Bearer ${reg.token.toUpperCase()}`;
  const cases = [
    ['no header', withAuth(), 401],
    ['lower-case scheme', withAuth(`Authorization: bearer ${reg.token}`), 401],
    ['two spaces', withAuth(`Authorization: Bearer  ${reg.token}`), 401],
    ['trailing space', withAuth(`Authorization: Bearer ${reg.token} `), 401],
    ['trailing tab', withAuth(`Authorization: Bearer ${reg.token}\t`), 401],
    ['upper-case hex', withAuth(`Authorization: ${upper}`), 401],
    ['a non-ASCII byte', withAuth(`Authorization: Bearer ${reg.token}\xe9`), 401],
    ['a non-ASCII byte inside', withAuth(`Authorization: Bearer ${reg.token.slice(0, 10)}\xff${reg.token.slice(11)}`), 401],
    ['a shorter token', withAuth(`Authorization: Bearer ${reg.token.slice(0, 63)}`), 401],
    ['another scheme', withAuth(`Authorization: Basic ${reg.token}`), 401],
    ['the wrong header first', withAuth('Authorization: Bearer nope', reg.header), 401],
    ['the right header first', withAuth(reg.header, 'Authorization: Bearer nope'), 200],
    ['the right header', withAuth(reg.header), 200],
    ['white space after the colon', withAuth(`Authorization:    ${reg.authorization}`), 200],
  ];
  for (const [name, head, status] of cases) {
    const answer = await exchange(reg.port, head, body);
    assert.equal(answer.status, status, `${name}: ${answer.raw.slice(0, 200)}`);
    if (status === 401) {
      assert.equal(answer.body, '', name);
      assert.deepEqual(Object.keys(answer.headers).filter((h) => !['content-length', 'connection'].includes(h)), [], name);
    }
  }
});

test('the bearer check comes before every other check and every path', async () => {
  const list = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list' });
  const cases = [
    // name, head, body, status without the bearer, status with it
    ['wrong Host', postHead(reg.port, list, [], { host: 'evil.example' }), list, 401, 403],
    ['foreign Origin', postHead(reg.port, list, ['Origin: http://evil.example']), list, 401, 403],
    ['oversized body', postHead(reg.port, list).map((l) => (l.startsWith('Content-Length') ? 'Content-Length: 70000000' : l)), '', 401, 413],
    ['discover probe', postHead(reg.port, '{"jsonrpc":"2.0","id":"p","method":"server/discover"}', ['mcp-protocol-version: 2026-07-28']), '{"jsonrpc":"2.0","id":"p","method":"server/discover"}', 401, 200],
    ['no session', postHead(reg.port, list), list, 401, 400],
    ['unknown session', postHead(reg.port, list, ['Mcp-Session-Id: feed']), list, 401, 404],
    ['GET', ['GET /mcp HTTP/1.1', `Host: 127.0.0.1:${reg.port}`, 'Connection: close'], '', 401, 405],
    ['another path', ['GET /other HTTP/1.1', `Host: 127.0.0.1:${reg.port}`, 'Connection: close'], '', 401, 404],
  ];
  for (const [name, head, body, without, withBearer] of cases) {
    const refused = await exchange(reg.port, head, body);
    assert.equal(refused.status, without, `${name} without the bearer`);
    assert.equal(refused.body, '');
    const answered = await exchange(reg.port, [...head, reg.header], body);
    assert.equal(answered.status, withBearer, `${name} with the bearer: ${answered.raw.slice(0, 200)}`);
  }
});

test('the claude tool reports quevra-local connected', async () => {
  const { stdout } = await run(CLAUDE, ['mcp', 'get', 'quevra-local'], { env: toolEnv(app.home), timeout: 60000 });
  assert.match(stdout, /quevra-local/);
  assert.match(stdout, /Connected/);
  assert.doesNotMatch(stdout, /Failed/);
});

test('another local user watching every process never sees a token while the servers are registered', async () => {
  const pat = `quevra_pat_${randomBytes(16).toString('hex')}`;
  const watcher = await ProcWatcher.start();
  let report;
  try {
    assert.ok('ok' in (await app.call('register_local_mcp')));
    const hosted = await app.call('register_claude_mcp', { endpoint: 'http://127.0.0.1:9/functions/v1/mcp', token: pat });
    assert.ok('ok' in hosted, JSON.stringify(hosted));
  } finally {
    report = await watcher.stop();
  }
  assert.ok(report.texts.some((text) => text.includes(' mcp add')), 'the watcher saw the tool run');
  assert.ok(report.environsRefused > 0, 'another user cannot read an environment');
  const token = readRegistration(app.home).token;
  for (const text of report.texts) {
    assert.ok(!text.includes(token), `the local token was readable: ${text}`);
    assert.ok(!text.includes(pat), `the hosted token was readable: ${text}`);
  }
  reg = readRegistration(app.home);
  reg.header = `Authorization: ${reg.authorization}`;
});

test('another launch has another token, and each refuses the other\'s', async () => {
  const other = startApp();
  try {
    assert.ok('ok' in (await registerWhenReady(other)));
    const second = readRegistration(other.home);
    assert.notEqual(second.token, reg.token);
    const body = initializeBody();
    const crossed = await exchange(second.port, postHead(second.port, body, [reg.header]), body);
    assert.equal(crossed.status, 401);
    const own = await exchange(second.port, postHead(second.port, body, [`Authorization: ${second.authorization}`]), body);
    assert.equal(own.status, 200);
  } finally {
    await other.kill();
  }
});

test('when the listener cannot be bound: one stderr line, and registration is refused without the tool', async () => {
  const home = makeTestHome('quevra-mcp-nobind-');
  // A stand-in `claude` that would leave a mark if it ever ran.
  const bin = join(home.home, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  const mark = join(home.root, 'claude-ran');
  writeFileSync(join(bin, 'claude'), `#!/bin/sh\ntouch '${mark}'\n`);
  chmodSync(join(bin, 'claude'), 0o755);
  const unbound = startApp({ home, env: { LD_PRELOAD: process.env.REFUSE_INET_BIND } });
  try {
    await unbound.waitForStderr('local MCP: failed to bind: ');
    assert.match(unbound.stderr, /^local MCP: failed to bind: Address already in use \(os error 98\)$/m);
    const answer = await unbound.call('register_local_mcp');
    assert.deepEqual(answer.err, 'local MCP server is not ready yet');
    assert.equal(existsSync(mark), false);
    // The rest of the app runs on.
    assert.deepEqual((await unbound.call('list_vaults')).ok, []);
  } finally {
    await unbound.kill();
  }
});
