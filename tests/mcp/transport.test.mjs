// The streamable HTTP transport of our MCP library, driven by the official SDK client and by raw
// HTTP exchanges, against a small server built on the library alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { exchange, postHead, initializeBody } from './raw_http.mjs';

let server;
let port;

before(async () => {
  server = spawn(process.env.MCP_DEMO_SERVER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve) => createInterface({ input: server.stdout }).once('line', resolve));
  port = JSON.parse(line).port;
});

after(() => {
  server.stdin.end();
});

async function connectClient() {
  const client = new Client({ name: 'transport-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`));
  await client.connect(transport);
  return { client, transport };
}

async function rawSession(version = '2025-11-25') {
  const body = initializeBody(version);
  const answer = await exchange(port, postHead(port, body), body);
  assert.equal(answer.status, 200, answer.raw);
  return { id: answer.headers['mcp-session-id'], answer };
}

test('the SDK client initializes, lists, calls, pings and ends its session', async () => {
  const { client, transport } = await connectClient();
  assert.deepEqual(client.getServerVersion(), { name: 'demo', version: '1.0.0' });
  assert.equal(client.getInstructions(), 'A demo.');
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['echo', 'fail']);
  assert.deepEqual(tools[0].inputSchema.required, ['text']);
  assert.deepEqual(tools[0].inputSchema.properties.note, { type: ['string', 'null'] });

  const echoed = await client.callTool({ name: 'echo', arguments: { text: 'hi', note: 'n', extra: 1 } });
  assert.deepEqual(echoed.content, [{ type: 'text', text: 'hi / n' }]);
  assert.equal(echoed.isError, false);
  assert.deepEqual(await client.ping(), {});

  const failures = [
    [{ name: 'echo', arguments: {} }, -32602, 'failed to deserialize parameters: missing field `text`'],
    [{ name: 'echo', arguments: { text: 3 } }, -32602, 'failed to deserialize parameters: invalid type: integer `3`'],
    [{ name: 'fail', arguments: {} }, -32603, 'failed on purpose'],
    [{ name: 'nope', arguments: {} }, -32602, 'Unknown tool: nope'],
  ];
  for (const [call, code, message] of failures) {
    await assert.rejects(client.callTool(call), (error) => {
      assert.ok(error instanceof McpError, String(error));
      assert.equal(error.code, code);
      assert.ok(error.message.includes(message), error.message);
      return true;
    });
  }

  const sessionId = transport.sessionId;
  assert.match(sessionId, /^[0-9a-f]{32}$/);
  await transport.terminateSession();
  await client.close();
  const body = JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'tools/list' });
  const reused = await exchange(port, postHead(port, body, [`Mcp-Session-Id: ${sessionId}`]), body);
  assert.equal(reused.status, 404);
});

