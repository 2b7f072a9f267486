// The deep-link hand-over benchmark, run by hand: a headless app runs; each round launches the
// windowed program with a quevra: link and no display, and measures from the spawn to the
// "deep-link://new-url" line of the running app, and to the launch's exit. Prints the median and
// the 95th percentile of both.
//
//   QUEVRA_BIN=build/release/src/app/quevra-desktop node bench/app/hand_over.mjs [rounds]
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { Headless, makeTestHome } from '../../tests/support/headless.mjs';

const ROUNDS = Number(process.argv[2] ?? 50);
const home = makeTestHome('quevra-bench-');
const app = Headless.start({ home: { ...home, remove() {} } });
await app.waitFor((l) => l.tray);

const env = { ...process.env, ...home.env };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const delivered = [];
const exited = [];
for (let i = 0; i < ROUNDS; i += 1) {
  const link = `quevra://open/document/00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
  const from = app.lines.length;
  const start = performance.now();
  const launch = spawn(process.env.QUEVRA_BIN, [link], { env, stdio: 'ignore' });
  const exit = new Promise((resolve) => launch.on('exit', () => resolve(performance.now())));
  await app.waitFor((l) => l.event === 'deep-link://new-url' && l.payload[0] === link, { from });
  delivered.push(performance.now() - start);
  exited.push((await exit) - start);
}

const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.floor(q * (values.length - 1))];
const show = (name, values) =>
  console.log(`${name}: median ${quantile(values, 0.5).toFixed(1)} ms, p95 ${quantile(values, 0.95).toFixed(1)} ms`);
console.log(`${ROUNDS} launches with a link, no display`);
show('link in the running app', delivered);
show('launch ended', exited);
await app.kill();
home.remove();
