import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Headless } from '../support/headless.mjs';

// Each case: a call and what its answer must be. `err` is the exact rejection text; `notArgs`
// means the call got past decoding (whatever its command then answered).
const cases = [
  {
    name: 'unknown keys are ignored',
    cmd: 'list_vaults', args: { extra: 1, another: 'x' }, notArgs: true,
  },
  {
    name: 'a name differing only in case is unknown',
    cmd: 'List_vaults', args: {}, err: 'command List_vaults not found',
  },
  {
    name: 'an unknown name is rejected naming it',
    cmd: 'list_vault', args: {}, err: 'command list_vault not found',
  },
  {
    name: 'a missing text is rejected before the command runs',
    cmd: 'clone_vault', args: { url: 'https://example.invalid/r.git' },
    err: 'invalid args `name` for command `clone_vault`: command clone_vault missing required key name',
  },
  {
    name: 'an optional text may be absent',
    cmd: 'clone_vault', args: { url: 'u', name: 'n' }, notArgs: true,
  },
  {
    name: 'an optional text may be null',
    cmd: 'clone_vault', args: { url: 'u', name: 'n', githubToken: null }, notArgs: true,
  },
  {
    name: 'an optional text of another type is rejected',
    cmd: 'clone_vault', args: { url: 'u', name: 'n', githubToken: 5 },
    err: 'invalid args `githubToken` for command `clone_vault`: invalid type: a number, expected a string or null',
  },
  {
    name: 'the first bad argument decides',
    cmd: 'write_document', args: { vaultName: 1, path: 2 },
    err: 'invalid args `vaultName` for command `write_document`: invalid type: a number, expected a string',
  },
  {
    name: 'a boolean given as a string is rejected',
    cmd: 'set_meeting_prompt_enabled', args: { enabled: 'true' },
    err: 'invalid args `enabled` for command `set_meeting_prompt_enabled`: invalid type: a string, expected a boolean',
  },
  {
    name: 'start_agent_run needs a prompt',
    cmd: 'start_agent_run',
    args: { runId: 'r', vaultName: 'v', extraVaultNames: [], agent: 'claude', mcpEndpoint: 'e', mcpToken: 't', unattended: false, onEvent: { __channel: 1 } },
    err: 'invalid args `prompt` for command `start_agent_run`: command start_agent_run missing required key prompt',
  },
  {
    name: 'a list of text must hold only strings',
    cmd: 'open_vault_in_claude_code', args: { vaultName: 'v', extraVaultNames: ['a', 3] },
    err: 'invalid args `extraVaultNames` for command `open_vault_in_claude_code`: invalid type: a number, expected a string',
  },
  {
    name: 'a channel must be a channel reference',
    cmd: 'start_system_audio', args: { onPcm: 'pcm' },
    err: 'invalid args `onPcm` for command `start_system_audio`: invalid type: a string, expected a channel reference',
  },
  {
    name: 'labels need all three texts',
    cmd: 'set_tray_labels', args: { labels: { open: 'Öffnen', meetings: 'Besprechungen' } },
    err: 'invalid args `labels` for command `set_tray_labels`: missing field `quit`',
  },
  {
    name: 'labels must be texts',
    cmd: 'set_tray_labels', args: { labels: { open: 'a', meetings: 'b', quit: false } },
    err: 'invalid args `labels` for command `set_tray_labels`: invalid type for field `quit`: expected a string',
  },
];

test('argument decoding follows the command table', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  for (const c of cases) {
    const answer = await app.call(c.cmd, c.args);
    if (c.err) {
      assert.equal(answer.err, c.err, c.name);
    } else {
      assert.ok(!('err' in answer) || !String(answer.err).startsWith('invalid args'), `${c.name}: ${JSON.stringify(answer)}`);
    }
  }
});

test('every failure is a rejected string, never a resolved null', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  const answer = await app.call('read_document', { vaultName: 'missing', path: 'a.md' });
  assert.ok('err' in answer && typeof answer.err === 'string' && answer.err.length > 0, JSON.stringify(answer));
});

test('set_tray_labels refuses a repeated key of its labels; other repeated keys change nothing', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  const cases = [
    // name, the labels object as sent, the answer
    ['quit twice', '{"open":"a","meetings":"b","quit":"c","quit":"d"}',
      { err: 'invalid args `labels` for command `set_tray_labels`: duplicate field `quit`' }],
    ['open twice, the second one not a text', '{"open":"a","open":5,"meetings":"b","quit":"c"}',
      { err: 'invalid args `labels` for command `set_tray_labels`: duplicate field `open`' }],
    ['an ignored key twice', '{"open":"a","meetings":"b","quit":"c","extra":1,"extra":2}', { ok: null }],
    ['a repeated key one level down', '{"open":"a","meetings":"b","quit":"c","x":{"quit":1,"quit":2}}', { ok: null }],
    ['each key once', '{"open":"a","meetings":"b","quit":"c"}', { ok: null }],
  ];
  let id = 1000;
  for (const [name, labels, expected] of cases) {
    const sent = ++id;
    app.send(`{"id":${sent},"cmd":"set_tray_labels","args":{"labels":${labels}}}`);
    const answer = await app.waitFor((line) => line.id === sent && ('ok' in line || 'err' in line));
    assert.deepEqual(answer, { id: sent, ...expected }, name);
  }
});
