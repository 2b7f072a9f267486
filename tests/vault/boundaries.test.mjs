// What the vault commands never do, driven through `quevra-desktop --headless` against real `git`
// repositories: act on a repository that encloses the vaults, lose local commits, run `git` on a
// request cut short, block on a file that is no regular file, write through a hard link, or hand
// a forged line to git's credential protocol.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, linkSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Headless, makeTestHome } from '../support/headless.mjs';

let home;
let app;
let gitEnv;
let outer;  // a repository that encloses the application data folder, as a dotfiles home is
let vaults;

const git = (cwd, ...args) =>
  execFileSync('git', args, { cwd, env: { ...process.env, ...gitEnv }, encoding: 'utf8' }).trim();

// A vault of its own with one committed document, and a bare remote it tracks.
function makeVault(name) {
  const bare = join(home.root, 'remotes', `${name}.git`);
  mkdirSync(bare, { recursive: true });
  git(bare, 'init', '-q', '--bare');
  const folder = join(vaults, name);
  mkdirSync(join(folder, 'docs'), { recursive: true });
  git(folder, 'init', '-q');
  writeFileSync(join(folder, 'docs', 'a.md'), '# A\n');
  git(folder, 'add', '-A');
  git(folder, 'commit', '-q', '-m', 'seed');
  git(folder, 'remote', 'add', 'origin', bare);
  git(folder, 'push', '-q', '-u', 'origin', 'main');
  return { folder, bare };
}

before(() => {
  home = makeTestHome('quevra-boundaries-');
  const config = join(home.root, 'gitconfig');
  writeFileSync(
    config,
    '[user]\n\tname = Test Author\n\temail = author@example.com\n[init]\n\tdefaultBranch = main\n',
  );
  gitEnv = { GIT_CONFIG_GLOBAL: config, GIT_CONFIG_NOSYSTEM: '1' };
  outer = home.root;
  git(outer, 'init', '-q');
  writeFileSync(join(outer, 'dotfile.md'), 'outside the vaults\n');
  git(outer, 'add', 'dotfile.md');
  git(outer, 'commit', '-q', '-m', 'dotfiles');
  git(outer, 'remote', 'add', 'origin', 'https://dotfiles.example.test/home.git');
  vaults = join(home.data, 'com.quevra.desktop', 'vaults');
  mkdirSync(vaults, { recursive: true });
  // The app inherits git's redirecting variables pointing at the enclosing repository.
  app = Headless.start({
    home,
    env: { ...gitEnv, GIT_DIR: join(outer, '.git'), GIT_WORK_TREE: outer, GIT_INDEX_FILE: join(outer, '.git', 'index') },
  });
});

after(() => app.kill());

test('git acts on the vault\'s own repository or fails, never on one that encloses it', async () => {
  const notes = makeVault('notes');
  // A vault whose .git is an empty folder is no repository at all.
  mkdirSync(join(vaults, 'broken', '.git'), { recursive: true });
  mkdirSync(join(vaults, 'broken', 'docs'), { recursive: true });
  writeFileSync(join(vaults, 'broken', 'docs', 'b.md'), '# B\n');
  const outerHead = git(outer, 'rev-parse', 'HEAD');

  const listed = await app.call('list_vaults', {});
  assert.deepEqual(listed.ok, [
    { name: 'notes', path: notes.folder, branch: 'main', remoteUrl: notes.bare, isDirty: false },
  ]);
  await app.waitForStderr(`skipping unreadable vault ${join(vaults, 'broken')}`);
  const skipped = app.stderr.split('\n').filter((l) => l.includes('broken'));
  assert.equal(skipped.length, 1, app.stderr);
  assert.match(skipped[0], new RegExp(`^skipping unreadable vault ${join(vaults, 'broken')}: git: fatal: not a git repository`));

  const failing = [
    ['sync_vault', { vaultName: 'broken', message: 'publish' }],
    ['refresh_vault_to_remote', { vaultName: 'broken', defaultBranch: 'main' }],
    ['list_documents', { vaultName: 'broken' }],
    ['doc_history', { vaultName: 'broken', path: 'docs/b.md' }],
  ];
  for (const [cmd, args] of failing) {
    const answer = await app.call(cmd, args);
    assert.match(answer.err ?? '', /^git: fatal: not a git repository/, `${cmd}: ${JSON.stringify(answer)}`);
  }
  assert.equal(git(outer, 'rev-parse', 'HEAD'), outerHead);

  writeFileSync(join(notes.folder, 'docs', 'a.md'), '# A, edited\n');
  const synced = await app.call('sync_vault', { vaultName: 'notes', message: 'Edit a' });
  assert.deepEqual(synced.ok, { status: 'synced', pulled: false, message: null });
  assert.equal(git(notes.bare, 'log', '-1', '--format=%s', 'main'), 'Edit a');
  assert.equal(git(outer, 'rev-parse', 'HEAD'), outerHead);
  assert.equal(git(outer, 'status', '--porcelain', '--', 'dotfile.md'), '');
});

