// The updater against a server of the test's own: a real installed tree in a temporary prefix, a
// manifest and archives signed by the real `minisign`, and the updater library run as the
// program's commands run it. A refused update leaves the tree byte-for-byte as it was.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  copyFileSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync,
  readlinkSync, realpathSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { after, before, test } from 'node:test';
import { Headless, makeTestHome } from '../support/headless.mjs';

const DRIVER = process.env.QUEVRA_UPDATER_DRIVER;
const NEXT_BIN = process.env.QUEVRA_NEXT_BIN;
const NEXT_VERSION = process.env.QUEVRA_NEXT_VERSION;
const BUILD_DIR = process.env.QUEVRA_BUILD_DIR;
const SOURCE_DIR = process.env.QUEVRA_SOURCE_DIR;
const CURRENT = '0.7.1';
const PROGRAM = 'lib/quevra-desktop/quevra-desktop';
const PLATFORM = process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64';
const OTHER_PLATFORM = process.arch === 'arm64' ? 'linux-x86_64' : 'linux-aarch64';
// Every archive is served under this name, in a folder of its own.
const ARCHIVE_NAME = 'update.tar.gz';

const root = mkdtempSync(join(tmpdir(), 'quevra-updater-'));
const prefix = join(root, 'installed');
const program = join(prefix, PROGRAM);
const files = {};   // served path → bytes
const truncated = new Set();
let server;
let base;

function run(cmd, args, options = {}) {
  return execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

function makeKey(name) {
  const pub = join(root, `${name}.pub`);
  const sec = join(root, `${name}.key`);
  run('minisign', ['-G', '-W', '-p', pub, '-s', sec]);
  return { sec, pubkey: readFileSync(pub).toString('base64') };
}

// The Base64 of the minisign signature file of `file`, as a manifest carries it, signed as the
// release named (the legacy algorithm through minisign itself, the other through the release
// packaging's own script).
function sign(key, file, { legacy = false, version = NEXT_VERSION, platform = PLATFORM, name = ARCHIVE_NAME, comment } = {}) {
  if (!legacy && !comment) {
    return run(join(SOURCE_DIR, 'packaging/sign-update.sh'), [key.sec, file, version, platform, name]).toString();
  }
  const sig = `${file}.minisig`;
  run('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', key.sec, '-m', file, '-x', sig,
    '-t', comment ?? `timestamp:0\tfile:${name}\tversion:${version}\tplatform:${platform}`]);
  return readFileSync(sig).toString('base64');
}

// Every file, folder and link under `dir` with its content's hash (or the link's target).
function snapshot(dir) {
  const out = {};
  const walk = (at) => {
    for (const name of readdirSync(at)) {
      const path = join(at, name);
      const st = lstatSync(path);
      const key = relative(dir, path);
      if (st.isSymbolicLink()) out[key] = `link ${readlinkSync(path)}`;
      else if (st.isDirectory()) { out[key] = 'dir'; walk(path); }
      else out[key] = `${st.mode.toString(8)} ${createHash('sha256').update(readFileSync(path)).digest('hex')}`;
    }
  };
  walk(dir);
  return out;
}

function serve(name, bytes) {
  files[`/${name}`] = bytes;
  return `${base}/${name}`;
}

function manifest(version, url, signature) {
  return Buffer.from(JSON.stringify({
    version, notes: `Release ${version}`, pub_date: '2026-12-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url, signature }, 'linux-aarch64': { url, signature } },
  }));
}

// Runs the driver (while this process serves its requests); its lines parsed, and its standard
// error.
function drive(endpoint, pubkey, mode, { version = CURRENT, bin = program } = {}) {
  return new Promise((resolve, reject) => {
    execFile(DRIVER, [endpoint, pubkey, version, bin, mode], { timeout: 60000, maxBuffer: 1 << 26 },
      (failure, stdout, stderr) => {
        if (failure) return reject(new Error(`${failure.message}\n${stderr}`));
        resolve({ lines: stdout.trim().split('\n').map((l) => JSON.parse(l)), stderr });
      });
  });
}

function tarball(name, dir, members, extra = []) {
  const file = join(root, name);
  run('tar', ['-czf', file, ...extra, '-C', dir, ...members]);
  return file;
}

let key;
let otherKey;
let update;   // the good archive's file
let nextTree;

