// The twenty vault commands end to end through `quevra-desktop --headless`: argument decoding,
// JSON shapes and key order, null answers and the "git: " / "io: " error texts, against real
// `git` repositories.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync, existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { Headless, makeTestHome } from '../support/headless.mjs';
import { silentServer } from '../support/silent_server.mjs';

const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();

let home;
let app;
let remote;
let vaultDir;
const URL = 'https://git.example.test/notes.git';

function gitEnv(home) {
  const config = join(home.root, 'gitconfig');
  writeFileSync(
    config,
    '[user]\n\tname = Test Author\n\temail = author@example.com\n[init]\n\tdefaultBranch = main\n',
  );
  return { GIT_CONFIG_GLOBAL: config, GIT_CONFIG_NOSYSTEM: '1', TMPDIR: join(home.root, 'tmp') };
}

function seedRemote(home, env) {
  const bare = join(home.root, 'remotes', 'notes.git');
  mkdirSync(bare, { recursive: true });
  const opts = { env: { ...process.env, ...env } };
  execFileSync('git', ['init', '-q', '--bare', bare], opts);
  const seed = join(home.root, 'seed');
  execFileSync('git', ['clone', '-q', bare, seed], { ...opts, stdio: 'ignore' });
  mkdirSync(join(seed, 'docs'), { recursive: true });
  writeFileSync(join(seed, 'docs', 'welcome.md'), '# Welcome\n');
  execFileSync('git', ['add', '-A'], { ...opts, cwd: seed });
  execFileSync('git', ['commit', '-q', '-m', 'seed'], { ...opts, cwd: seed });
  execFileSync('git', ['push', '-q', 'origin', 'HEAD:main'], { ...opts, cwd: seed });
  execFileSync('git', ['config', '--global', `url.file://${bare}.insteadOf`, URL], opts);
  return bare;
}

before(async () => {
  home = makeTestHome('quevra-vault-');
  const env = gitEnv(home);
  Object.assign(home.env, env);
  remote = seedRemote(home, env);
  app = Headless.start({ home });
  vaultDir = join(home.data, 'com.quevra.desktop', 'vaults', 'notes');
});

after(() => app.kill());

test('clone_vault and list_vaults answer LocalVault records with their keys in order', async () => {
  const cloned = await app.call('clone_vault', { url: URL, name: 'notes', githubToken: null });
  assert.deepEqual(cloned, {
    id: cloned.id,
    ok: { name: 'notes', path: vaultDir, branch: 'main', remoteUrl: URL, isDirty: false },
  });
  assert.deepEqual(Object.keys(cloned.ok), ['name', 'path', 'branch', 'remoteUrl', 'isDirty']);
  const listed = await app.call('list_vaults', { ignored: true });
  assert.deepEqual(listed.ok, [cloned.ok]);

  const again = await app.call('clone_vault', { url: URL, name: 'notes' });
  assert.equal(again.err, 'vault already exists: notes');
  const bad = await app.call('clone_vault', { url: 'https://git.example.test/none.git', name: 'none' });
  assert.match(bad.err, /^git: /);
  assert.equal(existsSync(join(home.data, 'com.quevra.desktop', 'vaults', 'none')), false);
});