test('a refresh keeps the commit a conflicted sync left at a backup ref before it resets', async () => {
  const { folder, bare } = makeVault('kept');
  const other = join(home.root, 'other-kept');
  git(home.root, 'clone', '-q', bare, other);
  writeFileSync(join(other, 'docs', 'a.md'), '# A from elsewhere\n');
  git(other, 'commit', '-q', '-am', 'remote edit');
  git(other, 'push', '-q', 'origin', 'main');
  writeFileSync(join(folder, 'docs', 'a.md'), '# A from here\n');

  const synced = await app.call('sync_vault', { vaultName: 'kept', message: 'local edit' });
  assert.equal(synced.ok?.status, 'conflict', JSON.stringify(synced));
  const local = git(folder, 'rev-parse', 'HEAD');
  assert.equal(git(folder, 'log', '-1', '--format=%s', local), 'local edit');

  for (let round = 0; round < 2; round++) {
    const refreshed = await app.call('refresh_vault_to_remote', { vaultName: 'kept', defaultBranch: 'main' });
    assert.equal(refreshed.ok?.isDirty, false, JSON.stringify(refreshed));
    assert.equal(git(folder, 'rev-parse', 'HEAD'), git(bare, 'rev-parse', 'main'));
  }
  const backups = git(folder, 'for-each-ref', '--format=%(refname) %(objectname)', 'refs/quevra/backup/').split('\n');
  assert.equal(backups.length, 1, backups.join('\n'));
  const [ref, sha] = backups[0].split(' ');
  assert.match(ref, /^refs\/quevra\/backup\/main\/\d{8}T\d{6}Z$/);
  assert.equal(sha, local);
  await app.waitForStderr(ref);
  const lines = app.stderr.split('\n').filter((l) => l.includes(ref));
  assert.deepEqual(lines, [`refresh of kept: 1 local commit(s) the remote lacks kept at ${ref}`]);
});

test('a text with a NUL is never cut short on its way to git: the command answers an error', async () => {
  const { folder, bare } = makeVault('cut');
  const sha = git(folder, 'rev-parse', 'HEAD');
  const refused = /^argument \d+ contains a NUL byte: /;
  const calls = [
    ['read_doc_at_ref', { vaultName: 'cut', path: 'docs\u0000.md', commitSha: sha }],
    ['read_doc_at_ref', { vaultName: 'cut', path: 'docs/a.md\u0000other.md', commitSha: sha }],
    ['doc_history', { vaultName: 'cut', path: 'docs\u0000.md' }],
    ['sync_vault', { vaultName: 'cut', message: 'kept\u0000cut away' }],
  ];
  writeFileSync(join(folder, 'docs', 'a.md'), '# A, edited\n');
  for (const [cmd, args] of calls) {
    const answer = await app.call(cmd, args);
    assert.match(answer.err ?? '', refused, `${cmd}: ${JSON.stringify(answer)}`);
  }
  assert.equal(git(folder, 'rev-parse', 'HEAD'), sha);
  assert.equal(git(bare, 'rev-parse', 'main'), sha);
});