before(async () => {
  server = createServer((req, res) => {
    const body = files[req.url];
    if (!body) { res.writeHead(404); return res.end(); }
    res.writeHead(200, { 'Content-Length': body.length });
    if (truncated.has(req.url)) {
      res.write(body.subarray(0, body.length >> 1));
      return setTimeout(() => res.destroy(), 50);
    }
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;

  run('cmake', ['--install', BUILD_DIR, '--prefix', prefix, '--strip']);
  nextTree = join(root, 'next');
  run('cmake', ['--install', BUILD_DIR, '--prefix', nextTree, '--strip']);
  copyFileSync(NEXT_BIN, join(nextTree, PROGRAM));
  run('strip', [join(nextTree, PROGRAM)]);
  update = tarball('update.tar.gz', nextTree, ['.']);
  key = makeKey('update');
  otherKey = makeKey('other');
});

after(() => {
  server?.close();
  rmSync(root, { recursive: true, force: true });
});

test('a version that is not newer offers nothing', async () => {
  const url = serve(ARCHIVE_NAME, readFileSync(update));
  const signature = sign(key, update);
  for (const version of [CURRENT, '0.6.9', '0.7.1-rc.1', '0.7.1+build.5']) {
    const endpoint = serve(`not-newer-${version}.json`, manifest(version, url, signature));
    assert.deepEqual((await drive(endpoint, key.pubkey, 'check')).lines, [{ check: null }], version);
  }
  const endpoint = serve('newer.json', manifest('0.7.2-beta.1', url, signature));
  assert.equal((await drive(endpoint, key.pubkey, 'check')).lines[0].check.version, '0.7.2-beta.1');
});

test('a program outside an installation, or a manifest it may not fetch, is told why', async () => {
  const endpoint = serve('newer-build.json', manifest(NEXT_VERSION, `${base}/update.tar.gz`, 'x'));
  const build = await drive(endpoint, key.pubkey, 'check', { bin: join(BUILD_DIR, 'src/app/quevra-desktop') });
  assert.deepEqual(build.lines, [{ check: null }]);
  assert.match(build.stderr, /^updater: .* is not an installed program .*updates come from a new build\n$/);

  const cases = [
    ['http://example.com/latest.json', /only HTTPS is allowed/],
    [`${base}/missing.json`, /answered HTTP status 404/],
    [serve('big.json', Buffer.alloc(1024 * 1024 + 1, 32)), /larger than the 1048576 bytes allowed/],
    [serve('not-json.json', Buffer.from('{"version": ')), /update manifest is not valid: not JSON/],
    [serve('bad-version.json', manifest('seven', 'x', 'y')), /`version` "seven" is not a semantic version/],
  ];
  for (const [endpoint, why] of cases) {
    const [line] = (await drive(endpoint, key.pubkey, 'check')).lines;
    assert.equal(line.step, 'check', endpoint);
    assert.match(line.error, why, endpoint);
  }
});

test('an update that does not verify or unpack safely installs nothing and says why', async () => {
  const good = readFileSync(update);
  const flipped = Buffer.from(good);
  flipped[flipped.length >> 1] ^= 0x01;

  const evil = join(root, 'evil');
  mkdirSync(join(evil, 'inner/lib/quevra-desktop'), { recursive: true });
  writeFileSync(join(evil, 'x'), 'outside\n');
  writeFileSync(join(evil, 'inner/lib/quevra-desktop/quevra-desktop'), '#!/bin/sh\n', { mode: 0o755 });
  symlinkSync('/etc/passwd', join(evil, 'inner/lib/quevra-desktop/passwd'));
  const inner = join(evil, 'inner');
  const dotdot = tarball('dotdot.tar.gz', inner, ['lib/quevra-desktop/quevra-desktop', '../x'], ['-P']);
  const absolute = tarball('absolute.tar.gz', inner, ['lib/quevra-desktop/quevra-desktop', join(evil, 'x')], ['-P']);
  const linkOut = tarball('link-out.tar.gz', inner, ['lib']);
  // The program's folder a link to another folder that holds the program.
  const linkedTree = join(root, 'linked');
  mkdirSync(join(linkedTree, 'lib/other'), { recursive: true });
  writeFileSync(join(linkedTree, 'lib/other/quevra-desktop'), '#!/bin/sh\n', { mode: 0o755 });
  symlinkSync('other', join(linkedTree, 'lib/quevra-desktop'));
  const linked = tarball('linked.tar.gz', linkedTree, ['lib']);
  // A member whose header gives 3 GiB (sparse, so the archive stays small).
  const bigTree = join(root, 'big');
  mkdirSync(join(bigTree, 'lib/quevra-desktop'), { recursive: true });
  writeFileSync(join(bigTree, PROGRAM), '#!/bin/sh\n', { mode: 0o755 });
  run('truncate', ['-s', '3G', join(bigTree, 'lib/quevra-desktop/big')]);
  const big = tarball('big.tar.gz', bigTree, ['lib'], ['--sparse']);

  // [name, archive served, signature, served truncated, expected step, expected text]
  const cases = [
    ['wrong key', good, sign(otherKey, update), false, 'download', /made with the key [0-9A-F]{16}, not the update key [0-9A-F]{16}/],
    ['flipped byte', flipped, sign(key, update), false, 'download', /the archive does not match its signature/],
    ['signature of another file', good, sign(key, dotdot), false, 'download', /the archive does not match its signature/],
    ['truncated download', good, sign(key, update), true, 'download', /ended early/],
    ['member "../x"', readFileSync(dotdot), sign(key, dotdot), false, 'install', /member "\.\.\/x" leaves the installation/],
    ['absolute member', readFileSync(absolute), sign(key, absolute), false, 'install', /member "\/.*\/x" leaves the installation/],
    ['link out of the tree', readFileSync(linkOut), sign(key, linkOut), false, 'install', /passwd" links outside the installation \(\/etc\/passwd\)/],
    ['signed as an older version', good, sign(key, update, { version: '0.5.0' }), false, 'download',
      /signature is for the version "0\.5\.0", not the offered "0\.9\.0"/],
    ['signed for another platform', good, sign(key, update, { platform: OTHER_PLATFORM }), false, 'download',
      new RegExp(`signature is for the platform "${OTHER_PLATFORM}", not the offered "${PLATFORM}"`)],
    ['signed as another file', good, sign(key, update, { name: 'other.tar.gz' }), false, 'download',
      /signature is for the file "other\.tar\.gz", not the offered "update\.tar\.gz"/],
    ['a trusted comment that names no release', good, sign(key, update, { comment: 'quevra update' }), false, 'download',
      /signature does not name the release it is for: its trusted comment "quevra update" has no version/],
    ['the program folder a link', readFileSync(linked), sign(key, linked), false, 'install',
      /lib\/quevra-desktop is a link where a folder must be/],
    ['a member over the size limit', readFileSync(big), sign(key, big), false, 'install',
      /member "lib\/quevra-desktop\/big" is 3221225472 bytes, more than the \d+ bytes left/],
  ];
  const before = snapshot(prefix);
  for (const [name, archive, signature, cut, step, why] of cases) {
    const path = `case-${cases.findIndex((c) => c[0] === name)}/${ARCHIVE_NAME}`;
    const url = serve(path, archive);
    if (cut) truncated.add(`/${path}`);
    const endpoint = serve(`${path}.json`, manifest(NEXT_VERSION, url, signature));
    const { lines } = await drive(endpoint, key.pubkey, 'update');
    const last = lines.at(-1);
    assert.equal(last.step, step, `${name}: ${JSON.stringify(lines)}`);
    assert.match(last.error, why, name);
    assert.deepEqual(snapshot(prefix), before, `${name} changed the installation`);
  }
});

test('a newer version is offered, downloaded with its progress, installed and then runs', async () => {
  const bytes = readFileSync(update);
  const url = serve(`good/${ARCHIVE_NAME}`, bytes);
  const endpoint = serve('good.json', manifest(NEXT_VERSION, url, sign(key, update, { legacy: true })));
  // What an install killed mid-way leaves beside the installation.
  mkdirSync(join(prefix, 'lib/.quevra-desktop-update-killed/tree/lib'), { recursive: true });
  writeFileSync(join(prefix, 'lib/.quevra-desktop-update-killed/tree/lib/half'), 'half');
  const { lines } = await drive(endpoint, key.pubkey, 'update');

  assert.deepEqual(lines[0], { check: { version: NEXT_VERSION, currentVersion: CURRENT,
    notes: `Release ${NEXT_VERSION}`, pubDate: '2026-12-01T00:00:00Z' } });
  const events = lines.filter((l) => l.event).map((l) => l.event);
  assert.deepEqual(events[0], { event: 'Started', data: { contentLength: bytes.length } });
  assert.deepEqual(events.at(-1), { event: 'Finished' });
  const chunks = events.slice(1, -1);
  assert.ok(chunks.length > 0 && chunks.every((e) => e.event === 'Progress'));
  assert.equal(chunks.reduce((sum, e) => sum + e.data.chunkLength, 0), bytes.length);
  assert.deepEqual(lines.at(-1), { installed: true });

  assert.deepEqual(snapshot(join(prefix, 'lib/quevra-desktop')), snapshot(join(nextTree, 'lib/quevra-desktop')));
  assert.deepEqual(readdirSync(join(prefix, 'lib')), ['quevra-desktop'], 'the staging folders are gone');

  // Started anew, the installed program is the new one.
  const app = Headless.start({ bin: join(prefix, 'bin/quevra-desktop') });
  try {
    const answer = await app.call('plugin:app|version');
    assert.deepEqual(answer.ok, NEXT_VERSION);
  } finally {
    await app.kill();
  }
  assert.ok(!existsSync(join(prefix, 'x')));
});

test('an update installed while the program runs is what its restart becomes: one primary of the new version', async (t) => {
  const running = join(root, 'running');
  run('cmake', ['--install', BUILD_DIR, '--prefix', running, '--strip']);
  const installed = realpathSync(join(running, PROGRAM));
  // Both launches share the folders; the clean-up of the first ends both before removing them.
  const home = makeTestHome();
  const launch = () => Headless.start({ home, bin: join(running, 'bin/quevra-desktop') });
  const app = launch();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  assert.equal((await app.call('plugin:app|version')).ok, CURRENT);

  // The program's endpoint and key are its build's own: the driver installs, as its updater would.
  const url = serve(`running/${ARCHIVE_NAME}`, readFileSync(update));
  const endpoint = serve('running.json', manifest(NEXT_VERSION, url, sign(key, update)));
  const { lines } = await drive(endpoint, key.pubkey, 'update', { bin: installed });
  assert.deepEqual(lines.at(-1), { installed: true }, JSON.stringify(lines));

  const { pid } = app.child;
  app.send({ id: 'restart', cmd: 'plugin:process|restart', args: {} });
  const recorded = await app.waitFor((l) => l.restart);
  assert.deepEqual(recorded.restart, { program: installed, args: ['--headless'] });
  const from = app.lines.indexOf(recorded);
  await app.waitFor((l) => l.tray, { from });
  assert.equal(app.child.exitCode, null);
  assert.equal(app.child.pid, pid);
  assert.equal((await app.call('plugin:app|version')).ok, NEXT_VERSION);
  assert.equal(readFileSync(`/proc/${pid}/exe`).equals(readFileSync(join(nextTree, PROGRAM))), true);

  const further = launch();
  assert.deepEqual(await further.exited, { code: 0, signal: null });
  assert.equal(further.lines.length, 0);
  await app.waitFor((l) => l.window === 'main' && l.op === 'show', { from });
});

test('the program answers the updater commands: from its build tree it offers nothing', async () => {
  const app = Headless.start();
  try {
    assert.deepEqual(await app.call('plugin:updater|check'), { id: 1, ok: null });
    await app.waitForStderr('updates come from a new build');
    assert.equal(app.stderr.split('\n').filter((l) => l.startsWith('updater: ')).length, 1);
    const cases = [
      ['plugin:updater|download', {}, /invalid args `onEvent` for command `plugin:updater\|download`: expected a channel/],
      ['plugin:updater|download', { onEvent: { __channel: 5 } }, /^no update to download: check for one first$/],
      ['plugin:updater|download_and_install', { onEvent: { __channel: 6 } }, /^no update to download/],
      ['plugin:updater|install', {}, /^no downloaded update to install: download it first$/],
    ];
    for (const [cmd, args, why] of cases) {
      const answer = await app.call(cmd, args);
      assert.match(answer.err ?? '', why, `${cmd}: ${JSON.stringify(answer)}`);
    }
    const refused = await app.call('plugin:updater|check', {}, { window: 'settings' });
    assert.match(refused.err, /^plugin:updater\|check is not allowed in window "settings"/);
  } finally {
    await app.kill();
  }
});
