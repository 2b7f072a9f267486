// The local MCP server under a flood of connections that never send a request (no token is needed
// for that): the rest of the program goes on, with the usual descriptor limit and with one so low
// that the flood would exhaust it. Also run on the sanitizer build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connect } from 'node:net';
import { spawn } from 'node:child_process';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { BIN } from '../support/headless.mjs';
import { exchange, postHead, initializeBody } from '../mcp/raw_http.mjs';
import { startRegistered, makeHomeWithClaude, makeVault } from './local_app.mjs';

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

const openDescriptors = (app) => readdirSync(`/proc/${app.child.pid}/fd`).length;

// Posts a correct initialize until it is answered 200 or `limit` ms have gone; answers the status
// and how long it took.
async function initializeWithin(reg, limit) {
  const started = Date.now();
  let status = 0;
  while (status !== 200 && Date.now() - started < limit) {
    const body = initializeBody();
    status = (await exchange(reg.port, postHead(reg.port, body, [`Authorization: ${reg.authorization}`]), body)).status;
    if (status !== 200) await new Promise((r) => setTimeout(r, 200));
  }
  return { status, took: Date.now() - started };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// New connections that send nothing, `perSecond` of them a second until stopped (or for a
// minute at most); each is let go once the server closes it.
function steadyFlood(port, perSecond) {
  const open = new Set();
  const stopAt = Date.now() + 60000;
  const timer = setInterval(() => {
    if (Date.now() > stopAt) return clearInterval(timer);
    for (let i = 0; i < perSecond / 20; ++i) {
      const socket = connect(port, '127.0.0.1');
      open.add(socket);
      socket.on('error', () => {});
      socket.once('close', () => open.delete(socket));
    }
  }, 50);
  return {
    stop() {
      clearInterval(timer);
      for (const socket of open) socket.destroy();
    },
  };
}

// One correct initialize, tried once: its status, 0 when the connection closed without an
// answer ("timeout" when nothing came in 10 s).
async function initializeOnce(reg) {
  const body = initializeBody();
  const answer = exchange(reg.port, postHead(reg.port, body, [`Authorization: ${reg.authorization}`]), body);
  return Promise.race([answer.then((a) => a.status), sleep(10000).then(() => 'timeout')]);
}

// A correct client of the MCP SDK: its initialize and a tools/list, or the error that stopped
// them ("timeout" when 10 s passed).
async function sdkSession(reg) {
  const client = new Client({ name: 'flood-test', version: '1' });
  const transport = new StreamableHTTPClientTransport(new URL(reg.url), {
    requestInit: { headers: { Authorization: reg.authorization } },
  });
  const session = (async () => {
    await client.connect(transport);
    const { tools } = await client.listTools();
    await client.close();
    return tools.length > 0 ? 'served' : 'no tools';
  })();
  return Promise.race([session.catch((e) => String(e)), sleep(10000).then(() => 'timeout')]);
}

const FLOOD = fileURLToPath(new URL('pipelining_flood.py', import.meta.url));

// Connections that pipeline requests without the token and never read what comes back; resolves
// once their writes have stalled or the server has closed them.
async function pipeliningFlood(port, count) {
  const child = spawn('python3', [FLOOD, String(port), String(count), 'GET / HTTP/1.1', `Host: 127.0.0.1:${port}`],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => { out += chunk; if (out.includes('ready')) resolve(); });
    child.once('exit', (code) => reject(new Error(`the flood ended with ${code}`)));
  });
  return { stop: () => child.kill() };
}

// Connections with the token whose request head announces a body of 100,000 bytes that then
// comes one byte every 8 s; answers them and a promise of each one's close.
function slowBodies(reg, count) {
  const body = initializeBody();
  const head = postHead(reg.port, body, [`Authorization: ${reg.authorization}`])
    .map((line) => (line.startsWith('Content-Length:') ? 'Content-Length: 100000' : line));
  const sockets = [];
  const closed = [];
  for (let i = 0; i < count; ++i) {
    const socket = connect(reg.port, '127.0.0.1');
    socket.on('error', () => {});
    socket.once('connect', () => socket.write([...head, '', ''].join('\r\n') + body[0]));
    const timer = setInterval(() => socket.write(' '), 8000);
    closed.push(new Promise((resolve) => socket.once('close', () => { clearInterval(timer); resolve(); })));
    sockets.push(socket);
  }
  return { sockets, closed, stop: () => sockets.forEach((s) => s.destroy()) };
}

async function started(options) {
  const { app, reg } = await startRegistered({ ...options, timeout: 60000 });
  makeVault(app.home, 'notes', { 'docs/a.md': 'hello' });
  return { app, reg };
}

