// One primary instance per data folder: whoever holds the instance lock; every further launch
// hands over and ends with 0, also when it has no display, and a restart in place claims the lock
// again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync, realpathSync, renameSync, rmSync, unlinkSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { BIN, Headless, makeTestHome } from '../support/headless.mjs';

// The data folder deleted as a user would, while the primary may still be writing into it: moved
// out of its place at once, then removed, so that no entry it makes meanwhile can stop the removal.
function deleteUnderThePrimary(folder) {
  const gone = `${folder}.deleted`;
  renameSync(folder, gone);
  rmSync(gone, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
}

const shared = (home) => ({ ...home, remove() {} });
const link = 'quevra://open/document/0d6b1f8e-3c2a-4f57-9e41-7a5c2b8d9f03';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const folderOf = (home) => join(home.data, 'com.quevra.desktop');
// A primary in a home of its own, ended after the test.
async function startPrimary(t) {
  const home = makeTestHome();
  const primary = Headless.start({ home });
  t.after(() => primary.kill());
  await primary.waitFor((l) => l.tray);
  return { home, primary };
}
// The links the running app has emitted since line `from`, after a call made now has come back.
async function linksSince(app, from) {
  await app.call('plugin:app|version');
  return app.lines.slice(from).filter((l) => l.event === 'deep-link://new-url').map((l) => l.payload);
}
const isPrimary = (app) => app.lines.some((l) => l.window === 'main' && l.op === 'create');

// The descriptors of a process above its standard streams, as their link targets.
function openFiles(pid) {
  return readdirSync(`/proc/${pid}/fd`).filter((fd) => Number(fd) > 2).flatMap((fd) => {
    try {
      return [readlinkSync(`/proc/${pid}/fd/${fd}`)];
    } catch {
      return [];  // closed while listed
    }
  });
}

// A launch of the windowed program in an environment without any display.
function launchWithoutDisplay(home, args) {
  const env = { ...process.env, ...home.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(BIN, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  return new Promise((resolve) => child.on('exit', (code) => resolve({ code, stderr })));
}

test('of many launches at once exactly one becomes the primary; every other hands over and exits 0', async (t) => {
  const home = makeTestHome();
  const apps = Array.from({ length: 16 }, () => Headless.start({ home: shared(home) }));
  t.after(async () => {
    await Promise.all(apps.map((app) => app.kill()));
    home.remove();
  });
  const ended = [];
  for (const app of apps) app.exited.then((status) => ended.push([app, status]));
  await new Promise((resolve) => {
    const check = () => (ended.length === apps.length - 1 ? resolve() : setTimeout(check, 50));
    check();
  });
  const running = apps.filter((app) => !ended.some(([a]) => a === app));
  assert.equal(running.length, 1);
  await running[0].waitFor((l) => l.tray);
  for (const [app, status] of ended) {
    assert.deepEqual(status, { code: 0, signal: null }, app.stderr);
    assert.equal(app.lines.length, 0, 'a launch that hands over builds nothing');
  }
  assert.deepEqual(apps.filter(isPrimary), running);
});

test('the lock decides the primary, not the socket: with its socket file gone, a launch fails rather than becoming a second one', async (t) => {
  const home = makeTestHome();
  const primary = Headless.start({ home });
  t.after(() => primary.kill());
  await primary.waitFor((l) => l.tray);
  const folder = join(home.data, 'com.quevra.desktop');
  unlinkSync(join(folder, 'instance.sock'));
  const further = Headless.start({ home: shared(home) });
  t.after(() => further.kill());
  const status = await Promise.race([further.exited, further.waitFor((l) => l.tray).then(() => 'a second primary')]);
  assert.deepEqual(status, { code: 1, signal: null });
  assert.equal(further.lines.length, 0);
  assert.match(further.stderr, new RegExp(`another instance holds ${join(folder, 'instance.lock')} but does not answer at ${join(folder, 'instance.sock')}`));
});

test('a launch without a display hands over to the running instance before it needs one', async (t) => {
  const home = makeTestHome();
  const primary = Headless.start({ home });
  t.after(() => primary.kill());
  await primary.waitFor((l) => l.tray);
  const from = primary.lines.length;
  const { code, stderr } = await launchWithoutDisplay(home, []);
  assert.equal(code, 0, stderr);
  await primary.waitFor((l) => l.window === 'main' && l.op === 'show', { from });
});

test('a restart replaces the process in place with the installed program, which is the one primary again', async (t) => {
  const home = makeTestHome();
  const link = 'quevra://open/document/5a0c7a52-8f0e-4a4e-9d55-3f1f0c2b9e11';
  const app = Headless.start({ home, args: ['--extra', link] });
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  const { pid } = app.child;
  const before = openFiles(pid);
  app.send({ id: 'restart', cmd: 'plugin:process|restart', args: {} });
  const recorded = await app.waitFor((l) => l.restart);
  assert.deepEqual(recorded.restart, { program: realpathSync(BIN), args: ['--headless', '--extra'] });
  const from = app.lines.indexOf(recorded);
  await app.waitFor((l) => l.tray, { from });
  assert.equal(app.child.exitCode, null);
  assert.ok(app.lines.slice(from).some((l) => l.window === 'main' && l.op === 'create'));
  // Nothing of the first run is left open in the second but what it opened itself.
  const after = openFiles(pid);
  const carried = after.filter((f) => f.startsWith('socket:') && before.includes(f));
  assert.deepEqual(carried, []);
  // The restarted program has had its link: it answers none; a further launch hands over to it.
  assert.deepEqual(await app.call('plugin:deep-link|get_current'), { id: 1, ok: null });
  const further = Headless.start({ home: shared(home) });
  assert.deepEqual(await further.exited, { code: 0, signal: null });
  assert.equal(further.lines.length, 0);
  await app.waitFor((l) => l.window === 'main' && l.op === 'show', { from });
});

test('senders that trickle or stay silent do not hold up a launch: its link is delivered and it exits 0', async (t) => {
  const { home, primary } = await startPrimary(t);
  const socketPath = join(folderOf(home), 'instance.sock');
  const held = Array.from({ length: 16 }, () => connect(socketPath).on('error', () => {}));
  const trickle = setInterval(() => held[0].write('x'), 4000);
  t.after(() => { clearInterval(trickle); held.forEach((s) => s.destroy()); });
  await sleep(500);
  const from = primary.lines.length;
  const ended = await Promise.race([launchWithoutDisplay(home, ['--headless', link]), sleep(20000).then(() => 'waiting')]);
  assert.equal(ended.code, 0, JSON.stringify(ended));
  assert.deepEqual(await linksSince(primary, from), [[link]]);
});

test('with the data folder deleted under the primary, a launch hands its link to it instead of becoming a second one', async (t) => {
  const { home, primary } = await startPrimary(t);
  deleteUnderThePrimary(folderOf(home));
  const from = primary.lines.length;
  for (let i = 0; i < 2; ++i) {
    const further = Headless.start({ home: shared(home), args: [link] });
    t.after(() => further.kill());
    const status = await Promise.race([further.exited, further.waitFor((l) => l.tray).then(() => 'a second primary')]);
    assert.deepEqual(status, { code: 0, signal: null }, further.stderr);
  }
  assert.deepEqual(await linksSince(primary, from), [[link], [link]]);
});

test('a launch the primary does not take in time says its link was not delivered, and it never is', async (t) => {
  const { home, primary } = await startPrimary(t);
  const from = primary.lines.length;
  process.kill(primary.child.pid, 'SIGSTOP');
  const resume = () => primary.child.exitCode === null && primary.child.kill('SIGCONT');
  t.after(resume);
  const { code, stderr } = await launchWithoutDisplay(home, ['--headless', link]);
  resume();
  assert.equal(code, 1);
  assert.match(stderr, /did not take the launch within 60 s: it was not delivered/);
  await sleep(1000);
  assert.deepEqual(await linksSince(primary, from), []);
});

// The abstract socket names a process listens at.
function abstractNames(pid) {
  const inodes = new Set(openFiles(pid).map((f) => /^socket:\[(\d+)\]$/.exec(f)?.[1]).filter(Boolean));
  return readFileSync('/proc/net/unix', 'utf8').split('\n').slice(1).map((line) => line.trim().split(/\s+/))
    .filter((fields) => inodes.has(fields[6]) && fields[7]?.startsWith('@')).map((fields) => fields[7].slice(1));
}

// Another user listening at `name`: resolves once it listens; `out` has a line for what each
// connection sent ("received" and its bytes in hex).
function squatter(name) {
  const script = `
import os, socket, sys
os.setgid(65534); os.setuid(65534)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\\0" + sys.argv[1]); s.listen(16)
print("listening", flush=True)
while True:
    c, _ = s.accept(); c.settimeout(2)
    try: data = c.recv(65536)
    except OSError: data = b""
    print("received " + data.hex(), flush=True); c.close()
`;
  const child = spawn('/usr/bin/python3', ['-c', script, name], { stdio: ['ignore', 'pipe', 'inherit'] });
  const squat = { child, out: '' };
  squat.listening = new Promise((resolve) => child.stdout.on('data', (c) => { squat.out += c; if (squat.out.includes('listening')) resolve(); }));
  return squat;
}

test('a launch never hands its link to another user listening at the primary\'s abstract name', { skip: process.getuid() !== 0 && 'needs root to play another user' }, async (t) => {
  const home = makeTestHome();
  t.after(() => home.remove());
  const first = Headless.start({ home: shared(home) });
  await first.waitFor((l) => l.tray);
  const [name] = abstractNames(first.child.pid);
  assert.match(name ?? '', /^quevra-desktop-instance-/);
  await first.kill();
  // The data folder's abstract name taken by another user before the next primary starts.
  const other = squatter(name);
  t.after(() => other.child.kill());
  await other.listening;
  const primary = Headless.start({ home: shared(home) });
  t.after(() => primary.kill());
  await primary.waitFor((l) => l.tray);
  assert.match(primary.stderr, /single instance: cannot listen at @quevra-desktop-instance-/);
  deleteUnderThePrimary(folderOf(home));
  const further = Headless.start({ home: shared(home), args: [link] });
  t.after(() => further.kill());
  await further.waitFor((l) => l.tray);
  await sleep(300);
  assert.match(other.out, /^received $/m, 'the launch tried the name');
  assert.doesNotMatch(other.out, /^received [0-9a-f]/m, 'the launch sent nothing to another user');
});