test('documents: write, read, source, move, delete, listings', async () => {
  const ok = async (cmd, args) => {
    const line = await app.call(cmd, args);
    assert.ok('ok' in line, `${cmd}: ${JSON.stringify(line)}`);
    return line.ok;
  };
  assert.equal(await ok('write_document', { vaultName: 'notes', path: 'docs/plan.md', markdown: '# Plan\n' }), null);
  assert.equal(await ok('read_document', { vaultName: 'notes', path: 'docs/plan.md' }), '# Plan\n');
  assert.equal(await ok('read_doc_source', { vaultName: 'notes', path: 'docs/none.md' }), null);
  const missing = await app.call('read_document', { vaultName: 'notes', path: 'docs/none.md' });
  assert.equal(missing.err, 'io: No such file or directory (os error 2)');
  const wrongKind = await app.call('read_document', { vaultName: 'notes', path: 'docs/a.png' });
  assert.equal(wrongKind.err, 'only markdown documents are supported: docs/a.png');
  const noVault = await app.call('read_document', { vaultName: 'other', path: 'docs/a.md' });
  assert.equal(noVault.err, 'vault not found: other');
  const badArg = await app.call('read_document', { vaultName: 'notes' });
  assert.equal(badArg.err, 'invalid args `path` for command `read_document`: command read_document missing required key path');

  assert.equal(await ok('move_document', { vaultName: 'notes', fromPath: 'docs/plan.md', toPath: 'docs/later/plan.md' }), null);
  const exists = await app.call('move_document', { vaultName: 'notes', fromPath: 'docs/welcome.md', toPath: 'docs/later/plan.md' });
  assert.equal(exists.err, 'destination already exists: docs/later/plan.md');
  assert.equal(await ok('create_doc_folder', { vaultName: 'notes', folderPath: 'docs/empty' }), null);

  assert.deepEqual(await ok('list_documents', { vaultName: 'notes' }), ['docs/later/plan.md', 'docs/welcome.md']);
  const entries = await ok('list_doc_entries', { vaultName: 'notes' });
  assert.deepEqual(entries.map((e) => [e.path, e.body]), [
    ['docs/empty/.gitkeep', null],
    ['docs/later/plan.md', '# Plan\n'],
    ['docs/welcome.md', '# Welcome\n'],
  ]);
  assert.deepEqual(Object.keys(entries[0]), ['path', 'body', 'updatedMs']);
  assert.equal(entries[1].updatedMs, Math.trunc(statSync(join(vaultDir, 'docs/later/plan.md')).mtimeMs));

  assert.equal(await ok('delete_doc_folder', { vaultName: 'notes', folderPath: 'docs/empty' }), null);
  assert.equal(existsSync(join(vaultDir, 'docs/empty')), false);
  assert.equal(await ok('delete_doc_file', { vaultName: 'notes', path: 'docs/later/plan.md' }), null);
  assert.equal(await ok('delete_doc_file', { vaultName: 'notes', path: 'docs/later/plan.md' }), null);
  const link = await app.call('write_document', { vaultName: 'notes', path: 'docs/../x.md', markdown: '' });
  assert.equal(link.err, 'invalid document path: docs/../x.md');
});

test('write_document with expectedSha256 writes only over the file the writer last read', async () => {
  const sha256 = (text) => createHash('sha256').update(text).digest('hex');
  const file = join(vaultDir, 'docs', 'guarded.md');
  const changed = 'document changed on disk: docs/guarded.md';
  // [what, the file before (null: none), the expectation (undefined: no key), the answer's error]
  const cases = [
    ['no key writes as before', 'on disk\n', undefined, null],
    ['the hash of the bytes on disk', 'on disk\n', sha256('on disk\n'), null],
    ['the hash of other bytes', 'on disk\n', sha256('read before\n'), changed],
    ['a hash while no file is there', null, sha256('on disk\n'), changed],
    ['null while no file is there', null, null, null],
    ['null while a file is there', 'on disk\n', null, changed],
    ['capital hex digits', 'on disk\n', sha256('on disk\n').toUpperCase(),
      `invalid expectedSha256: ${sha256('on disk\n').toUpperCase()} (64 lowercase hexadecimal digits or null)`],
    ['a short text', 'on disk\n', 'abc', 'invalid expectedSha256: abc (64 lowercase hexadecimal digits or null)'],
    ['a number', 'on disk\n', 7,
      'invalid args `expectedSha256` for command `write_document`: invalid type: a number, expected a string or null'],
  ];
  for (const [what, before, expectedSha256, error] of cases) {
    rmSync(file, { force: true });
    if (before !== null) writeFileSync(file, before);
    const args = { vaultName: 'notes', path: 'docs/guarded.md', markdown: 'written\n' };
    if (expectedSha256 !== undefined) args.expectedSha256 = expectedSha256;
    const answer = await app.call('write_document', args);
    if (error === null) {
      assert.equal(answer.ok, null, `${what}: ${JSON.stringify(answer)}`);
      assert.equal(readFileSync(file, 'utf8'), 'written\n', what);
    } else {
      assert.equal(answer.err, error, what);
      assert.equal(existsSync(file) ? readFileSync(file, 'utf8') : null, before, what);
    }
  }
  rmSync(file, { force: true });
});

