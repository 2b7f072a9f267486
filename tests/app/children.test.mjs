// However the app ends, no child it started is left behind: a `git clone` that hangs on its
// remote, with the remote helper it started, and an agent adapter with its own child end on each
// way out, its own and a crash or SIGKILL alike. Its own exit gives them SIGTERM first, so that
// `git` leaves a vault it was writing usable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { Headless, makeTestHome, SOURCE_DIR } from '../support/headless.mjs';
import { silentServer } from '../support/silent_server.mjs';

// pid -> { ppid, state, name, group } of every process there is.
function processes() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const [state, ppid, group] = stat.slice(close + 2).split(' ');
      table.set(Number(entry), {
        ppid: Number(ppid), state, name: stat.slice(stat.indexOf('(') + 1, close), group: Number(group),
      });
    } catch {
      // Gone meanwhile.
    }
  }
  return table;
}

function descendants(root) {
  const table = processes();
  const found = [];
  const walk = (parent) => {
    for (const [pid, info] of table) {
      if (info.ppid === parent) {
        found.push(pid);
        walk(pid);
      }
    }
  };
  walk(root);
  return found.map((pid) => ({ pid, name: table.get(pid).name }));
}

function running(pid) {
  const info = processes().get(pid);
  return info !== undefined && info.state !== 'Z';
}

const ways = [
  ['the tray\'s quit item', (app) => app.send({ tray: 'quit' }), 0],
  ['an exit line with code 0', (app) => app.send({ exit: 0 }), 0],
  ['SIGTERM', (app) => app.child.kill('SIGTERM'), 143],
  ['SIGINT', (app) => app.child.kill('SIGINT'), 130],
  ['SIGHUP', (app) => app.child.kill('SIGHUP'), 129],
];

for (const [way, end, code] of ways) {
  test(`ending through ${way} kills a hanging clone and its remote helper`, async (t) => {
    const home = makeTestHome('quevra-children-');
    const { server, env } = await hangingRemote(t, home);
    const app = Headless.start({ home, env });
    t.after(() => app.kill());
    await app.waitFor((l) => l.tray);
    const connected = new Promise((resolve) => server.once('connection', resolve));
    app.send({ id: 1, cmd: 'clone_vault', args: { url: 'https://git.example.test/notes.git', name: 'notes' } });
    await connected;
    const children = descendants(app.child.pid);
    assert.ok(children.some((c) => c.name.startsWith('git-remote-')), JSON.stringify(children));

    end(app);
    assert.deepEqual(await app.exited, { code, signal: null });
    for (let i = 0; i < 100 && children.some((c) => running(c.pid)); i++) await sleep(20);
    assert.deepEqual(children.filter((c) => running(c.pid)), []);
  });
}

// A loopback remote that accepts connections and never answers, and a git configuration that
// sends https://git.example.test/ to it.
async function hangingRemote(t, home) {
  const server = await silentServer(t);
  const config = join(home.root, 'gitconfig');
  writeFileSync(config, `[url "http://127.0.0.1:${server.address().port}/"]\n\tinsteadOf = https://git.example.test/\n`);
  return { server, env: { GIT_CONFIG_GLOBAL: config, GIT_CONFIG_NOSYSTEM: '1' } };
}

// The programs an agent session finds: `node`, `npx` that starts the scripted ACP agent, a
// `claude` tool, and a login shell that answers `command -v NAME` from PATH alone.
function installAgentPrograms(home) {
  const bin = join(home.root, 'bin');
  mkdirSync(bin);
  symlinkSync(process.execPath, join(bin, 'node'));
  const agent = pathToFileURL(join(SOURCE_DIR, 'tests', 'acp', 'test_agent.mjs')).href;
  writeFileSync(join(bin, 'npx'), `#!${process.execPath}\nimport(${JSON.stringify(agent)});\n`, { mode: 0o755 });
  writeFileSync(join(bin, 'claude'), '#!/bin/sh\necho "2.1.348 (Claude Code)"\n', { mode: 0o755 });
  const shell = join(home.root, 'login-shell');
  writeFileSync(shell, '#!/bin/sh\nexec /bin/sh -c "$3"\n', { mode: 0o755 });
  return { PATH: `${bin}:/usr/bin:/bin`, SHELL: shell };
}

const settled = (pids) => pids.filter((c) => running(c.pid));

async function untilEnded(children, patience = 8000) {
  for (const deadline = Date.now() + patience; settled(children).length > 0 && Date.now() < deadline;) await sleep(50);
  return settled(children);
}

