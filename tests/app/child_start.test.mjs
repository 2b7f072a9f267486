// The app's children start the same whatever the app was started with: a search path with
// relative folders, a limit on open files that the app raised and uses, a terminal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Headless, makeTestHome, SOURCE_DIR } from '../support/headless.mjs';
import { unknownHostServer } from '../support/unknown_host_server.mjs';

const START_UNDER = join(SOURCE_DIR, 'tests', 'support', 'start_under.py');

// A home with git's own settings and one vault, "notes", with a commit on main.
function homeWithVault() {
  const home = makeTestHome('quevra-child-start-');
  const config = join(home.root, 'gitconfig');
  writeFileSync(config, '[user]\n\tname = Test\n\temail = test@example.com\n[init]\n\tdefaultBranch = main\n');
  const env = { GIT_CONFIG_GLOBAL: config, GIT_CONFIG_NOSYSTEM: '1' };
  const vault = join(home.data, 'com.quevra.desktop', 'vaults', 'notes');
  mkdirSync(vault, { recursive: true });
  const git = (...args) => execFileSync('git', args, { cwd: vault, env: { ...process.env, ...env } });
  git('init', '-q');
  writeFileSync(join(vault, 'welcome.md'), '# Welcome\n');
  git('add', '-A');
  git('commit', '-q', '-m', 'seed');
  return { home, env, vault, git };
}

function childNames(pid) {
  const names = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      if (Number(stat.slice(close + 2).split(' ')[1]) === pid) names.push(stat.slice(stat.indexOf('(') + 1, close));
    } catch {
      // Gone meanwhile.
    }
  }
  return names;
}

const notesRecord = (vault) => ({ name: 'notes', path: vault, branch: 'main', remoteUrl: null, isDirty: true });

for (const [entry, folder] of [['an empty entry', ''], ['"."', '.'], ['a relative folder', 'tools']]) {
  test(`a search path with ${entry} never runs a git found in the vault`, async (t) => {
    const { home, env, vault } = homeWithVault();
    const ran = join(home.root, 'planted-git-ran');
    mkdirSync(join(vault, folder || '.'), { recursive: true });
    writeFileSync(join(vault, folder || '.', 'git'), `#!/bin/sh\necho "$@" >> '${ran}'\n`, { mode: 0o755 });
    const app = Headless.start({ home, env: { ...env, PATH: `${folder}:${process.env.PATH}` } });
    t.after(() => app.kill());

    const listed = await app.call('list_vaults');
    assert.equal(existsSync(ran), false, existsSync(ran) ? readFileSync(ran, 'utf8') : '');
    assert.deepEqual(listed.ok, [notesRecord(vault)]);
  });
}

// The app starts with a soft limit just above what it inherits (the loader needs a descriptor
// under it) and raises it; its children get the one it started with.
test('an app that holds more descriptors than its children may have still starts them', async (t) => {
  const { home, env, vault } = homeWithVault();
  writeFileSync(join(vault, 'draft.md'), 'unsaved\n');
  const app = Headless.start({
    home,
    env,
    through: ['python3', START_UNDER, '--descriptors', '1100', '--limits', '1104:4096'],
  });
  t.after(() => app.kill());

  const listed = await app.call('list_vaults');
  assert.deepEqual(listed.ok, [notesRecord(vault)], app.stderr);
  assert.ok(childNames(app.child.pid).includes('quevra-child-ke'), app.stderr);
});

// Started from a terminal, ssh would ask on it whether to trust the unknown host key, and wait.
test('an app started from a terminal fails a clone and a sync over ssh to an unknown host at once', async (t) => {
  const { home, env, git } = homeWithVault();
  const server = await unknownHostServer(t);
  const url = `ssh://git@127.0.0.1:${server.address().port}/notes.git`;
  git('remote', 'add', 'origin', url);
  const app = Headless.start({
    home,
    env: {
      ...env,
      GIT_SSH_COMMAND: 'ssh -o StrictHostKeyChecking=ask -o UserKnownHostsFile=/dev/null -o GlobalKnownHostsFile=/dev/null',
    },
    through: ['python3', START_UNDER, '--terminal'],
  });
  t.after(() => app.kill());

  const cloned = await app.call('clone_vault', { url, name: 'copy' });
  assert.match(cloned.err, /Host key verification failed/);
  const synced = await app.call('sync_vault', { vaultName: 'notes', message: 'Edit' });
  assert.match(JSON.stringify(synced), /Host key verification failed/);
});
