// The MCP benchmark, run by hand: our local server (inside the real app, headless) against the
// official TypeScript SDK server, both serving read_local_doc of a 4 KiB Markdown file, under the
// same `wrk` load: 64 keep-alive connections, 4 threads, one initialized session, unique ids, a
// short warm-up, then 15 s. Both answer each call as one application/json body (the SDK with its
// enableJsonResponse); throughput counts only answers that are the expected tool result, in that
// framing. Prints throughput, p50/p99 latency and peak memory of both, their ratios, our memory
// before and after 1,000 sessions opened and ended with DELETE, and last one line with the
// throughput ratio and whether the goal holds: at least the reference's throughput, and every
// answer the expected result.
//
//   cmake --build --preset release --target bench_mcp
// or QUEVRA_BIN=build/release/src/app/quevra-desktop QUEVRA_SOURCE_DIR=$PWD node bench/mcp/run.mjs
// (BENCH_SECONDS shortens the measured run.)
import { execFile, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { startApp, registerWhenReady, readRegistration, makeVault } from '../../tests/local_mcp/local_app.mjs';

const run = promisify(execFile);
const DURATION = Number(process.env.BENCH_SECONDS ?? 15);
const WARM_UP = 3;
const SESSIONS = 1000;
const DOCUMENT = `# Bench\n\n${'lorem ipsum '.repeat(400)}`.slice(0, 4096);
// A stretch of the document's text as it stands, unescaped, in a JSON answer.
const EXPECT = 'lorem ipsum lorem ipsum lorem ipsum';
const GOAL = 1;

const mib = (kib) => (kib / 1024).toFixed(1);

// VmRSS and VmHWM (peak) of a process, in KiB.
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]);
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

async function post(url, authorization, body, sessionId) {
  const headers = {
    'Content-Type': 'application/json',
    Accept: 'application/json, text/event-stream',
    Authorization: authorization,
    'MCP-Protocol-Version': '2025-11-25',
  };
  if (sessionId) headers['Mcp-Session-Id'] = sessionId;
  const response = await fetch(url, { method: 'POST', headers, body: JSON.stringify(body) });
  await response.text();
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  return response.headers.get('mcp-session-id');
}

async function openSession(url, authorization) {
  const id = await post(url, authorization, {
    jsonrpc: '2.0',
    id: 0,
    method: 'initialize',
    params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'bench', version: '1' } },
  });
  await post(url, authorization, { jsonrpc: '2.0', method: 'notifications/initialized' }, id);
  return id;
}

async function endSession(url, authorization, id) {
  const response = await fetch(url, { method: 'DELETE', headers: { Authorization: authorization, 'Mcp-Session-Id': id } });
  await response.text();
}

async function wrk(url, authorization, session, seconds) {
  const script = new URL('./tools_call.lua', import.meta.url).pathname;
  const { stdout } = await run(
    'wrk',
    ['-t4', '-c64', `-d${seconds}s`, '--timeout', '5s', '-s', script, url],
    {
      env: { ...process.env, BENCH_AUTH: authorization, BENCH_SESSION: session, BENCH_EXPECT: EXPECT },
      maxBuffer: 1 << 20,
    },
  );
  return JSON.parse(stdout.trim().split('\n').at(-1));
}

async function measure(name, url, authorization, pid) {
  const session = await openSession(url, authorization);
  await wrk(url, authorization, session, WARM_UP);
  const start = memory(pid);
  const result = await wrk(url, authorization, session, DURATION);
  const after = memory(pid);
  const rps = result.expected / (result.duration_us / 1e6);
  console.log(
    `${name.padEnd(10)} ${rps.toFixed(0).padStart(8)} expected answers/s  p50 ${(result.p50_us / 1000).toFixed(2)} ms  ` +
      `p99 ${(result.p99_us / 1000).toFixed(2)} ms  peak ${mib(after.peak)} MiB  ` +
      `(rss ${mib(start.rss)} -> ${mib(after.rss)} MiB; ${result.requests} answers: ${result.expected} expected, ` +
      `${result.unexpected} not (${result.wrong_framing} not application/json); non-2xx ${result.non2xx}, ` +
      `socket errors ${result.socket_errors})`,
  );
  return { rps, ...result, peak: after.peak };
}

async function churnSessions(url, authorization, pid) {
  const before = memory(pid).rss;
  for (let i = 0; i < SESSIONS; ++i) await endSession(url, authorization, await openSession(url, authorization));
  const after = memory(pid).rss;
  console.log(`           ${SESSIONS} sessions opened and deleted: rss ${mib(before)} -> ${mib(after)} MiB`);
}

async function startReference(document, token) {
  const child = spawn(process.execPath, [new URL('./reference_server.mjs', import.meta.url).pathname], {
    env: { ...process.env, BENCH_DOC: document, BENCH_TOKEN: token },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve));
  return { child, url: `http://127.0.0.1:${JSON.parse(line).port}/mcp` };
}

const app = startApp();
try {
  const folder = makeVault(app.home, 'bench', { 'docs/bench.md': DOCUMENT });
  const registered = await registerWhenReady(app);
  if (!('ok' in registered)) throw new Error(`register_local_mcp: ${JSON.stringify(registered)}`);
  const ours = readRegistration(app.home);
  const token = randomBytes(32).toString('hex');
  const reference = await startReference(join(folder, 'docs/bench.md'), token);
  try {
    console.log(`wrk: 64 connections, 4 threads, ${WARM_UP} s warm-up, ${DURATION} s`);
    const mine = await measure('ours', ours.url, ours.authorization, app.child.pid);
    await churnSessions(ours.url, ours.authorization, app.child.pid);
    const theirs = await measure('reference', reference.url, `Bearer ${token}`, reference.child.pid);
    const ratio = mine.rps / theirs.rps;
    const allExpected = mine.unexpected === 0 && theirs.unexpected === 0 && mine.expected > 0 && theirs.expected > 0;
    console.log(
      `ratios: throughput ${ratio.toFixed(1)}x, p99 ${(theirs.p99_us / mine.p99_us).toFixed(1)}x lower, ` +
        `peak memory ${(theirs.peak / mine.peak).toFixed(1)}x lower`,
    );
    const met = ratio >= GOAL && allExpected;
    console.log(
      `mcp: ${ratio.toFixed(2)}x the SDK reference's throughput of expected tool results, both application/json ` +
        `(goal >= ${GOAL}x with every answer expected: ${met ? 'met' : 'NOT met'})`,
    );
  } finally {
    reference.child.kill();
  }
} finally {
  await app.kill();
}