for (const signal of ['SIGKILL', 'SIGSEGV', 'SIGQUIT', 'SIGABRT']) {
  test(`a ${signal} of the app ends a hanging clone, an agent adapter that ignores SIGTERM, and what they started`, async (t) => {
    const home = makeTestHome('quevra-children-');
    const remote = await hangingRemote(t, home);
    mkdirSync(join(home.data, 'com.quevra.desktop', 'vaults', 'notes', '.git'), { recursive: true });
    const app = Headless.start({
      home,
      env: {
        ...remote.env,
        ...installAgentPrograms(home),
        TEST_AGENT: JSON.stringify({ spawnChild: true, stubborn: true }),
        TEST_AGENT_LOG: join(home.root, 'agent.log'),
        IS_SANDBOX: '1',
      },
    });
    t.after(() => app.kill());
    await app.waitFor((l) => l.tray);

    const connected = new Promise((resolve) => remote.server.once('connection', resolve));
    app.send({ id: 'clone', cmd: 'clone_vault', args: { url: 'https://git.example.test/notes.git', name: 'cloned' } });
    await connected;
    const started = await app.call('start_agent_chat', {
      runId: 'run-1', vaultName: 'notes', extraVaultNames: [], agent: 'claude', modelId: null, gitToken: null,
      mcpEndpoint: 'https://example.quevra.app/functions/v1/mcp', mcpToken: 'quevra_pat_0123456789',
      onEvent: { __channel: 'events' },
    });
    assert.equal(started.ok, null, JSON.stringify(started));
    await app.waitFor(() => app.channelMessages('events').some((m) => m.kind === 'config_options'));
    // The adapter logs its own pid and its child's.
    const agentPids = () => readFileSync(join(home.root, 'agent.log'), 'utf8').trim().split('\n')
      .map((line) => JSON.parse(line)).flatMap((e) => (e.event === 'start' ? [e.pid] : e.event === 'child' ? [e.childPid] : []));
    for (let i = 0; i < 200 && agentPids().length < 2; i++) await sleep(20);

    const children = descendants(app.child.pid);
    assert.ok(children.some((c) => c.name.startsWith('git-remote-')), JSON.stringify(children));
    for (const pid of agentPids()) assert.ok(children.some((c) => c.pid === pid), `${pid} in ${JSON.stringify(children)}`);
    assert.equal(agentPids().length, 2);

    app.child.kill(signal);
    assert.deepEqual(await app.exited, { code: null, signal });
    assert.deepEqual(await untilEnded(children), []);
  });
}

// On a kernel before 6.9 a group can be signalled only by its number, which the system hands out
// again once the group is gone: a stranger's group on the number of the app's finished `claude`
// outlives the app and its keeper, while what the app still runs ends with them.
for (const [way, end, status] of [
  ['an exit line with code 0', (app) => app.send({ exit: 0 }), { code: 0, signal: null }],
  ['SIGKILL', (app) => app.child.kill('SIGKILL'), { code: null, signal: 'SIGKILL' }],
]) {
  test(`without group signals through a pidfd, ending through ${way} spares a group on the number of a finished child`, async (t) => {
    const home = makeTestHome('quevra-children-');
    const remote = await hangingRemote(t, home);
    const env = installAgentPrograms(home);
    const log = join(home.root, 'claude.log');
    writeFileSync(join(home.root, 'bin', 'claude'), `#!/bin/sh\necho $$ >> ${log}\necho "2.1.348 (Claude Code)"\n`,
      { mode: 0o755 });
    const app = Headless.start({
      home, env: { ...remote.env, ...env }, through: [process.env.QUEVRA_BEFORE_GROUP_PIDFD_SIGNAL],
    });
    t.after(() => app.kill());
    await app.waitFor((l) => l.tray);
    const connected = new Promise((resolve) => remote.server.once('connection', resolve));
    app.send({ id: 'clone', cmd: 'clone_vault', args: { url: 'https://git.example.test/notes.git', name: 'notes' } });
    await connected;
    const detected = await app.call('detect_claude_cli');
    assert.ok(!('err' in detected), JSON.stringify(detected));

    const finished = Number(readFileSync(log, 'utf8').trim().split('\n').at(-1));
    execFileSync(process.env.QUEVRA_SESSION_AT_PID, [String(finished), 'sleep', '30']);
    t.after(() => processes().get(finished)?.name === 'sleep' && process.kill(finished, 'SIGKILL'));
    assert.deepEqual(processes().get(finished)?.group, finished);
    const children = descendants(app.child.pid);
    assert.ok(children.some((c) => c.name === 'quevra-child-ke'), JSON.stringify(children));
    assert.ok(children.some((c) => c.name.startsWith('git-remote-')), JSON.stringify(children));

    end(app);
    assert.deepEqual(await app.exited, status);
    assert.deepEqual(await untilEnded(children), []);
    assert.ok(running(finished), 'the stranger on the finished child\'s number still runs');
  });
}