test('raw requests get the transport answers, first check first', async () => {
  const { id } = await rawSession();
  const list = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list' });
  const discover = JSON.stringify({ jsonrpc: '2.0', id: 'server-discover-probe-1', method: 'server/discover', params: {} });
  const initialized = JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' });
  const cancelled = JSON.stringify({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 1 } });
  const hugeCode = '{"jsonrpc":"2.0","id":5,"error":{"code":9223372036854775808,"message":"m"}}';
  const session = `Mcp-Session-Id: ${id}`;
  const cases = [
    // name, head, body, status, check of the answer
    ['wrong Host', postHead(port, list, [session], { host: `evil.example:${port}` }), list, 403],
    ['Host with another port', postHead(port, list, [session], { host: `127.0.0.1:${port + 1}` }), list, 403],
    ['foreign Origin', postHead(port, list, [session, 'Origin: http://evil.example']), list, 403],
    ['a non-ASCII Origin', postHead(port, list, [session, 'Origin: http://evil\xe9.example']), list, 403,
      (a) => assert.equal(JSON.parse(a.body).error.message, 'Forbidden: invalid Origin header: http://evil?.example')],
    ['loopback Origin', postHead(port, list, [session, 'Origin: http://localhost:5173']), list, 200],
    ['localhost Host', postHead(port, list, [session], { host: `localhost:${port}` }), list, 200],
    ['no session', postHead(port, list), list, 400],
    ['unknown session', postHead(port, list, ['Mcp-Session-Id: 0123456789abcdef0123456789abcdef']), list, 404],
    ['unsupported version header', postHead(port, list, [session, 'MCP-Protocol-Version: 1999-01-01']), list, 400],
    ['supported version header', postHead(port, list, [session, 'MCP-Protocol-Version: 2025-06-18']), list, 200],
    ['discover without a session', postHead(port, discover, ['mcp-protocol-version: 2026-07-28']), discover, 200,
      (a) => assert.deepEqual(JSON.parse(a.body), { jsonrpc: '2.0', id: 'server-discover-probe-1', error: { code: -32601, message: 'Method not found' } })],
    ['discover with an unknown session', postHead(port, discover, ['Mcp-Session-Id: x', 'mcp-protocol-version: 2026-07-28']), discover, 200],
    ['a notification', postHead(port, initialized, [session]), initialized, 202, (a) => assert.equal(a.body, '')],
    ['a cancellation', postHead(port, cancelled, [session]), cancelled, 202],
    ['an answer from the client', postHead(port, '{"jsonrpc":"2.0","id":5,"result":{}}', [session]), '{"jsonrpc":"2.0","id":5,"result":{}}', 202],
    ['not JSON', postHead(port, '{oops', [session]), '{oops', 400, (a) => assert.equal(JSON.parse(a.body).error.code, -32700)],
    ['not a message', postHead(port, '{"id":1}', [session]), '{"id":1}', 400, (a) => assert.equal(JSON.parse(a.body).error.code, -32600)],
    ['an error code beyond 64 bits signed', postHead(port, hugeCode, [session]), hugeCode, 400,
      (a) => assert.deepEqual(JSON.parse(a.body).error, { code: -32600, message: 'error.code must be an integer in the 64-bit signed range' })],
    ['event stream only', postHead(port, list, [session]).map((l) => (l.startsWith('Accept:') ? 'Accept: text/event-stream' : l)), list, 200,
      (a) => {
        assert.equal(a.headers['content-type'], 'text/event-stream');
        assert.match(a.body, /^event: message\ndata: \{.*"tools":\[/);
      }],
    ['nothing acceptable', postHead(port, list, [session]).map((l) => (l.startsWith('Accept:') ? 'Accept: text/html' : l)), list, 406],
    ['not JSON content', postHead(port, list, [session]).map((l) => (l.startsWith('Content-Type:') ? 'Content-Type: text/plain' : l)), list, 415],
    ['GET', ['GET /mcp HTTP/1.1', `Host: 127.0.0.1:${port}`, 'Accept: text/event-stream', session, 'Connection: close'], '', 405,
      (a) => assert.equal(a.headers.allow, 'POST, DELETE')],
    ['another path', ['POST /other HTTP/1.1', `Host: 127.0.0.1:${port}`, 'Content-Length: 0', 'Connection: close'], '', 404],
    ['a body over 64 MiB by its length', postHead(port, list, [session]).map((l) => (l.startsWith('Content-Length:') ? 'Content-Length: 67108865' : l)), '', 413],
    ['DELETE without a session', ['DELETE /mcp HTTP/1.1', `Host: 127.0.0.1:${port}`, 'Connection: close'], '', 400],
  ];
  for (const [name, head, body, status, check] of cases) {
    const answer = await exchange(port, head, body);
    assert.equal(answer.status, status, `${name}: ${answer.raw.slice(0, 300)}`);
    if (check) check(answer);
  }
});

test('a chunked body over 64 MiB is refused with 413 once it passes the limit', async () => {
  const { id } = await rawSession();
  const head = ['POST /mcp HTTP/1.1', `Host: 127.0.0.1:${port}`, 'Content-Type: application/json',
    'Accept: application/json', `Mcp-Session-Id: ${id}`, 'Transfer-Encoding: chunked', 'Connection: close'];
  const chunk = Buffer.concat([Buffer.from('100000\r\n'), Buffer.alloc(0x100000, 0x20), Buffer.from('\r\n')]);
  const answer = await exchange(port, head, '', { chunks: function* () { for (let i = 0; i < 80; ++i) yield chunk; } });
  assert.equal(answer.status, 413);
});

test('an unknown protocol version in initialize is answered with the newest', async () => {
  const { id, answer } = await rawSession('2099-01-01');
  assert.match(id, /^[0-9a-f]{32}$/);
  assert.equal(JSON.parse(answer.body).result.protocolVersion, '2025-11-25');
});

test('DELETE ends a session, and its id is unknown afterwards', async () => {
  const { id } = await rawSession();
  const del = ['DELETE /mcp HTTP/1.1', `Host: 127.0.0.1:${port}`, `Mcp-Session-Id: ${id}`, 'Connection: close'];
  assert.equal((await exchange(port, del)).status, 200);
  assert.equal((await exchange(port, del)).status, 404);
});

test('a client that drops its connections does not disturb other sessions', async () => {
  const steady = await connectClient();
  const dropped = await connectClient();
  // The dropping client goes away mid-request, without DELETE.
  const abort = new AbortController();
  const pending = fetch(`http://127.0.0.1:${port}/mcp`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', 'Mcp-Session-Id': dropped.transport.sessionId },
    body: JSON.stringify({ jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'echo', arguments: { text: 'x' } } }),
    signal: abort.signal,
  }).catch((error) => error);
  abort.abort();
  await pending;
  const echoed = await steady.client.callTool({ name: 'echo', arguments: { text: 'still here' } });
  assert.deepEqual(echoed.content, [{ type: 'text', text: 'still here' }]);
  await steady.client.close();
});

