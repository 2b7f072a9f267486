// A vault survives the way a desktop app really ends: a clone or a write cut short by a kill
// leaves nothing that the next start shows or stumbles over. Driven through
// `quevra-desktop --headless` against real `git` repositories.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readdirSync, rmSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { join } from 'node:path';
import { Headless, makeTestHome } from '../support/headless.mjs';

const URL = 'https://git.example.test/notes.git';
let home;
let gitEnv;
let vaults;
let holdFile;  // while it exists, the stand-in `git` stops after a clone instead of ending

const git = (cwd, ...args) =>
  execFileSync('git', args, { cwd, env: { ...process.env, ...gitEnv }, encoding: 'utf8' }).trim();

async function eventually(probe, what, timeout = 20000) {
  const giveUp = Date.now() + timeout;
  for (;;) {
    const found = probe();
    if (found) return found;
    if (Date.now() > giveUp) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Ends the program as a kill does, leaving its folders for the next start.
async function killed(app) {
  app.child.kill('SIGKILL');
  await app.exited;
}

before(() => {
  home = makeTestHome('quevra-endings-');
  const config = join(home.root, 'gitconfig');
  writeFileSync(
    config,
    '[user]\n\tname = Test Author\n\temail = author@example.com\n[init]\n\tdefaultBranch = main\n',
  );
  gitEnv = { GIT_CONFIG_GLOBAL: config, GIT_CONFIG_NOSYSTEM: '1' };
  const bare = join(home.root, 'remotes', 'notes.git');
  mkdirSync(bare, { recursive: true });
  git(bare, 'init', '-q', '--bare');
  const seed = join(home.root, 'seed');
  mkdirSync(join(seed, 'docs'), { recursive: true });
  git(seed, 'init', '-q');
  writeFileSync(join(seed, 'docs', 'welcome.md'), '# Welcome\n');
  git(seed, 'add', '-A');
  git(seed, 'commit', '-q', '-m', 'seed');
  git(seed, 'push', '-q', bare, 'HEAD:main');
  git(home.root, 'config', '--global', `url.file://${bare}.insteadOf`, URL);

  // A `git` first on the search path that, while the hold file exists, finishes a clone and then
  // waits, as a clone does that the app's end cuts short.
  const realGit = execFileSync('sh', ['-c', 'command -v git'], { encoding: 'utf8' }).trim();
  const bin = join(home.root, 'bin');
  holdFile = join(home.root, 'hold');
  mkdirSync(bin);
  writeFileSync(
    join(bin, 'git'),
    `#!/bin/sh\nif [ "$1" = clone ] && [ -e '${holdFile}' ]; then\n` +
      `  '${realGit}' "$@" || exit $?\n  echo $$ > '${holdFile}.pid'\n  exec sleep 600\nfi\n` +
      `exec '${realGit}' "$@"\n`,
  );
  chmodSync(join(bin, 'git'), 0o755);
  Object.assign(gitEnv, { PATH: `${bin}:${process.env.PATH}` });
  vaults = join(home.data, 'com.quevra.desktop', 'vaults');
});

after(async () => {
  const apps = [...home.apps];
  if (apps.length > 0) await apps[0].kill();
  else home.remove();
});

test('a clone cut short by the app\'s end leaves no vault, and the name can be cloned again', async () => {
  writeFileSync(holdFile, '');
  const first = Headless.start({ home, env: gitEnv });
  const pending = first.call('clone_vault', { url: URL, name: 'notes', githubToken: null });
  const pid = Number(await eventually(() => existsSync(`${holdFile}.pid`) && execFileSync('cat', [`${holdFile}.pid`], { encoding: 'utf8' }).trim(), 'the clone'));
  pending.catch(() => {});
  await killed(first);
  process.kill(pid, 'SIGKILL');

  const second = Headless.start({ home, env: gitEnv });
  assert.deepEqual((await second.call('list_vaults')).ok, []);
  assert.equal(existsSync(join(vaults, 'notes')), false);
  // The start clears what the cut clone left, wherever it was made; a folder that goes while it is
  // read is looked at again.
  const remainsOfClone = () => {
    try {
      return readdirSync(vaults, { recursive: true }).some((entry) => entry.includes('welcome.md'));
    } catch (error) {
      if (error.code === 'ENOENT') return true;
      throw error;
    }
  };
  await eventually(() => !remainsOfClone(), 'the remains of the clone to go');

  execFileSync('rm', [holdFile]);
  const again = await second.call('clone_vault', { url: URL, name: 'notes', githubToken: null });
  assert.deepEqual(again.ok, { name: 'notes', path: join(vaults, 'notes'), branch: 'main', remoteUrl: URL, isDirty: false });
  assert.deepEqual((await second.call('list_vaults')).ok, [again.ok]);
  const twice = await second.call('clone_vault', { url: URL, name: 'notes', githubToken: null });
  assert.equal(twice.err, 'vault already exists: notes');
  await killed(second);
});

test('the scratch file of a write cut short is gone after the next start', async () => {
  const folder = join(vaults, 'notes');
  const leftover = join(folder, '.git', 'quevra-write-0123456789abcdef');
  writeFileSync(leftover, 'half a write');
  const anHourAgo = new Date(Date.now() - 3600 * 1000);
  utimesSync(leftover, anHourAgo, anHourAgo);
  const app = Headless.start({ home, env: gitEnv });
  await eventually(() => !existsSync(leftover), 'the scratch file to go');
  assert.equal((await app.call('read_document', { vaultName: 'notes', path: 'docs/welcome.md' })).ok, '# Welcome\n');
  await killed(app);
});

// A scratch file as a write cut short leaves it; the start removes it after the clone stages, so
// its going tells that the start's clean-up has run.
function leaveScratchFile() {
  const leftover = join(vaults, 'notes', '.git', 'quevra-write-00000000000000aa');
  writeFileSync(leftover, 'half a write');
  const anHourAgo = new Date(Date.now() - 3600 * 1000);
  utimesSync(leftover, anHourAgo, anHourAgo);
  return leftover;
}

test('the start never follows a .cloning link: the folders it names stay', async () => {
  const victim = join(home.root, 'victim');
  mkdirSync(join(victim, 'keep', 'inner'), { recursive: true });
  writeFileSync(join(victim, 'keep', 'inner', 'a.md'), 'mine\n');
  rmSync(join(vaults, '.cloning'), { recursive: true, force: true });
  symlinkSync(victim, join(vaults, '.cloning'));
  const leftover = leaveScratchFile();
  const app = Headless.start({ home, env: gitEnv });
  try {
    await eventually(() => !existsSync(leftover), 'the start\'s clean-up');
    assert.deepEqual(readdirSync(victim, { recursive: true }).sort(), ['keep', 'keep/inner', 'keep/inner/a.md']);
  } finally {
    await killed(app);
    rmSync(join(vaults, '.cloning'));
  }
});

test('a clone asked for while the start clears a large stale stage of its name succeeds', async () => {
  rmSync(join(vaults, '.cloning'), { recursive: true, force: true });
  // What a clone of "drafts" killed mid-way leaves: a stage of 60,000 files.
  const stage = join(vaults, '.cloning', 'drafts', 'drafts');
  const folders = 300;
  for (let f = 0; f < folders; f++) {
    mkdirSync(join(stage, `d${f}`), { recursive: true });
    for (let i = 0; i < 200; i++) writeFileSync(join(stage, `d${f}`, `f${i}`), '');
  }
  const app = Headless.start({ home, env: gitEnv });
  const sweepBegun = () => {
    try {
      return readdirSync(stage).length < folders;
    } catch (error) {
      if (error.code === 'ENOENT') return true;
      throw error;
    }
  };
  await eventually(sweepBegun, 'the sweep of the stale stage');
  const cloned = await app.call('clone_vault', { url: URL, name: 'drafts', githubToken: null });
  assert.deepEqual(cloned.ok, { name: 'drafts', path: join(vaults, 'drafts'), branch: 'main', remoteUrl: URL, isDirty: false }, JSON.stringify(cloned));
  await eventually(() => readdirSync(join(vaults, '.cloning')).length === 0, 'the stale stage to go');
  await killed(app);
});
