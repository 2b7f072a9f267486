// Numbers that no argument can hold, sent to every shell command and every one of the program's
// commands of the real program: each is refused with the text that names its argument, no
// command ends the program, and (on the sanitizer build) none is converted to a type that cannot
// hold it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Headless, SOURCE_DIR } from '../support/headless.mjs';

// As JSON text: fractions, negatives, beyond every integer type, beyond a double (which reads as
// infinity), and NaN as the text a page would send for it.
const HOSTILE = ['1.5', '-1', '-0.5', '1e300', '1e400', '18446744073709551616', '4294967296',
  '-9223372036854775809', '"NaN"'];
const MARK = '@hostile@';

const whole = (low, high) => (n) => typeof n === 'number' && Number.isInteger(n) && n >= low && n < high;
const finite = (low, high) => (n) => typeof n === 'number' && Number.isFinite(n) && n >= low && n <= high;
// What each kind of argument takes, as a test of the number as JavaScript reads the same text.
const FITS = {
  u16: whole(0, 2 ** 16),
  u32: whole(0, 2 ** 32),
  i32: whole(-(2 ** 31), 2 ** 31),
  u64: whole(0, 2 ** 64),
  count: whole(0, 2 ** 63),
  f64: finite(-Number.MAX_VALUE, Number.MAX_VALUE),
  size: finite(0, 2 ** 31 - 1),
  pixel: finite(-(2 ** 31), 2 ** 31 - 1),
};

const escape = (text) => text.replace(/[|\\^$.*+?()[\]{}]/g, '\\$&');
const refusal = (cmd, key) => new RegExp(`^invalid args \`${escape(key)}\` for command \`${escape(cmd)}\`: `);

let app;
before(async () => {
  app = Headless.start();
  await app.waitFor((line) => line.tray);
});
after(async () => app?.kill());

// Calls `cmd` with the JSON text of `args`, the mark replaced by `number`.
function callWith(cmd, args, number) {
  const id = app.nextId++;
  const text = JSON.stringify({ id, cmd, args }).replaceAll(`"${MARK}"`, number);
  app.send(text);
  return app.waitFor((line) => line.id === id && ('ok' in line || 'err' in line));
}

function assertStillRunning() {
  assert.equal(app.status, undefined, `the program ended: ${app.stderr}`);
  assert.doesNotMatch(app.stderr, /runtime error|AddressSanitizer|terminate called/);
}

// The keys that the shell's commands read, every one of them hostile at once.
const EVERY_KEY = ['rid', 'position', 'directory', 'x', 'y', 'value', 'code', 'label', 'path',
  'paths', 'ext', 'event', 'handler', 'target', 'payload', 'kind', 'items', 'item', 'options',
  'text', 'id', 'url', 'window', 'enabled', 'checked', 'accelerator', 'onEvent', 'title', 'body'];
// Commands that take no argument and would end this run or reach the network.
const NOT_SENT = new Set(['plugin:process|restart', 'plugin:updater|check', 'plugin:updater|install']);
// Where a number that fits ends the program.
const ENDS_PROGRAM = { 'plugin:process|exit': 'i32' };

const grantedKeys = () => [...new Set(
  [...readFileSync(join(SOURCE_DIR, 'context/grants.cpp'), 'utf8').matchAll(/"(plugin:[a-z-]+\|[a-z_]+)"/g)]
    .map((m) => m[1]))];

test('every shell command answers hostile numbers in any argument and the program runs on', async () => {
  const keys = grantedKeys();
  assert.ok(keys.length > 100, `${keys.length} commands`);
  const all = Object.fromEntries(EVERY_KEY.map((key) => [key, MARK]));
  for (const cmd of keys.filter((k) => !NOT_SENT.has(k))) {
    for (const number of HOSTILE) {
      if (ENDS_PROGRAM[cmd] && FITS[ENDS_PROGRAM[cmd]](JSON.parse(number))) continue;
      const answer = await callWith(cmd, all, number);
      assert.ok('ok' in answer || typeof answer.err === 'string', `${cmd} ${number}: ${JSON.stringify(answer)}`);
    }
  }
  assertStillRunning();
});

