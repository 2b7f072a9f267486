// The page's advice for a stopped sync works as written, from the state the app leaves: its own
// edit committed and in conflict with the remote, and a later edit saved but not committed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { SOURCE_DIR } from '../support/headless.mjs';

const COMMANDS = JSON.parse(readFileSync(join(SOURCE_DIR, 'web', 'src', 'i18n', 'resolveCommands.json'), 'utf8'));
const root = mkdtempSync(join(tmpdir(), 'quevra-advice-'));
after(() => rmSync(root, { recursive: true, force: true }));

const ENV = {
  ...process.env, GIT_AUTHOR_NAME: 't', GIT_AUTHOR_EMAIL: 't@x', GIT_COMMITTER_NAME: 't', GIT_COMMITTER_EMAIL: 't@x',
  GIT_EDITOR: 'true', GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1',
};
const git = (cwd, ...args) => execFileSync('git', args, { cwd, env: ENV, encoding: 'utf8', stdio: 'pipe' });
// A command as the user types it: through the shell, in the vault.
const typed = (cwd, command) => execFileSync('sh', ['-c', command], { cwd, env: ENV, encoding: 'utf8', stdio: 'pipe' });

test('the advice for a stopped sync resolves it when typed as written', () => {
  const remote = join(root, 'remote.git');
  const vault = join(root, 'vault');
  const mate = join(root, 'mate');
  git(root, 'init', '-q', '--bare', '-b', 'main', remote);
  git(root, 'clone', '-q', remote, vault);
  writeFileSync(join(vault, 'a.md'), 'one\n');
  writeFileSync(join(vault, 'b.md'), 'b\n');
  git(vault, 'add', '-A');
  git(vault, 'commit', '-qm', 'start');
  git(vault, 'push', '-q', 'origin', 'HEAD:main');
  git(root, 'clone', '-q', remote, mate);
  writeFileSync(join(mate, 'a.md'), 'theirs\n');
  git(mate, 'commit', '-qam', 'theirs');
  git(mate, 'push', '-q');
  // What the app leaves: its edit committed, sync stopped, and a later edit saved.
  writeFileSync(join(vault, 'a.md'), 'mine\n');
  git(vault, 'commit', '-qam', 'mine');
  writeFileSync(join(vault, 'b.md'), 'saved while sync was stopped\n');

  typed(vault, COMMANDS.stage);
  typed(vault, COMMANDS.commit);
  assert.throws(() => typed(vault, COMMANDS.pull), (e) => /CONFLICT/.test(e.stdout));
  writeFileSync(join(vault, 'a.md'), 'mine and theirs\n');
  typed(vault, COMMANDS.stageFixed);
  typed(vault, COMMANDS.go);

  assert.equal(git(vault, 'status', '--porcelain'), '');
  assert.deepEqual(git(vault, 'log', '--format=%s', '-4').trim().split('\n'), ['Edits made while sync was stopped', 'mine', 'theirs', 'start']);
  assert.equal(readFileSync(join(vault, 'b.md'), 'utf8'), 'saved while sync was stopped\n');
  assert.equal(readFileSync(join(vault, 'a.md'), 'utf8'), 'mine and theirs\n');
});

test('the old advice, a pull first, fails from that state', () => {
  const vault = join(root, 'vault2');
  git(root, 'clone', '-q', join(root, 'remote.git'), vault);
  writeFileSync(join(vault, 'a.md'), 'unsaved to git\n');
  assert.throws(() => typed(vault, COMMANDS.pull), (e) => /unstaged changes/.test(e.stderr));
});