test('restarts in place leave no keeper of a run before behind', async (t) => {
  const app = Headless.start({ home: makeTestHome('quevra-children-') });
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  for (const id of ['restart-1', 'restart-2']) {
    const from = app.lines.length;
    app.send({ id, cmd: 'plugin:process|restart', args: {} });
    const recorded = await app.waitFor((l) => l.restart, { from });
    await app.waitFor((l) => l.tray, { from: app.lines.indexOf(recorded) });
  }
  const keepers = () => [...processes()].filter(([, p]) => p.ppid === app.child.pid && p.name === 'quevra-child-ke');
  for (let i = 0; i < 100 && keepers().filter(([, p]) => p.state !== 'Z').length !== 1; i++) await sleep(20);
  assert.deepEqual(keepers().map(([, p]) => p.state === 'Z' ? 'ended, unreaped' : 'running'), ['running']);
});

// A vault of many notes, so that `git add` holds .git/index.lock long enough to be interrupted.
function largeVault(home, name, count) {
  const folder = join(home.data, 'com.quevra.desktop', 'vaults', name);
  mkdirSync(join(folder, 'docs'), { recursive: true });
  execFileSync('git', ['init', '-q', '-b', 'main', folder]);
  execFileSync('git', ['-C', folder, 'config', 'user.name', 'Test']);
  execFileSync('git', ['-C', folder, 'config', 'user.email', 'test@example.test']);
  for (let i = 0; i < count; i++) writeFileSync(join(folder, 'docs', `note-${i}.md`), `# Note ${i}\n\nBody of note ${i}.\n`);
  return folder;
}

test('SIGTERM in the middle of a sync leaves no index.lock, and the vault takes the next sync', async (t) => {
  const home = makeTestHome('quevra-children-');
  const folder = largeVault(home, 'big', 30000);
  const app = Headless.start({ home });
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);

  const lock = join(folder, '.git', 'index.lock');
  app.send({ id: 'sync', cmd: 'sync_vault', args: { vaultName: 'big', message: 'edits' } });
  let held = false;
  for (const deadline = Date.now() + 60000; !(held = existsSync(lock)) && Date.now() < deadline;) await sleep(1);
  // At once: `git add` holds the lock while it hashes the notes.
  app.child.kill('SIGTERM');
  assert.ok(held, 'git held the index lock when the signal came');
  assert.deepEqual(await app.exited, { code: 143, signal: null });
  assert.equal(existsSync(lock), false, 'the index lock is gone');

  const again = Headless.start({ home });
  await again.waitFor((l) => l.tray);
  const synced = await again.call('sync_vault', { vaultName: 'big', message: 'edits' }, {});
  assert.ok(!('err' in synced), JSON.stringify(synced));
  assert.equal(execFileSync('git', ['-C', folder, 'status', '--porcelain'], { encoding: 'utf8' }), '');
});

test('the exit gives a child that ignores SIGTERM a short grace, then kills it', async (t) => {
  const home = makeTestHome('quevra-children-');
  const env = installAgentPrograms(home);
  const log = join(home.root, 'claude.log');
  // A `claude` whose --version never ends: it notes SIGTERM and goes on until killed.
  writeFileSync(join(home.root, 'bin', 'claude'),
    `#!/bin/sh\ntrap 'echo term >> ${log}' TERM\necho "started $$" >> ${log}\nwhile :; do sleep 0.1; done\n`,
    { mode: 0o755 });
  const app = Headless.start({ home, env });
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);

  app.send({ id: 'detect', cmd: 'detect_claude_cli', args: {} });
  const started = () => (existsSync(log) ? /started (\d+)/.exec(readFileSync(log, 'utf8')) : null);
  for (let i = 0; i < 500 && !started(); i++) await sleep(20);
  const pid = Number(started()[1]);
  assert.ok(running(pid));

  const before = Date.now();
  app.send({ exit: 0 });
  assert.deepEqual(await app.exited, { code: 0, signal: null });
  const took = Date.now() - before;
  assert.ok(took < 5000, `the exit took ${took} ms`);
  assert.match(readFileSync(log, 'utf8'), /^term$/m, 'SIGTERM came first');
  assert.deepEqual(await untilEnded([{ pid }], 2000), []);
});
