// However the app ends, no child it started is left behind: a `git clone` that hangs on its
// remote, with the remote helper it started, is killed whole on each way out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Headless, makeTestHome } from '../support/headless.mjs';

// pid -> { ppid, state, name } of every process there is.
function processes() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const [state, ppid] = stat.slice(close + 2).split(' ');
      table.set(Number(entry), { ppid: Number(ppid), state, name: stat.slice(stat.indexOf('(') + 1, close) });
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
    const sockets = [];
    const server = createServer((socket) => sockets.push(socket));
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const home = makeTestHome('quevra-children-');
    const config = join(home.root, 'gitconfig');
    writeFileSync(config, `[url "http://127.0.0.1:${server.address().port}/"]\n\tinsteadOf = https://git.example.test/\n`);
    const app = Headless.start({ home, env: { GIT_CONFIG_GLOBAL: config, GIT_CONFIG_NOSYSTEM: '1' } });
    t.after(async () => {
      for (const socket of sockets) socket.destroy();
      server.close();
      await app.kill();
    });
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
