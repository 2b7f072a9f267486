// The window toolkit is a module loaded only for real windows.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { BIN, Headless, makeTestHome } from '../support/headless.mjs';

test('the headless program never maps GTK or WebKitGTK', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  const maps = readFileSync(`/proc/${app.child.pid}/maps`, 'utf8');
  for (const library of ['libwebkit2gtk-4.1', 'libjavascriptcoregtk', 'libgtk-3', 'libgdk-3']) {
    assert.ok(!maps.includes(library), `${library} is mapped`);
  }
});

test('without its module beside the executable the windowed program says which file it lacks', (t) => {
  const home = makeTestHome();
  t.after(() => home.remove());
  const bin = join(home.root, 'quevra-desktop');
  copyFileSync(BIN, bin);
  const run = spawnSync(bin, [], { env: { ...process.env, ...home.env }, encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 1, run.stderr);
  const module = join(home.root, 'quevra-shell-gtk.so');
  assert.match(run.stderr,
    new RegExp(`^error while building the application: failed to load the windowed shell ${module}: .*No such file`, 'm'));
});
