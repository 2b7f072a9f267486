// Launch at login through the XDG autostart entry of the app in the user's configuration folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BIN, Headless, makeTestHome } from '../support/headless.mjs';

const entryOf = (config) => join(config, 'autostart', 'com.quevra.desktop.desktop');

const folders = [
  { name: '$XDG_CONFIG_HOME/autostart', env: () => ({}), config: (home) => home.config },
  { name: '~/.config/autostart without XDG_CONFIG_HOME', env: () => ({ XDG_CONFIG_HOME: '' }), config: (home) => join(home.home, '.config') },
];

for (const f of folders) {
  test(`enable writes the entry in ${f.name}; is_enabled follows it; disable removes it`, async (t) => {
    const home = makeTestHome();
    const app = Headless.start({ home, env: f.env(), args: ['--some-flag'] });
    t.after(() => app.kill());
    const entry = entryOf(f.config(home));
    assert.equal((await app.call('plugin:autostart|is_enabled')).ok, false);
    assert.equal((await app.call('plugin:autostart|enable')).ok, null);
    // The installed program with no arguments of this launch.
    assert.equal(readFileSync(entry, 'utf8'),
      '[Desktop Entry]\nType=Application\nName=Quevra\n' +
      `Exec=${realpathSync(BIN)}\nTerminal=false\nX-GNOME-Autostart-enabled=true\n`);
    assert.ok(app.lines.some((l) => l.autostart?.enabled === true && l.autostart.entry === entry));
    assert.equal((await app.call('plugin:autostart|is_enabled')).ok, true);
    assert.equal((await app.call('plugin:autostart|disable')).ok, null);
    assert.equal(existsSync(entry), false);
    assert.equal((await app.call('plugin:autostart|is_enabled')).ok, false);
    assert.equal((await app.call('plugin:autostart|disable')).ok, null, 'nothing to remove is no error');
  });
}

test('a program path with reserved characters is quoted in the Exec line as the desktop entry rules say', async (t) => {
  const home = makeTestHome();
  const folder = join(home.root, 'my "apps" 100% $HOME\\');
  mkdirSync(folder);
  const bin = join(folder, 'quevra-desktop');
  copyFileSync(BIN, bin);
  chmodSync(bin, 0o755);
  const app = Headless.start({ home, bin });
  t.after(() => app.kill());
  assert.equal((await app.call('plugin:autostart|enable')).ok, null);
  const exec = readFileSync(entryOf(home.config), 'utf8').split('\n').find((l) => l.startsWith('Exec='));
  assert.equal(exec, `Exec="${home.root}/my \\\\"apps\\\\" 100%% \\\\$HOME\\\\\\\\/quevra-desktop"`);
});

test('an entry that cannot be written is a clear error that names it', async (t) => {
  const home = makeTestHome();
  writeFileSync(join(home.config, 'autostart'), 'a file where the folder goes');
  const app = Headless.start({ home });
  t.after(() => app.kill());
  const answer = await app.call('plugin:autostart|enable');
  assert.match(answer.err, new RegExp(`^cannot write the autostart entry ${entryOf(home.config)}: Not a directory$`));
  assert.equal((await app.call('plugin:autostart|is_enabled')).ok, false);
});