test('attachments: Base64 both ways, null for a missing one, strict decoding', async () => {
  const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x00, 0xff]);
  const write = await app.call('write_file_base64', { vaultName: 'notes', path: 'docs/img/p.png', contentBase64: bytes.toString('base64') });
  assert.equal(write.ok, null);
  assert.deepEqual(readFileSync(join(vaultDir, 'docs/img/p.png')), bytes);
  assert.equal((await app.call('read_file_base64', { vaultName: 'notes', path: 'docs/img/p.png' })).ok, bytes.toString('base64'));
  assert.equal((await app.call('read_doc_attachment', { vaultName: 'notes', path: 'docs/img/p.png' })).ok, bytes.toString('base64'));
  assert.equal((await app.call('read_doc_attachment', { vaultName: 'notes', path: 'docs/img/none.png' })).ok, null);
  assert.match((await app.call('read_file_base64', { vaultName: 'notes', path: 'docs/img/none.png' })).err, /^io: No such file/);
  const unpadded = await app.call('write_file_base64', { vaultName: 'notes', path: 'docs/img/q.png', contentBase64: 'eA' });
  assert.equal(unpadded.err, 'invalid base64 content: Invalid padding');
  const broken = await app.call('write_file_base64', { vaultName: 'notes', path: 'docs/img/q.png', contentBase64: 'eA==\n' });
  assert.equal(broken.err, 'invalid base64 content: Invalid symbol 61, offset 2.');
  assert.equal(existsSync(join(vaultDir, 'docs/img/q.png')), false);
});

test('sync_vault, doc_history, read_doc_at_ref and refresh_vault_to_remote', async () => {
  await app.call('write_document', { vaultName: 'notes', path: 'docs/welcome.md', markdown: '# Welcome back\n' });
  const synced = await app.call('sync_vault', { vaultName: 'notes', message: 'Edit welcome' });
  assert.deepEqual(synced.ok, { status: 'synced', pulled: false, message: null });
  assert.deepEqual(Object.keys(synced.ok), ['status', 'pulled', 'message']);
  assert.equal(git(remote, 'log', '-1', '--format=%s', 'main'), 'Edit welcome');
  const empty = await app.call('sync_vault', { vaultName: 'notes', message: '  ' });
  assert.equal(empty.err, 'commit message must not be empty');

  const history = (await app.call('doc_history', { vaultName: 'notes', path: 'docs/welcome.md' })).ok;
  assert.deepEqual(history.map((e) => e.message), ['Edit welcome', 'seed']);
  assert.deepEqual(Object.keys(history[0]), ['sha', 'message', 'authorName', 'authorDate']);
  assert.equal(history[0].authorName, 'Test Author');
  const old = await app.call('read_doc_at_ref', { vaultName: 'notes', path: 'docs/welcome.md', commitSha: history[1].sha });
  assert.equal(old.ok, '# Welcome');
  const none = await app.call('read_doc_at_ref', { vaultName: 'notes', path: 'docs/gone.md', commitSha: history[1].sha });
  assert.equal(none.ok, null);
  const badSha = await app.call('read_doc_at_ref', { vaultName: 'notes', path: 'docs/welcome.md', commitSha: 'HEAD' });
  assert.equal(badSha.err, 'invalid commit sha: HEAD');

  writeFileSync(join(vaultDir, 'docs/welcome.md'), 'local scribble\n');
  const refreshed = await app.call('refresh_vault_to_remote', { vaultName: 'notes', defaultBranch: 'main' });
  assert.deepEqual(refreshed.ok, { name: 'notes', path: vaultDir, branch: 'main', remoteUrl: URL, isDirty: false });
  assert.equal(readFileSync(join(vaultDir, 'docs/welcome.md'), 'utf8'), '# Welcome back\n');
  const badBranch = await app.call('refresh_vault_to_remote', { vaultName: 'notes', defaultBranch: '-x', githubToken: 't' });
  assert.equal(badBranch.err, 'invalid branch name: -x');
  const unknown = await app.call('refresh_vault_to_remote', { vaultName: 'notes', defaultBranch: 'nope' });
  assert.match(unknown.err, /^git: /);
});

