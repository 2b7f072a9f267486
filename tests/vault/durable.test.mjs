// A save answered as done survives a power cut: the app's own system calls, traced with strace,
// show the folder of each written document synced after the rename that puts the text in place,
// and every folder a write made synced into the folder that holds it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { BIN, Headless, makeTestHome } from '../support/headless.mjs';

const home = makeTestHome('quevra-durable-');
after(async () => {
  const apps = [...home.apps];
  if (apps.length > 0) await apps[0].kill();
  else home.remove();
});

// The traced calls of every thread, in each thread's order: {call, args, result}.
function tracedCalls(prefix) {
  const folder = dirname(prefix);
  const threads = [];
  for (const name of readdirSync(folder).filter((n) => n.startsWith('trace.'))) {
    const calls = [];
    for (const line of readFileSync(join(folder, name), 'utf8').split('\n')) {
      const match = /^(\w+)\((.*)\)\s+=\s+(-?\d+)/.exec(line);
      if (match) calls.push({ call: match[1], args: match[2], result: Number(match[3]) });
    }
    threads.push(calls);
  }
  return threads;
}

// Whether some thread made `made` (a call that succeeded) and later synced the folder `folder`
// through a descriptor of it.
function syncedAfter(threads, made, folder) {
  const syncsFolder = (c) => c.call === 'fsync' && c.result === 0 && /^\d+</.test(c.args) && c.args.endsWith(`<${folder}>`) && !c.args.slice(c.args.indexOf('<') + 1).includes('<');
  return threads.some((calls) => {
    const at = calls.findIndex((c) => c.result === 0 && made(c));
    return at >= 0 && calls.slice(at + 1).some(syncsFolder);
  });
}

test('a write syncs its folder after the rename, and each folder it makes into the one above', async () => {
  const vault = join(home.data, 'com.quevra.desktop', 'vaults', 'notes');
  mkdirSync(join(vault, 'docs'), { recursive: true });
  execFileSync('git', ['init', '-q'], { cwd: vault });
  writeFileSync(join(vault, 'docs', 'a.md'), 'old\n');
  const trace = join(home.root, 'trace');
  const traced = join(home.root, 'traced-app');
  writeFileSync(
    traced,
    `#!/bin/sh\nexec strace -ff -y -qq -o '${trace}' ` +
      `-e trace=mkdir,mkdirat,rename,renameat,renameat2,fsync,fdatasync '${BIN}' "$@"\n`,
  );
  chmodSync(traced, 0o755);
  const app = Headless.start({ home, bin: traced });
  for (const [path, markdown] of [['docs/a.md', 'new\n'], ['docs/new/deeper/b.md', 'b\n']]) {
    assert.deepEqual(await app.call('write_document', { vaultName: 'notes', path, markdown }), { id: app.nextId - 1, ok: null });
    assert.equal(readFileSync(join(vault, path), 'utf8'), markdown);
  }
  await app.endInput();

  const threads = tracedCalls(trace);
  const docs = join(vault, 'docs');
  // rename(from, to), renameat(…, folder, name) or renameat2(…, folder, name, flags).
  const renamedTo = (folder, name) => (c) =>
    c.call.startsWith('rename') &&
    (c.args.endsWith(`"${folder}/${name}"`) || c.args.endsWith(`<${folder}>, "${name}"`) ||
      c.args.includes(`<${folder}>, "${name}", `));
  const madeIn = (folder, name) => (c) =>
    (c.call === 'mkdirat' && /^\d+</.test(c.args) && c.args.includes(`<${folder}>, "${name}", `)) ||
    (c.call === 'mkdir' && c.args.startsWith(`"${folder}/${name}", `));
  const cases = [
    ['the rename into an existing folder', renamedTo(docs, 'a.md'), docs],
    ['the rename into a new nested folder', renamedTo(join(docs, 'new', 'deeper'), 'b.md'), join(docs, 'new', 'deeper')],
    ['the new folder docs/new', madeIn(docs, 'new'), docs],
    ['the new folder docs/new/deeper', madeIn(join(docs, 'new'), 'deeper'), join(docs, 'new')],
  ];
  for (const [what, made, folder] of cases) {
    assert.ok(threads.some((calls) => calls.some((c) => c.result === 0 && made(c))), `${what}: not traced`);
    assert.ok(syncedAfter(threads, made, folder), `${what}: ${folder} is not synced after it`);
  }
});
