// The MCP flood benchmark, run by hand: how correct requests fare at our local server (inside the
// real app, headless) while connections that never send a request hold every slot. 700 idle
// connections are opened, then a steady flood of 300 new idle connections a second runs for
// 20 s; meanwhile one correct initialize is posted every 300 ms, each tried once on a fresh
// connection. Prints how many were answered 200 on that one try and their p50, p99 and longest
// time to the answer, and last one line against the goal: every one served on its first try,
// within a second.
//
//   cmake --build --preset release --target bench_mcp_flood
// or QUEVRA_BIN=build/release/src/app/quevra-desktop QUEVRA_SOURCE_DIR=$PWD node bench/mcp/flood.mjs
// (BENCH_SECONDS shortens the flood.)
import { connect } from 'node:net';
import { exchange, postHead, initializeBody } from '../../tests/mcp/raw_http.mjs';
import { startRegistered } from '../../tests/local_mcp/local_app.mjs';

const DURATION = Number(process.env.BENCH_SECONDS ?? 20) * 1000;
const HELD = 700;
const PER_SECOND = 300;
const EVERY = 300;
const GOAL_MS = 1000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function idle(port, open) {
  const socket = connect(port, '127.0.0.1');
  open.add(socket);
  socket.on('error', () => {});
  socket.once('close', () => open.delete(socket));
}

async function tryOnce(reg) {
  const body = initializeBody();
  const started = performance.now();
  const answer = exchange(reg.port, postHead(reg.port, body, [`Authorization: ${reg.authorization}`]), body);
  const status = await Promise.race([answer.then((a) => a.status), sleep(10000).then(() => 'timeout')]);
  return { status, ms: performance.now() - started };
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];

const { app, reg } = await startRegistered({ timeout: 60000 });
const open = new Set();
try {
  for (let i = 0; i < HELD; ++i) idle(reg.port, open);
  await sleep(500);
  const flood = setInterval(() => {
    for (let i = 0; i < PER_SECOND / 20; ++i) idle(reg.port, open);
  }, 50);
  const tries = [];
  const end = Date.now() + DURATION;
  while (Date.now() < end) {
    tries.push(tryOnce(reg));
    await sleep(EVERY);
  }
  const results = await Promise.all(tries);
  clearInterval(flood);
  const served = results.filter((r) => r.status === 200);
  const times = served.map((r) => r.ms).sort((a, b) => a - b);
  const longest = times.length ? times[times.length - 1] : Infinity;
  console.log(`${HELD} idle connections, then ${PER_SECOND} new ones a second for ${DURATION / 1000} s`);
  console.log(`correct requests served on their first try: ${served.length} of ${results.length}`);
  if (times.length) {
    console.log(`time to the answer: p50 ${percentile(times, 50).toFixed(1)} ms, p99 ${percentile(times, 99).toFixed(1)} ms, longest ${longest.toFixed(1)} ms`);
  }
  const holds = served.length === results.length && longest <= GOAL_MS;
  console.log(`flood: ${served.length}/${results.length} served first try, longest ${longest.toFixed(0)} ms (goal: all, within ${GOAL_MS} ms): ${holds ? 'met' : 'NOT met'}`);
  if (!holds) process.exitCode = 1;
} finally {
  for (const socket of open) socket.destroy();
  await app.kill();
}