test('open_vault_file and open_temp_file hand the file to the opener', async () => {
  const from = app.lines.length;
  const opened = await app.call('open_vault_file', { vaultName: 'notes', path: 'docs/img/p.png' });
  assert.equal(opened.ok, null);
  await app.waitFor((l) => l.open === join(vaultDir, 'docs/img/p.png'), { from });
  await app.call('create_doc_folder', { vaultName: 'notes', folderPath: 'docs/folder.md' });
  const folder = await app.call('open_vault_file', { vaultName: 'notes', path: 'docs/folder.md' });
  assert.equal(folder.err, 'file not found: docs/folder.md');

  const temp = await app.call('open_temp_file', { fileName: 'notes.md', contentBase64: Buffer.from('hello').toString('base64') });
  assert.equal(temp.ok, null);
  const file = join(home.root, 'tmp', 'quevra-attachments', 'notes.md');
  await app.waitFor((l) => l.open === file, { from });
  assert.equal(readFileSync(file, 'utf8'), 'hello');
  const hidden = await app.call('open_temp_file', { fileName: '.env', contentBase64: '' });
  assert.equal(hidden.err, 'invalid file name: .env');
});

test('list_doc_entries answers when the last note written into it is not UTF-8', async () => {
  const latin1 = Buffer.from('caf\xe9', 'latin1');
  const cases = [
    ['latin-one', [['docs/caf.md', latin1]], []],
    ['latin-last', [
      ...Array.from({ length: 200 }, (_, i) => [`docs/a${String(i).padStart(3, '0')}.md`, 'g'.repeat(300)]),
      ['docs/z.md', Buffer.concat([Buffer.alloc(100 << 10, 'x'), latin1])],
    ], Array.from({ length: 200 }, (_, i) => `docs/a${String(i).padStart(3, '0')}.md`)],
  ];
  for (const [name, files, listed] of cases) {
    const folder = join(home.data, 'com.quevra.desktop', 'vaults', name);
    mkdirSync(join(folder, 'docs'), { recursive: true });
    git(folder, 'init', '-q');
    for (const [path, content] of files) writeFileSync(join(folder, path), content);
    const answer = await app.call('list_doc_entries', { vaultName: name });
    assert.deepEqual(answer.ok?.map((e) => e.path), listed, `${name}: ${JSON.stringify(answer).slice(0, 300)}`);
  }
  assert.match(app.stderr, /skipping unreadable doc docs\/caf\.md: stream did not contain valid UTF-8/);
  assert.match(app.stderr, /skipping unreadable doc docs\/z\.md: stream did not contain valid UTF-8/);
});

test('a sync whose remote hangs delays neither a synchronous command nor other reads', async (t) => {
  const server = await silentServer(t);
  git(vaultDir, 'remote', 'set-url', 'origin', `http://127.0.0.1:${server.address().port}/notes.git`);
  const connected = new Promise((resolve) => server.once('connection', resolve));

  const id = app.nextId++;
  app.send({ id, cmd: 'sync_vault', args: { vaultName: 'notes', message: 'hang' } });
  await connected;
  const quick = await app.call('meeting_prompt_state', {});
  assert.ok('ok' in quick || 'err' in quick);
  const [a, b] = await Promise.all([
    app.call('read_document', { vaultName: 'notes', path: 'docs/welcome.md' }),
    app.call('read_document', { vaultName: 'notes', path: 'docs/welcome.md' }),
  ]);
  assert.equal(a.ok, '# Welcome back\n');
  assert.equal(b.ok, '# Welcome back\n');
  assert.equal(app.lines.some((l) => l.id === id), false, 'the hanging sync has not answered');
});