test('a flood of idle connections neither starves a correct request nor the vault commands', async (t) => {
  const { app, reg } = await started();
  t.after(() => app.kill());
  const flood = await idleConnections(reg.port, 700);
  try {
    // The server holds a bounded number of them and closes the rest at once.
    assert.ok(openDescriptors(app) < 400, `${openDescriptors(app)} descriptors open`);
    const listed = await app.call('list_vaults');
    assert.deepEqual(listed.ok?.map((v) => v.name), ['notes'], JSON.stringify(listed));
    assert.equal((await app.call('read_document', { vaultName: 'notes', path: 'docs/a.md' })).ok, 'hello');
    // Connections that deliver no request head in time are closed, so slots come free while the
    // flood still holds its sockets.
    const { status, took } = await initializeWithin(reg, 20000);
    assert.equal(status, 200, 'a correct request was answered during the flood');
    assert.ok(took < 15000, `answered after ${took} ms`);
  } finally {
    for (const socket of flood) socket.destroy();
  }
});

test('with every slot held by idle connections and more coming, each correct request is served on its first try', async (t) => {
  const { app, reg } = await started();
  t.after(() => app.kill());
  const held = await idleConnections(reg.port, 700);
  const flood = steadyFlood(reg.port, 300);
  try {
    await sleep(500);
    const statuses = [];
    for (let i = 0; i < 20; ++i) {
      statuses.push(await initializeOnce(reg));
      await sleep(100);
    }
    assert.deepEqual(statuses, Array(20).fill(200));
    // The connections that took the slots of the idle ones kept to the budget.
    assert.ok(openDescriptors(app) < 400, `${openDescriptors(app)} descriptors open`);
  } finally {
    flood.stop();
    for (const socket of held) socket.destroy();
  }
});

test('under a descriptor limit the flood would exhaust, the server keeps to its share of it', async (t) => {
  // The program under a hard limit of 128 descriptors, less than the flood's connections.
  const home = makeHomeWithClaude();
  const wrapper = join(home.root, 'low-limit');
  writeFileSync(wrapper, `#!/bin/sh\nulimit -n 128\nexec '${BIN}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  const { app, reg } = await started({ home, bin: wrapper });
  t.after(() => app.kill());
  const flood = await idleConnections(reg.port, 300);
  try {
    assert.ok(openDescriptors(app) < 100, `${openDescriptors(app)} descriptors open`);
    assert.equal((await app.call('read_document', { vaultName: 'notes', path: 'docs/a.md' })).ok, 'hello');
    const { status, took } = await initializeWithin(reg, 20000);
    assert.equal(status, 200, `no answer during the flood: ${app.stderr.slice(-2000)}`);
    assert.ok(took < 15000, `answered after ${took} ms`);
    assert.equal(app.child.exitCode, null, 'the program is still running');
  } finally {
    for (const socket of flood) socket.destroy();
  }
});

test('a chunked body with bad framing is answered 400 before the close', async (t) => {
  const { app, reg } = await started();
  t.after(() => app.kill());
  const body = initializeBody();
  const opened = await exchange(reg.port, postHead(reg.port, body, [`Authorization: ${reg.authorization}`]), body);
  const head = ['POST /mcp HTTP/1.1', `Host: 127.0.0.1:${reg.port}`, 'Content-Type: application/json',
    'Accept: application/json', `Authorization: ${reg.authorization}`, `Mcp-Session-Id: ${opened.headers['mcp-session-id']}`,
    'Transfer-Encoding: chunked', 'Connection: close'];
  const answer = await exchange(reg.port, head, 'zz\r\n{}\r\n0\r\n\r\n');
  assert.equal(answer.status, 400, answer.raw);
});

test('connections that pipeline refused requests and never read hold no slot a correct client needs', async (t) => {
  const { app, reg } = await started();
  t.after(() => app.kill());
  const flood = await pipeliningFlood(reg.port, 300);
  t.after(() => flood.stop());
  assert.equal(await sdkSession(reg), 'served');
  assert.ok(openDescriptors(app) < 400, `${openDescriptors(app)} descriptors open`);
});

test('bodies that trickle in neither keep a correct client out nor stay open', async (t) => {
  const { app, reg } = await started();
  t.after(() => app.kill());
  const slow = slowBodies(reg, 260);
  t.after(() => slow.stop());
  await sleep(500);
  const open = () => slow.sockets.filter((s) => !s.destroyed && s.readyState === 'open').length;
  const before = open();
  assert.equal(await sdkSession(reg), 'served');
  assert.ok(open() > 0 && before > 200, `${before} slow bodies were open, ${open()} still are`);
  // A body far behind any usable rate is given up well before the 60 s a read may take.
  const ended = await Promise.race([Promise.all(slow.closed).then(() => 'closed'), sleep(30000).then(() => 'open')]);
  assert.equal(ended, 'closed', `${open()} slow bodies still open`);
});