test('keep-alive connections carry many requests', async () => {
  const { client } = await connectClient();
  const answers = await Promise.all(
    Array.from({ length: 50 }, (_, i) => client.callTool({ name: 'echo', arguments: { text: `n${i}` } })),
  );
  assert.deepEqual(answers.map((a) => a.content[0].text), Array.from({ length: 50 }, (_, i) => `n${i}`));
  await client.close();
});

// A session opened with the SDK's own transport, which posts whatever it is given (a batch too)
// and hands every answer it receives to `received`.
async function transportSession(version) {
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`));
  const received = [];
  transport.onmessage = (message) => received.push(message);
  transport.onerror = () => {};
  await transport.start();
  await transport.send({
    jsonrpc: '2.0',
    id: 0,
    method: 'initialize',
    params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 'batch-test', version: '1' } },
  });
  assert.equal(received.shift().result.protocolVersion, version);
  return { transport, received };
}

test('a session at 2025-03-26 takes batches: requests get an array of answers, the rest 202', async () => {
  const { transport, received } = await transportSession('2025-03-26');
  await transport.send([
    { jsonrpc: '2.0', method: 'notifications/initialized' },
    { jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'echo', arguments: { text: 'one' } } },
    { jsonrpc: '2.0', id: 'two', method: 'ping' },
    { jsonrpc: '2.0', id: 3, method: 'nope' },
    { jsonrpc: '2.0', id: 4, method: 'initialize', params: { protocolVersion: '2025-03-26', capabilities: {}, clientInfo: { name: 'x', version: '1' } } },
  ]);
  assert.deepEqual(received, [
    { jsonrpc: '2.0', id: 1, result: { content: [{ type: 'text', text: 'one' }], isError: false } },
    { jsonrpc: '2.0', id: 'two', result: {} },
    { jsonrpc: '2.0', id: 3, error: { code: -32601, message: 'Method not found' } },
    { jsonrpc: '2.0', id: 4, error: { code: -32600, message: 'initialize must not be part of a batch' } },
  ]);
  await transport.close();

  const { id } = await rawSession('2025-03-26');
  const session = `Mcp-Session-Id: ${id}`;
  const quiet = JSON.stringify([
    { jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 1 } },
    { jsonrpc: '2.0', id: 7, result: {} },
  ]);
  const list = JSON.stringify([{ jsonrpc: '2.0', id: 1, method: 'tools/list' }]);
  const cases = [
    // name, head, body, status, check of the answer
    ['notifications and answers only', postHead(port, quiet, [session]), quiet, 202, (a) => assert.equal(a.body, '')],
    ['elements that are not messages', postHead(port, '[1,{"jsonrpc":"2.0","id":5}]', [session]), '[1,{"jsonrpc":"2.0","id":5}]', 200,
      (a) => assert.deepEqual(JSON.parse(a.body).map((m) => [m.id, m.error.code]), [[null, -32600], [5, -32600]])],
    ['an empty batch', postHead(port, '[]', [session]), '[]', 400,
      (a) => assert.deepEqual(JSON.parse(a.body).error, { code: -32600, message: 'a batch must hold at least one message' })],
    ['event stream only', postHead(port, list, [session]).map((l) => (l.startsWith('Accept:') ? 'Accept: text/event-stream' : l)), list, 200,
      (a) => assert.match(a.body, /^event: message\ndata: \[\{"jsonrpc":"2.0","id":1,"result":\{"tools":\[/)],
    ['no session', postHead(port, list), list, 400],
    ['unknown session', postHead(port, list, ['Mcp-Session-Id: 0123456789abcdef0123456789abcdef']), list, 404],
  ];
  for (const [name, head, body, status, check] of cases) {
    const answer = await exchange(port, head, body);
    assert.equal(answer.status, status, `${name}: ${answer.raw.slice(0, 300)}`);
    if (check) check(answer);
  }
});

test('sessions at later versions keep refusing batches', async () => {
  for (const version of ['2025-06-18', '2025-11-25']) {
    const { transport, received } = await transportSession(version);
    transport.setProtocolVersion(version);
    await assert.rejects(
      transport.send([{ jsonrpc: '2.0', id: 1, method: 'ping' }]),
      (error) => {
        assert.equal(error.code, 400, String(error));
        assert.match(error.message, /"code":-32600,"message":"a message must be a JSON object"/);
        return true;
      },
    );
    assert.deepEqual(received, []);
    await transport.close();
  }
});
