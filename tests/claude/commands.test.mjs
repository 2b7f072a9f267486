// The three commands of the `claude` tool, driven through the headless program with stand-ins for
// the tool, the login shell and the terminal emulator that record what they were given.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Headless, makeTestHome } from '../support/headless.mjs';

function script(path, body) {
  writeFileSync(path, `#!/bin/sh\n${body}`);
  chmodSync(path, 0o755);
}

// Records the arguments (one a line) and the environment of every run under `log/<name>-<n>`.
// Only absolute paths: some tests give the program a search path without the system folders.
const record = (log, name) => `n=$(/bin/ls '${log}' | /bin/grep -c '^${name}-')
d='${log}/${name}-'$n.tmp; /bin/mkdir "$d"
for a in "$@"; do printf '%s\\n' "$a"; done > "$d/args"
/usr/bin/env > "$d/env"
echo $$ > "$d/pid"
/bin/mv "$d" '${log}/${name}-'$n
`;

function setUp({ tool = true, terminal = true, systemPath = true } = {}) {
  const home = makeTestHome();
  const bin = join(home.root, 'bin');
  const log = join(home.root, 'log');
  const tmp = join(home.root, 'tmp');
  for (const dir of [bin, log, tmp, join(home.home, '.local/bin')]) mkdirSync(dir, { recursive: true });
  // The login shell knows nothing, so the lookup goes on to ~/.local/bin.
  script(join(bin, 'login-shell'), `${record(log, 'shell')}exit 1\n`);
  if (tool) {
    script(join(home.home, '.local/bin/claude'), `${record(log, 'claude')}
case "$1 $2" in
  '--version ') echo '2.1.348 (Claude Code)';;
  'mcp remove') echo "No MCP server named $6" >&2; exit 1;;
  'mcp add-json') /bin/cat > "${log}/claude-$n/stdin"; echo "Added http MCP server $5 to user config";;
esac\n`);
  }
  if (terminal) script(join(bin, 'x-terminal-emulator'), `${record(log, 'terminal')}exec /bin/sleep 30\n`);
  const app = Headless.start({
    home,
    env: {
      SHELL: join(bin, 'login-shell'),
      PATH: systemPath ? `${bin}:${process.env.PATH}` : bin,
      TMPDIR: tmp,
      ANTHROPIC_API_KEY: 'sk-ant-must-not-leak',
    },
  });
  return { app, home, log, tmp };
}

function runs(log, name) {
  return readdirSync(log)
    .filter((entry) => entry.startsWith(`${name}-`) && !entry.endsWith('.tmp'))
    .sort((a, b) => Number(a.split('-')[1]) - Number(b.split('-')[1]))
    .map((entry) => ({
      args: readFileSync(join(log, entry, 'args'), 'utf8').split('\n').slice(0, -1),
      env: readFileSync(join(log, entry, 'env'), 'utf8'),
      pid: Number(readFileSync(join(log, entry, 'pid'), 'utf8')),
    }));
}

// The terminal is started detached: the command answers before the stand-in has written its record.
async function waitForRuns(log, name, count) {
  const giveUp = Date.now() + 30000;
  while (runs(log, name).length < count && Date.now() < giveUp) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return runs(log, name);
}

function assertNoApiKey(log) {
  for (const name of ['shell', 'claude', 'terminal']) {
    for (const run of runs(log, name)) assert.ok(!run.env.includes('ANTHROPIC_API_KEY'), `${name} saw the key`);
  }
}

function makeVault(home, name) {
  const folder = join(home.data, 'com.quevra.desktop', 'vaults', name);
  mkdirSync(folder, { recursive: true });
  execFileSync('git', ['init', '-q', folder]);
  return folder;
}

test('detect_claude_cli answers found, path and version, and none of its children sees the API key', async (t) => {
  const { app, home, log } = setUp();
  t.after(() => app.kill());
  const answer = await app.call('detect_claude_cli');
  assert.deepEqual(Object.keys(answer.ok), ['found', 'path', 'version']);
  assert.deepEqual(answer.ok, {
    found: true,
    path: join(home.home, '.local/bin/claude'),
    version: '2.1.348 (Claude Code)',
  });
  assert.deepEqual(runs(log, 'shell')[0].args, ['-l', '-c', "command -v 'claude'"]);
  assert.deepEqual(runs(log, 'claude')[0].args, ['--version']);
  assertNoApiKey(log);
});

test('detect_claude_cli without the tool answers found false', async (t) => {
  const { app } = setUp({ tool: false });
  t.after(() => app.kill());
  const answer = await app.call('detect_claude_cli');
  assert.equal(JSON.stringify(answer.ok), '{"found":false,"path":null,"version":null}');
});

