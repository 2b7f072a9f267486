// A real PulseAudio server for a test, started as a child of the test with the test's own HOME
// and XDG_RUNTIME_DIR and ended by its pid: a float stereo output "spk" (the default sink) and a
// microphone "vmic" (the default source) fed by the null sink "micfeed".
import { spawn, spawnSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { stopChild } from './stop.mjs';

export function pulseEnv(home) {
  const env = { ...process.env, HOME: home.home, XDG_RUNTIME_DIR: home.runtime };
  delete env.PULSE_SERVER;
  return env;
}

function pactl(env, ...args) {
  return spawnSync('pactl', args, { env, stdio: 'ignore' }).status;
}

// Starts a child that lives until `stop` (or the end of the test).
export function spawnClient(home, command, args) {
  const child = spawn(command, args, { env: pulseEnv(home), stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    child,
    async stop() {
      await stopChild(child, exited, { what: command });
    },
    exited,
  };
}

export async function startPulse(home) {
  const env = pulseEnv(home);
  // As root (CI) the server only warns; it never touches anyone else's socket, since HOME and
  // XDG_RUNTIME_DIR are the test's.
  const server = spawnClient(home, 'pulseaudio', [
    '--daemonize=no', '-n', '--exit-idle-time=-1', '--disallow-exit', '--disable-shm=yes',
    '-L', 'module-native-protocol-unix',
    '-L', 'module-null-sink sink_name=spk format=float32le rate=48000 channels=2',
    '-L', 'module-null-sink sink_name=micfeed rate=48000 channels=1',
    '-L', 'module-remap-source master=micfeed.monitor source_name=vmic',
  ]);
  const deadline = Date.now() + 10000;
  while (pactl(env, 'info') !== 0) {
    if (Date.now() > deadline) {
      await server.stop();
      throw new Error('pulseaudio did not start');
    }
    await sleep(50);
  }
  pactl(env, 'set-default-sink', 'spk');
  pactl(env, 'set-default-source', 'vmic');
  // An idle null sink is slow to deliver its first data: keep a silent stream playing.
  const keepAlive = spawnClient(home, 'pacat', [
    '--playback', '--device=spk', '--raw', '--format=float32le', '--rate=48000', '--channels=2',
    '--latency-msec=20', '--client-name=keep-alive', '/dev/zero',
  ]);
  return {
    async stop() {
      await keepAlive.stop();
      await server.stop();
    },
  };
}

// Polls `condition` (possibly async) until it holds; fails after `timeout` ms.
export async function eventually(condition, { timeout = 15000, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}