test('a FIFO in a vault is refused as no regular file instead of blocking the read', async () => {
  const { folder } = makeVault('pipes');
  for (const name of ['f.md', 'f.png']) execFileSync('mkfifo', [join(folder, 'docs', name)]);
  const calls = [
    ['read_document', 'docs/f.md'],
    ['read_doc_source', 'docs/f.md'],
    ['read_doc_attachment', 'docs/f.png'],
    ['read_file_base64', 'docs/f.png'],
  ];
  const answers = await Promise.all(calls.map(([cmd, path]) => app.call(cmd, { vaultName: 'pipes', path })));
  assert.deepEqual(
    answers.map((a) => a.err),
    calls.map(([, path]) => `io: not a regular file: ${join(folder, path)}`),
  );
  const entries = await app.call('list_doc_entries', { vaultName: 'pipes' });
  assert.deepEqual(entries.ok?.map((e) => e.path), ['docs/a.md'], JSON.stringify(entries));
});

test('a write replaces the vault\'s entry: a hard link outside keeps its text, the mode is kept', async () => {
  const { folder } = makeVault('linked');
  const outsideDoc = join(home.root, 'outside.md');
  const outsidePng = join(home.root, 'outside.png');
  writeFileSync(outsideDoc, 'outside text\n');
  writeFileSync(outsidePng, 'outside bytes');
  linkSync(outsideDoc, join(folder, 'docs', 'linked.md'));
  linkSync(outsidePng, join(folder, 'docs', 'linked.png'));
  chmodSync(join(folder, 'docs', 'a.md'), 0o640);

  const writes = [
    ['write_document', { path: 'docs/linked.md', markdown: 'inside\n' }, 'inside\n'],
    ['write_file_base64', { path: 'docs/linked.png', contentBase64: Buffer.from('png').toString('base64') }, 'png'],
    ['write_document', { path: 'docs/a.md', markdown: '# A, kept mode\n' }, '# A, kept mode\n'],
    ['write_document', { path: 'docs/new/b.md', markdown: 'new\n' }, 'new\n'],
  ];
  for (const [cmd, args, content] of writes) {
    const answer = await app.call(cmd, { vaultName: 'linked', ...args });
    assert.equal(answer.ok, null, `${cmd}: ${JSON.stringify(answer)}`);
    assert.equal(readFileSync(join(folder, args.path), 'utf8'), content);
    assert.equal(statSync(join(folder, args.path)).nlink, 1);
  }
  assert.equal(readFileSync(outsideDoc, 'utf8'), 'outside text\n');
  assert.equal(readFileSync(outsidePng, 'utf8'), 'outside bytes');
  assert.equal(statSync(join(folder, 'docs', 'a.md')).mode & 0o7777, 0o640);
  assert.equal(statSync(join(folder, 'docs', 'new', 'b.md')).mode & 0o7777, 0o666 & ~process.umask());
  assert.deepEqual(readdirSync(join(folder, '.git')).filter((n) => n.startsWith('quevra-write-')), []);
});

test('a repository token with CR, LF or NUL is refused by name before git or an agent gets it', async () => {
  const { folder } = makeVault('tokens');
  const head = git(folder, 'rev-parse', 'HEAD');
  const agent = {
    runId: 'run-token', vaultName: 'tokens', extraVaultNames: [], agent: 'claude', modelId: null,
    mcpEndpoint: 'https://example.quevra.app/functions/v1/mcp', mcpToken: 'quevra_pat_0123456789',
    onEvent: { __channel: 'token-events' },
  };
  for (const token of ['SECRET\nusername=evil', 'SECRET\rusername=evil', 'SECRET\u0000tail']) {
    const calls = [
      ['clone_vault', { url: 'https://git.example.test/tokens.git', name: 'cloned', githubToken: token }, 'githubToken'],
      ['refresh_vault_to_remote', { vaultName: 'tokens', defaultBranch: 'main', githubToken: token }, 'githubToken'],
      ['start_agent_chat', { ...agent, gitToken: token }, 'gitToken'],
    ];
    for (const [cmd, args, argument] of calls) {
      const answer = await app.call(cmd, args);
      assert.equal(answer.err, `invalid ${argument}: a token must not contain a line break (CR, LF) or a NUL`, cmd);
    }
  }
  assert.equal(app.stderr.includes('SECRET'), false);
  assert.equal(git(folder, 'rev-parse', 'HEAD'), head);
  assert.deepEqual(readdirSync(vaults).includes('cloned'), false);
});