test('register_claude_mcp checks, then removes and adds the hosted server', async (t) => {
  const { app, log } = setUp();
  t.after(() => app.kill());
  const endpoint = 'https://api.example.com/functions/v1/mcp';
  assert.deepEqual(await app.call('register_claude_mcp', { endpoint: 'https://api.example.com/mcp', token: 'x' }),
    { id: 1, err: 'unsupported MCP endpoint: https://api.example.com/mcp' });
  assert.equal((await app.call('register_claude_mcp', { endpoint, token: 'quevra_pat_a b' })).err, 'invalid Quevra PAT');
  assert.equal(runs(log, 'claude').length, 0);

  const answer = await app.call('register_claude_mcp', { endpoint, token: 'quevra_pat_abc' });
  assert.equal(answer.ok, 'Added http MCP server quevra to user config');
  assert.deepEqual(runs(log, 'claude').map((run) => run.args), [
    ['mcp', 'remove', '--scope', 'user', 'quevra'],
    ['mcp', 'add-json', '--scope', 'user', 'quevra', '-'],
  ]);
  const entry = readFileSync(join(log, 'claude-1', 'stdin'), 'utf8');
  assert.deepEqual(JSON.parse(entry), { type: 'http', url: endpoint, headers: { Authorization: 'Bearer quevra_pat_abc' } });
  assert.ok(!runs(log, 'claude')[1].env.includes('quevra_pat_abc'), 'the token stays out of the tool\'s environment');
  assertNoApiKey(log);
});

test('register_claude_mcp without the tool is refused', async (t) => {
  const { app } = setUp({ tool: false });
  t.after(() => app.kill());
  const answer = await app.call('register_claude_mcp', {
    endpoint: 'http://localhost:54321/functions/v1/mcp', token: 'quevra_pat_x' });
  assert.equal(answer.err, 'claude CLI not found on this machine');
});

test('open_vault_in_claude_code writes the script and answers while the terminal keeps running', async (t) => {
  const { app, home, log, tmp } = setUp();
  t.after(async () => {
    // The stand-in terminals run in sessions of their own and outlive the program.
    for (const run of runs(log, 'terminal')) {
      try {
        process.kill(run.pid, 'SIGKILL');
      } catch {}
    }
    await app.kill();
  });
  const notes = makeVault(home, 'notes');
  const team = makeVault(home, 'team docs');
  const other = makeVault(home, 'other');

  assert.equal((await app.call('open_vault_in_claude_code', { vaultName: 'notes', extraVaultNames: ['nope'] })).err,
    'vault not found: nope');
  assert.equal(runs(log, 'claude').length + runs(log, 'terminal').length, 0);

  const answer = await app.call('open_vault_in_claude_code', {
    vaultName: 'notes', extraVaultNames: ['team docs', 'other'], initialPrompt: "what's new?" });
  assert.equal(answer.ok, null);
  await app.call('open_vault_in_claude_code', { vaultName: 'other', extraVaultNames: [] });

  const started = await waitForRuns(log, 'terminal', 2);
  assert.equal(started.length, 2);
  const scripts = started.map((run) => {
    assert.equal(run.args.length, 2);
    assert.equal(run.args[0], '-e');
    assert.match(run.args[1], new RegExp(`^${tmp}/quevra-claude/open-vault-[0-9]+\\.command$`));
    return readFileSync(run.args[1], 'utf8');
  });
  const tool = join(home.home, '.local/bin/claude');
  assert.equal(scripts[0], `#!/bin/sh\ncd '${notes}' || exit 1\nexec '${tool}' --add-dir '${team}' --add-dir '${other}' 'what'\\''s new?'\n`);
  assert.equal(scripts[1], `#!/bin/sh\ncd '${other}' || exit 1\nexec '${tool}'\n`);
  assertNoApiKey(log);
});

test('open_vault_in_claude_code without the tool or a terminal answers the failure', async (t) => {
  const without_tool = setUp({ tool: false });
  t.after(() => without_tool.app.kill());
  makeVault(without_tool.home, 'notes');
  assert.equal((await without_tool.app.call('open_vault_in_claude_code', { vaultName: 'notes', extraVaultNames: [] })).err,
    'claude CLI not found on this machine');

  const without_terminal = setUp({ terminal: false, systemPath: false });
  t.after(() => without_terminal.app.kill());
  makeVault(without_terminal.home, 'notes');
  const answer = await without_terminal.app.call('open_vault_in_claude_code', {
    vaultName: 'notes', extraVaultNames: [], initialPrompt: null });
  assert.match(answer.err, /^no terminal emulator found: .*x-terminal-emulator.*xterm.*install one/);
});