test('every number a shell command takes is refused, naming its argument, unless it fits', async () => {
  const menu = (await app.call('plugin:menu|new', { kind: 'Menu', options: {} })).ok[0];
  const rid = ['append', 'prepend', 'items', 'text', 'is_enabled', 'is_checked', 'set_text', 'set_enabled',
    'set_checked', 'set_accelerator', 'set_icon', 'set_as_app_menu', 'set_as_window_menu', 'popup', 'remove',
    'get', 'insert', 'remove_at'].map((name) => [`plugin:menu|${name}`,
    { rid: MARK, kind: 'Menu', text: 'x', id: 'x', items: [], item: [menu, 'Menu'], position: 0 }, 'rid', 'u32']);
  const sizes = ['width', 'height', 'minWidth', 'minHeight'].map((key) =>
    ['plugin:webview|create_webview_window', { options: { label: 'call-hostile', [key]: MARK } }, 'options', 'size']);
  // [command, arguments, the argument a refusal names, what it takes]
  const cases = [
    ['plugin:resources|close', { rid: MARK }, 'rid', 'u32'],
    ...rid,
    ['plugin:menu|insert', { rid: menu, kind: 'Menu', items: [], position: MARK }, 'position', 'u64'],
    ['plugin:menu|remove_at', { rid: menu, kind: 'Menu', position: MARK }, 'position', 'u64'],
    ['plugin:menu|append', { rid: menu, kind: 'Menu', items: [MARK, 'MenuItem'] }, 'items', 'u32'],
    ['plugin:menu|insert', { rid: menu, kind: 'Menu', items: [[MARK, 'MenuItem']], position: 0 }, 'items', 'u32'],
    ['plugin:menu|remove', { rid: menu, kind: 'Menu', item: [MARK, 'MenuItem'] }, 'item', 'u32'],
    ['plugin:menu|new', { kind: 'Menu', options: { items: [[MARK, 'MenuItem']] } }, 'options', 'u32'],
    ['plugin:menu|new', { kind: 'Menu', options: { items: [{ text: 'sub', items: [[MARK, 'Check']] }] } },
      'options', 'u32'],
    ['plugin:path|resolve_directory', { directory: MARK }, 'directory', 'u16'],
    ['plugin:window|monitor_from_point', { x: MARK, y: 0 }, 'x', 'f64'],
    ['plugin:window|monitor_from_point', { x: 0, y: MARK }, 'y', 'f64'],
    ['plugin:window|set_badge_count', { value: MARK }, 'value', 'count'],
    ...sizes,
    ['plugin:webview|create_webview_window', { options: { label: 'call-hostile', x: MARK, y: 0 } }, 'options', 'pixel'],
    ['plugin:webview|create_webview_window', { options: { label: 'call-hostile', x: 0, y: MARK } }, 'options', 'pixel'],
    ['plugin:process|exit', { code: MARK }, 'code', 'i32'],
  ];
  for (const [cmd, args, key, kind] of cases) {
    for (const number of HOSTILE) {
      const fits = FITS[kind](JSON.parse(number));
      if (fits && ENDS_PROGRAM[cmd]) continue;
      const answer = await callWith(cmd, args, number);
      const where = `${cmd} ${JSON.stringify(args)} with ${number}: ${JSON.stringify(answer)}`;
      if (fits) {
        assert.ok('ok' in answer || !refusal(cmd, key).test(answer.err), where);
      } else {
        assert.match(answer.err ?? '', refusal(cmd, key), where);
      }
    }
  }
  assertStillRunning();
});

test('a window at the far edge of what a position holds is on no monitor', async () => {
  const far = 2 ** 31 - 1;
  const created = await app.call('plugin:webview|create_webview_window',
    { options: { label: 'call-far', x: far, y: far, width: far, height: far } });
  assert.deepEqual(created.ok, null, JSON.stringify(created));
  assert.deepEqual((await app.call('plugin:window|current_monitor', { label: 'call-far' })).ok, null);
  assert.deepEqual((await app.call('plugin:window|monitor_from_point', { x: 1e300, y: -1e300 })).ok, null);
  assert.equal((await app.call('plugin:window|monitor_from_point', { x: 1.5, y: 0 })).ok.name, 'headless');
  assertStillRunning();
});

