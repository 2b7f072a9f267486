// The local MCP server under load from a client that misbehaves: sessions opened in a loop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { initializeBody } from '../mcp/raw_http.mjs';
import { startRegistered } from './local_app.mjs';

let app;
let reg;

before(async () => {
  ({ app, reg } = await startRegistered());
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
