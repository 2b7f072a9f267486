// The local MCP server under load from clients that misbehave: sessions opened in a loop, and a
// flood of connections that never send a request (no token needed for that).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { connect } from 'node:net';
import { exchange, postHead, initializeBody } from '../mcp/raw_http.mjs';
import { startApp, registerWhenReady, readRegistration, makeVault } from './local_app.mjs';

let app;
let reg;

before(async () => {
  app = startApp();
  const answer = await registerWhenReady(app);
  assert.ok('ok' in answer, JSON.stringify(answer));
  reg = readRegistration(app.home);
});

after(async () => {
  await app.kill();
});

// The resident memory of the program, in KiB.
function residentKiB() {
  const status = readFileSync(`/proc/${app.child.pid}/status`, 'utf8');
  return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)[1]);
}

function post(body, session) {
  return fetch(reg.url, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      Accept: 'application/json, text/event-stream',
      Authorization: reg.authorization,
      ...(session ? { 'Mcp-Session-Id': session } : {}),
    },
    body,
  });
}

async function openSession() {
  const answer = await post(initializeBody());
  assert.equal(answer.status, 200);
  await answer.text();
  return answer.headers.get('mcp-session-id');
}

const listTools = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list' });

async function statusOf(session) {
  const answer = await post(listTools, session);
  await answer.text();
  return answer.status;
}

// Opens `count` sessions, 25 at a time, and never ends them; `kept` is used after every batch.
async function flood(count, kept) {
  for (let opened = 0; opened < count; opened += 25) {
    await Promise.all(Array.from({ length: 25 }, openSession));
    assert.equal(await statusOf(kept), 200);
  }
}

test('a flood of initialize without DELETE keeps memory flat; the least recently used session goes', async () => {
  const dropped = await openSession();
  const kept = await openSession();
  await flood(2000, kept);
  const settled = residentKiB();
  await flood(10000, kept);
  const grown = residentKiB() - settled;
  // 10,000 more sessions kept whole would take far more than this.
  assert.ok(grown < 16 * 1024, `resident memory grew by ${grown} KiB`);
  assert.equal(await statusOf(dropped), 404, 'the oldest unused session is gone');
  assert.equal(await statusOf(kept), 200, 'a session in use stays');
  assert.equal(await statusOf(await openSession()), 200);
});

// Opens `count` connections that send nothing; resolves once each is connected or refused.
function idleConnections(port, count) {
  return Promise.all(
    Array.from({ length: count }, () => new Promise((resolve) => {
      const socket = connect(port, '127.0.0.1');
      socket.on('error', () => {});
      socket.once('connect', () => resolve(socket));
      socket.once('close', () => resolve(socket));
    })),
  );
}

const openDescriptors = () => readdirSync(`/proc/${app.child.pid}/fd`).length;

test('a flood of idle connections neither starves a correct request nor the vault commands', async () => {
  makeVault(app.home, 'notes', { 'docs/a.md': 'hello' });
  const flood = await idleConnections(reg.port, 700);
  try {
    // The server holds a bounded number of them and closes the rest at once.
    assert.ok(openDescriptors() < 400, `${openDescriptors()} descriptors open`);
    const listed = await app.call('list_vaults');
    assert.deepEqual(listed.ok.map((v) => v.name), ['notes']);
    const read = await app.call('read_document', { vaultName: 'notes', path: 'docs/a.md' });
    assert.equal(read.ok, 'hello');
    // Connections that deliver no request head in time are closed, so the slots come free while
    // the flood still holds its sockets.
    const started = Date.now();
    let status = 0;
    while (status !== 200 && Date.now() - started < 20000) {
      const body = initializeBody();
      const head = postHead(reg.port, body, [`Authorization: ${reg.authorization}`]);
      status = (await exchange(reg.port, head, body)).status;
      if (status !== 200) await new Promise((r) => setTimeout(r, 200));
    }
    assert.equal(status, 200, 'a correct request was answered during the flood');
    assert.ok(Date.now() - started < 15000, `answered after ${Date.now() - started} ms`);
  } finally {
    for (const socket of flood) socket.destroy();
  }
});

test('a chunked body with bad framing is answered 400 before the close', async () => {
  const session = await openSession();
  const head = ['POST /mcp HTTP/1.1', `Host: 127.0.0.1:${reg.port}`, 'Content-Type: application/json',
    'Accept: application/json', `Authorization: ${reg.authorization}`, `Mcp-Session-Id: ${session}`,
    'Transfer-Encoding: chunked', 'Connection: close'];
  const answer = await exchange(reg.port, head, 'zz\r\n{}\r\n0\r\n\r\n');
  assert.equal(answer.status, 400, answer.raw);
});