// The program's own commands take no numbers: a number in any argument is refused as the wrong
// type, and one inside a list or a record as well.
const PRODUCT = {
  list_vaults: [],
  clone_vault: [['url', 'text'], ['name', 'text'], ['githubToken', 'optional']],
  refresh_vault_to_remote: [['vaultName', 'text'], ['defaultBranch', 'text'], ['githubToken', 'optional']],
  sync_vault: [['vaultName', 'text'], ['message', 'text']],
  list_documents: [['vaultName', 'text']],
  list_doc_entries: [['vaultName', 'text']],
  read_document: [['vaultName', 'text'], ['path', 'text']],
  write_document: [['vaultName', 'text'], ['path', 'text'], ['markdown', 'text']],
  move_document: [['vaultName', 'text'], ['fromPath', 'text'], ['toPath', 'text']],
  read_doc_source: [['vaultName', 'text'], ['path', 'text']],
  read_doc_attachment: [['vaultName', 'text'], ['path', 'text']],
  read_file_base64: [['vaultName', 'text'], ['path', 'text']],
  write_file_base64: [['vaultName', 'text'], ['path', 'text'], ['contentBase64', 'text']],
  delete_doc_file: [['vaultName', 'text'], ['path', 'text']],
  create_doc_folder: [['vaultName', 'text'], ['folderPath', 'text']],
  delete_doc_folder: [['vaultName', 'text'], ['folderPath', 'text']],
  doc_history: [['vaultName', 'text'], ['path', 'text']],
  read_doc_at_ref: [['vaultName', 'text'], ['path', 'text'], ['commitSha', 'text']],
  open_vault_file: [['vaultName', 'text'], ['path', 'text']],
  open_temp_file: [['fileName', 'text'], ['contentBase64', 'text']],
  start_agent_chat: [['runId', 'text'], ['vaultName', 'text'], ['extraVaultNames', 'list'], ['prompt', 'optional'],
    ['agent', 'text'], ['modelId', 'optional'], ['gitToken', 'optional'], ['mcpEndpoint', 'text'],
    ['mcpToken', 'text'], ['onEvent', 'channel']],
  start_agent_run: [['runId', 'text'], ['vaultName', 'text'], ['extraVaultNames', 'list'], ['prompt', 'text'],
    ['unattended', 'boolean'], ['agent', 'text'], ['modelId', 'optional'], ['gitToken', 'optional'],
    ['mcpEndpoint', 'text'], ['mcpToken', 'text'], ['onEvent', 'channel']],
  detect_js_runtime: [],
  stop_agent_run: [['runId', 'text']],
  send_agent_chat_message: [['runId', 'text'], ['text', 'text']],
  send_agent_permission: [['runId', 'text'], ['requestId', 'text'], ['optionId', 'text']],
  set_agent_chat_config: [['runId', 'text'], ['configId', 'text'], ['valueId', 'text']],
  interrupt_agent_chat: [['runId', 'text']],
  detect_claude_cli: [],
  register_claude_mcp: [['endpoint', 'text'], ['token', 'text']],
  open_vault_in_claude_code: [['vaultName', 'text'], ['extraVaultNames', 'list'], ['initialPrompt', 'optional']],
  register_local_mcp: [],
  meeting_prompt_accept: [['workspaceId', 'text'], ['projectId', 'text']],
  meeting_prompt_dismiss: [],
  meeting_prompt_ready: [],
  meeting_prompt_state: [],
  set_meeting_prompt_enabled: [['enabled', 'boolean']],
  start_system_audio: [['onPcm', 'channel']],
  stop_system_audio: [],
  system_audio_supported: [],
  set_tray_labels: [['labels', 'labels']],
};
const VALID = {
  text: 'no-such-thing', optional: null, list: [], boolean: false, channel: { __channel: 9 },
  labels: { open: 'Open', meetings: 'Meetings', quit: 'Quit' },
};
// Where a number goes in an argument of each type, besides the argument itself.
const INSIDE = { list: [[MARK]], labels: [{ open: MARK, meetings: 'M', quit: 'Q' }] };

test('every argument of the program\'s commands refuses a number in it, naming the argument', async () => {
  assert.equal(Object.keys(PRODUCT).length, 41);
  for (const [cmd, keys] of Object.entries(PRODUCT)) {
    for (const [index, [key, type]] of keys.entries()) {
      const before = Object.fromEntries(keys.slice(0, index).map(([k, t]) => [k, VALID[t]]));
      for (const placed of [MARK, ...(INSIDE[type] ?? [])]) {
        for (const number of HOSTILE) {
          const answer = await callWith(cmd, { ...before, [key]: placed }, number);
          const where = `${cmd} ${key}=${JSON.stringify(placed)} with ${number}: ${JSON.stringify(answer)}`;
          // A page's text "NaN" is a fine text, in a list or a record too: then only its answer is
          // asked for.
          const isText = number.startsWith('"') && (['text', 'optional'].includes(type) || placed !== MARK);
          if (isText) {
            assert.ok('ok' in answer || typeof answer.err === 'string', where);
          } else {
            assert.match(answer.err ?? '', refusal(cmd, key), where);
          }
        }
      }
    }
  }
  assertStillRunning();
});
