// What installing lays out, through the real tools: `cmake --install` into a temporary prefix,
// the .deb and the .tar.gz CPack makes, and the quevra: link handler after a user's own install.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { after, test } from 'node:test';

const BUILD_DIR = process.env.QUEVRA_BUILD_DIR;
const ENTRY = 'share/applications/com.quevra.desktop.desktop';
const ICONS = [32, 128, 256].map((size) => [size, `share/icons/hicolor/${size}x${size}/apps/com.quevra.desktop.png`]);
// Every file and link an installation holds, relative to its prefix.
const EXPECTED = [
  'bin/quevra-desktop',
  'lib/quevra-desktop/quevra-child-keeper',
  'lib/quevra-desktop/quevra-desktop',
  'lib/quevra-desktop/quevra-session-reaper',
  'lib/quevra-desktop/quevra-shell-gtk.so',
  ENTRY,
  ...ICONS.map(([, path]) => path),
].sort();

const root = mkdtempSync(join(tmpdir(), 'quevra-packaging-'));
after(() => rmSync(root, { recursive: true, force: true }));

// A clean environment for one HOME: no desktop session, the XDG folders at their defaults.
function homeEnv(home) {
  const env = { ...process.env, HOME: home };
  for (const name of Object.keys(env)) {
    if (name.startsWith('XDG_') || name === 'DESKTOP_SESSION') delete env[name];
  }
  return env;
}

function run(cmd, args, env = homeEnv(join(root, 'nobody'))) {
  return execFileSync(cmd, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

function filesUnder(dir) {
  const out = [];
  const walk = (at) => {
    for (const name of readdirSync(at)) {
      const path = join(at, name);
      if (lstatSync(path).isDirectory()) walk(path);
      else out.push(relative(dir, path));
    }
  };
  walk(dir);
  return out.sort();
}

// Files and links of an archive listing (`tar -tv` or `dpkg-deb -c`), relative to `prefix`.
function listedFiles(listing, prefix) {
  return listing.trim().split('\n')
    .filter((line) => /^[-l]/.test(line))
    .map((line) => line.split(/\s+/)[5].replace(/^\.\//, '').replace(prefix, ''))
    .sort();
}

function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG', file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('cmake --install lays out the program, its module, the desktop entry and the icons only', () => {
  const prefix = join(root, 'prefix');
  run('cmake', ['--install', BUILD_DIR, '--prefix', prefix]);
  assert.deepEqual(filesUnder(prefix), EXPECTED);
  assert.equal(readlinkSync(join(prefix, 'bin/quevra-desktop')), '../lib/quevra-desktop/quevra-desktop');

  const entry = readFileSync(join(prefix, ENTRY), 'utf8');
  assert.match(entry, new RegExp(`^Exec="${prefix}/bin/quevra-desktop" %u$`, 'm'));
  assert.match(entry, /^MimeType=x-scheme-handler\/quevra;$/m);
  assert.match(entry, /^Icon=com\.quevra\.desktop$/m);
  assert.equal(run('desktop-file-validate', [join(prefix, ENTRY)]), '');
  for (const [size, path] of ICONS) assert.deepEqual(pngSize(join(prefix, path)), [size, size], path);
});

test('CPack makes a .deb of the same files for /usr and the .tar.gz the updater installs', () => {
  const out = join(root, 'packages');
  run('cpack', ['--config', join(BUILD_DIR, 'CPackConfig.cmake'), '-B', out,
    '-D', 'CPACK_DEBIAN_COMPRESSION_TYPE=gzip']);
  const deb = readdirSync(out).find((name) => name.endsWith('.deb'));
  const tgz = readdirSync(out).find((name) => name.endsWith('.tar.gz'));
  assert.ok(deb && tgz, readdirSync(out).join(' '));

  assert.deepEqual(listedFiles(run('dpkg-deb', ['-c', join(out, deb)]), 'usr/'), EXPECTED);
  assert.deepEqual(listedFiles(run('tar', ['-tvzf', join(out, tgz)]), ''), EXPECTED);

  const depends = run('dpkg-deb', ['-f', join(out, deb), 'Depends']);
  for (const name of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libcurl4', 'libarchive13', 'libsodium23', 'libpulse0', 'git']) {
    assert.match(depends, new RegExp(`(^|, )${name.replace(/\./g, '\\.')}(,|$)`, 'm'), name);
  }
  const control = join(root, 'control');
  run('dpkg-deb', ['-e', join(out, deb), control]);
  assert.match(readFileSync(join(control, 'postinst'), 'utf8'), /update-desktop-database -q \/usr\/share\/applications/);
  const extracted = join(root, 'extracted');
  run('dpkg-deb', ['-x', join(out, deb), extracted]);
  assert.match(readFileSync(join(extracted, 'usr', ENTRY), 'utf8'), /^Exec="\/usr\/bin\/quevra-desktop" %u$/m);
});

test('a user install into ~/.local makes its entry the handler of quevra: links', () => {
  const home = join(root, 'home');
  mkdirSync(home);
  const env = homeEnv(home);
  const query = () => run('xdg-mime', ['query', 'default', 'x-scheme-handler/quevra'], env).trim();
  assert.equal(query(), '');
  run('cmake', ['--install', BUILD_DIR, '--prefix', join(home, '.local')], env);
  assert.equal(query(), 'com.quevra.desktop.desktop');
  assert.match(readFileSync(join(home, '.local/share/applications/mimeinfo.cache'), 'utf8'),
    /^x-scheme-handler\/quevra=com\.quevra\.desktop\.desktop;$/m);
});
