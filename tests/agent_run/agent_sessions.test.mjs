// Agent sessions driven through `quevra-desktop --headless` against the scripted ACP agent (the
// published ACP SDK), started as the adapter runner that the program finds through a controlled
// login shell and PATH. Each scenario asserts the exact `onEvent` sequence, what the agent saw,
// that the run leaves the registry, and that no adapter process or child of it is left.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Headless, makeTestHome, SOURCE_DIR } from '../support/headless.mjs';
import { NpmRegistry } from './npm_registry.mjs';

const AGENT = join(SOURCE_DIR, 'tests', 'acp', 'test_agent.mjs');
const CLAUDE_PACKAGE = '@agentclientprotocol/claude-agent-acp@0.64.2';
const CODEX_PACKAGE = '@agentclientprotocol/codex-acp@1.1.7';
const ENDPOINT = 'https://example.quevra.app/functions/v1/mcp';
const PAT = 'quevra_pat_0123456789';

const MODEL_OPTIONS = [
  {
    id: 'model',
    name: 'Model',
    category: 'model',
    type: 'select',
    currentValue: 'default',
    options: [
      { value: 'default', name: 'Default' },
      { group: 'more', name: 'More models', options: [{ value: 'haiku', name: 'Haiku' }] },
    ],
  },
];
const withModel = (value) => [{ ...MODEL_OPTIONS[0], currentValue: value }];

// Events, as the session sends them.
const starting = { kind: 'status', status: 'starting' };
const authenticating = { kind: 'status', status: 'authenticating' };
const running = { kind: 'status', status: 'running' };
const options = (configOptions = MODEL_OPTIONS) => ({ kind: 'config_options', configOptions });
const chunk = (text) => ({
  kind: 'session_update',
  update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text } },
});
const outcome = (value) => chunk('outcome:' + JSON.stringify(value));
const result = (stopReason = 'end_turn') => ({ kind: 'result', stopReason });
const failed = (text) => ({ kind: 'error', message: `ACP session failed: ${text}` });
const exit = (stopped) => ({ kind: 'exit', stopped, code: null });

const ALLOW_REJECT = [
  { optionId: 'ok', name: 'Allow once', kind: 'allow_once' },
  { optionId: 'always', name: 'Always allow', kind: 'allow_always' },
  { optionId: 'no', name: 'Reject', kind: 'reject_once' },
];

// The programs a test machine offers: `node`, the runner (`npx` or `bun`) that starts the
// scripted agent, and a `claude` tool.
function installPrograms(bin, programs) {
  mkdirSync(bin, { recursive: true });
  for (const name of programs) {
    const path = join(bin, name);
    if (name === 'node') {
      symlinkSync(process.execPath, path);
    } else if (name === 'real npx') {
      symlinkSync(execFileSync('/bin/sh', ['-c', 'command -v npx'], { encoding: 'utf8' }).trim(), join(bin, 'npx'));
    } else if (name === 'sh') {
      symlinkSync('/bin/sh', path);
    } else if (name === 'claude') {
      writeFileSync(path, '#!/bin/sh\necho "2.1.348 (Claude Code)"\n', { mode: 0o755 });
    } else {
      writeFileSync(path, `#!${process.execPath}\nimport(${JSON.stringify(pathToFileURL(AGENT).href)});\n`, {
        mode: 0o755,
      });
    }
  }
}

// A login shell that answers `command -v NAME` from the test's PATH alone.
const LOOKUP_SHELL = '#!/bin/sh\nexec /bin/sh -c "$3"\n';

class Machine {
  constructor({ script = {}, programs = ['node', 'npx', 'claude'], shell = LOOKUP_SHELL, vaults = ['notes', 'extra'], env = {} } = {}) {
    this.home = makeTestHome('quevra-agent-');
    this.bin = join(this.home.root, 'bin');
    installPrograms(this.bin, programs);
    this.shell = join(this.home.root, 'login-shell');
    writeFileSync(this.shell, shell, { mode: 0o755 });
    for (const name of vaults) mkdirSync(join(this.vaultDir(name), '.git'), { recursive: true });
    this.logFile = join(this.home.root, 'agent.log');
    this.app = Headless.start({
      home: this.home,
      env: {
        PATH: this.bin,
        SHELL: this.shell,
        TEST_AGENT: JSON.stringify(script),
        TEST_AGENT_LOG: this.logFile,
        IS_SANDBOX: '1',
        ANTHROPIC_API_KEY: 'must-not-reach-agents',
        ...env,
      },
    });
    this.channels = 0;
  }

  vaultDir(name) {
    return join(this.home.data, 'com.quevra.desktop', 'vaults', name);
  }

  // What the agents of this machine logged, in order.
  agentLog() {
    if (!existsSync(this.logFile)) return [];
    return readFileSync(this.logFile, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }
  requests(method) {
    return this.agentLog().filter((e) => e.event === 'request' && e.method === method);
  }

  // Calls start_agent_chat or start_agent_run; resolves with the answer and the session handle.
  async start(command, args = {}) {
    const channel = `events-${++this.channels}`;
    const answer = await this.app.call(command, {
      runId: 'run-1',
      vaultName: 'notes',
      extraVaultNames: [],
      agent: 'claude',
      modelId: null,
      gitToken: null,
      mcpEndpoint: ENDPOINT,
      mcpToken: PAT,
      ...(command === 'start_agent_run' ? { prompt: 'hello', unattended: false } : {}),
      ...args,
      onEvent: { __channel: channel },
    });
    return { answer, session: new Session(this, channel, args.runId ?? 'run-1') };
  }

  async close() {
    await this.app.kill();
  }
}

class Session {
  constructor(machine, channel, runId) {
    this.machine = machine;
    this.channel = channel;
    this.runId = runId;
  }
  events() {
    return this.machine.app.channelMessages(this.channel);
  }
  // Resolves with the n-th (from 1) event that matches.
  async waitFor(predicate, { nth = 1, timeout = 20000 } = {}) {
    const matching = () => this.events().filter(predicate);
    await this.machine.app.waitFor(() => matching().length >= nth, { timeout });
    return matching()[nth - 1];
  }
  waitKind(kind, options) {
    return this.waitFor((m) => m.kind === kind, options);
  }
  waitExit(timeout = 20000) {
    return this.waitKind('exit', { timeout });
  }
  call(cmd, args = {}) {
    return this.machine.app.call(cmd, { runId: this.runId, ...args });
  }
}

// A process that has ended: gone, or a zombie that only the parent it was orphaned to can collect
// (never one of the app's own).
function ended(pid, appPid) {
  let stat;
  try {
    stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  } catch {
    return true;
  }
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return fields[0] === 'Z' && Number(fields[1]) !== appPid;
}

async function eventually(check, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`timed out waiting: ${what}`);
}

// After a session's "exit": no adapter process nor child of it is left, and the run id is free.
async function assertSessionGone(machine, runId = 'run-1') {
  const pids = machine.agentLog().flatMap((e) => (e.event === 'start' ? [e.pid] : e.event === 'child' ? [e.childPid] : []));
  for (const pid of pids) {
    await eventually(() => ended(pid, machine.app.child.pid), `adapter process ${pid} to end`);
  }
  await eventually(async () => {
    const answer = await machine.app.call('stop_agent_run', { runId });
    return answer.err === `no active run: ${runId}`;
  }, `run ${runId} to leave the registry`);
}

const permission = (toolCall, options = ALLOW_REJECT) => ({ permission: { toolCall, options } });

// Each scenario: the agent's script, the command, what the test does while it runs, and the
// exact events.
const scenarios = [
  {
    name: 'a run sends its prompt, reports the result and ends; chat messages never reach the agent',
    script: { configOptions: MODEL_OPTIONS, turns: [[{ sleep: 300 }, { echo: true }, { end: 'end_turn' }]] },
    command: 'start_agent_run',
    async drive(s) {
      await s.waitFor((m) => m.status === 'running');
      assert.equal((await s.call('send_agent_chat_message', { text: 'never sent' })).ok, null);
    },
    expect: [starting, options(), running, chunk('hello'), result(), exit(false)],
    check(machine) {
      assert.deepEqual(machine.requests('session/prompt').map((r) => r.params.prompt), [[{ type: 'text', text: 'hello' }]]);
    },
  },
  {
    name: 'a chat without a prompt waits for its first message',
    script: { configOptions: MODEL_OPTIONS },
    command: 'start_agent_chat',
    async drive(s) {
      await s.waitKind('config_options');
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.deepEqual(s.events(), [starting, options()]);
      await s.call('send_agent_chat_message', { text: 'first' });
      await s.waitKind('result');
      assert.equal((await s.call('stop_agent_run')).ok, null);
    },
    expect: [starting, options(), running, chunk('first'), result(), exit(true)],
  },
  {
    name: 'two messages sent during a turn become the next two turns, in order',
    script: { turns: [[{ echo: true }, { sleep: 400 }, { end: 'end_turn' }]] },
    command: 'start_agent_chat',
    args: { prompt: 'a' },
    async drive(s) {
      await s.waitFor((m) => m.status === 'running');
      await s.call('send_agent_chat_message', { text: 'b' });
      await s.call('send_agent_chat_message', { text: 'c' });
      await s.waitKind('result', { nth: 3 });
      await s.call('stop_agent_run');
    },
    expect: [
      starting, options(null),
      running, chunk('a'), result(),
      running, chunk('b'), result(),
      running, chunk('c'), result(),
      exit(true),
    ],
  },
  {
    name: 'an interrupt cancels the turn and its pending permission; idle interrupts change nothing',
    script: {
      turns: [
        [permission({ toolCallId: 't1', title: 'Run rm -rf build' }), { end: 'auto' }],
        [{ echo: true }, { end: 'auto' }],
      ],
    },
    command: 'start_agent_chat',
    args: { prompt: 'x' },
    async drive(s) {
      await s.waitKind('permission_request');
      assert.equal((await s.call('interrupt_agent_chat')).ok, null);
      await s.waitKind('result');
      assert.equal((await s.call('send_agent_permission', { requestId: 'pr-1', optionId: 'ok' })).err, 'no pending permission: pr-1');
      assert.equal((await s.call('interrupt_agent_chat')).ok, null);
      await s.call('send_agent_chat_message', { text: 'next' });
      await s.waitKind('result', { nth: 2 });
      await s.call('stop_agent_run');
    },
    expect: [
      starting, options(null), running,
      { kind: 'permission_request', id: 'pr-1', title: 'Run rm -rf build', toolCallId: 't1', options: ALLOW_REJECT },
      outcome({ outcome: 'cancelled' }), result('cancelled'),
      running, chunk('next'), result(),
      exit(true),
    ],
    check(machine) {
      assert.equal(machine.agentLog().filter((e) => e.event === 'cancel').length, 1);
    },
  },
  {
    name: 'a stop during a turn that the agent acknowledges',
    script: { turns: [[{ waitCancel: true }, { end: 'auto' }]] },
    command: 'start_agent_run',
    async drive(s) {
      await s.waitFor((m) => m.status === 'running');
      assert.equal((await s.call('stop_agent_run')).ok, null);
    },
    expect: [starting, options(null), running, result('cancelled'), exit(true)],
  },
  {
    name: 'a stop during a turn that the agent ignores fails after 15 seconds',
    script: { spawnChild: true, turns: [[{ hang: true }]] },
    command: 'start_agent_chat',
    args: { prompt: 'x' },
    timeout: 40000,
    async drive(s) {
      await s.waitFor((m) => m.status === 'running');
      const stoppedAt = Date.now();
      assert.equal((await s.call('stop_agent_run')).ok, null);
      assert.equal((await s.call('stop_agent_run')).ok, null, 'a second stop is accepted while the session lives');
      await s.waitExit(30000);
      assert.ok(Date.now() - stoppedAt >= 14500, 'the agent had its 15 seconds');
    },
    expect: [starting, options(null), running, failed('the agent did not acknowledge cancellation in time'), exit(true)],
  },
  {
    name: 'a failed turn ends even a chat',
    script: { turns: [[{ fail: { code: -32000, message: 'Authentication required' } }]] },
    command: 'start_agent_chat',
    args: { prompt: 'x' },
    expect: [starting, options(null), running, failed('Authentication required'), exit(false)],
  },
  {
    name: 'an adapter that crashes mid-turn ends the session without a result',
    script: {
      spawnChild: true,
      turns: [[{ update: { sessionUpdate: 'tool_call', toolCallId: 't1', title: 'Read a.md', _meta: { claudeCode: { toolName: 'Read' } } } }, { crash: 1 }]],
    },
    command: 'start_agent_run',
    expect: [
      starting, options(null), running,
      { kind: 'session_update', update: { sessionUpdate: 'tool_call', toolCallId: 't1', title: 'Read a.md', _meta: { claudeCode: { toolName: 'Read' } } } },
      failed('the agent closed the connection'), exit(false),
    ],
  },
  {
    name: 'an adapter that exits while a chat waits for its next message ends the session',
    script: { turns: [[{ echo: true }, { exitSoon: 200 }, { end: 'end_turn' }]] },
    command: 'start_agent_chat',
    args: { prompt: 'x' },
    expect: [starting, options(null), running, chunk('x'), result(), failed('the agent closed the connection'), exit(false)],
  },
  {
    name: 'an agent without HTTP MCP support ends before any session exists',
    script: { http: false },
    command: 'start_agent_run',
    expect: [starting, failed('the agent does not support HTTP MCP servers'), exit(false)],
    check(machine) {
      assert.equal(machine.requests('session/new').length, 0);
    },
  },
  {
    name: 'an answer to initialize that is not a valid message ends the session with the reason',
    script: { initializeLine: '{"jsonrpc":"2.0","id":0,"error":{"code":1e400,"message":"m"}}', spawnChild: true },
    command: 'start_agent_run',
    expect: [starting, failed('error.code must be an integer'), exit(false)],
    check(machine) {
      assert.equal(machine.requests('session/new').length, 0);
    },
  },
  ...[
    { methods: ['oauth', 'chatgpt'], chosen: 'chatgpt' },
    // As the codex adapter offers them.
    { methods: ['api-key', 'chat-gpt'], chosen: 'chat-gpt' },
    { methods: ['oauth', 'apikey'], chosen: 'oauth' },
  ].map(({ methods, chosen }) => ({
    name: `session/new asking for authentication with ${methods.join(' and ')} authenticates with ${chosen}`,
    script: { authFailures: 1, authMethods: methods.map((id) => ({ id, name: id })), configOptions: MODEL_OPTIONS },
    command: 'start_agent_run',
    expect: [starting, authenticating, options(), running, chunk('hello'), result(), exit(false)],
    check(machine) {
      assert.deepEqual(machine.requests('authenticate').map((r) => r.params.methodId), [chosen]);
      assert.equal(machine.requests('session/new').length, 2);
    },
  })),
  {
    name: 'authentication asked for with no method advertised',
    script: { authFailures: 1 },
    command: 'start_agent_run',
    expect: [starting, failed('the agent requires authentication but advertises no methods'), exit(false)],
  },
  {
    name: 'a second refusal after authenticating ends the session',
    script: { authFailures: 2, authMethods: [{ id: 'oauth', name: 'OAuth' }] },
    command: 'start_agent_run',
    expect: [starting, authenticating, failed('Authentication required'), exit(false)],
  },
  {
    name: 'a requested model inside a nested group is selected after the first options',
    script: { configOptions: MODEL_OPTIONS },
    command: 'start_agent_run',
    args: { modelId: 'haiku' },
    expect: [starting, options(), options(withModel('haiku')), running, chunk('hello'), result(), exit(false)],
  },
  {
    name: 'a requested model that is not offered keeps the default',
    script: { configOptions: MODEL_OPTIONS },
    command: 'start_agent_run',
    args: { modelId: 'opus' },
    expect: [starting, options(), running, chunk('hello'), result(), exit(false)],
    check(machine) {
      assert.match(machine.app.stderr, /requested model opus is not offered by the agent; using its default/);
      assert.equal(machine.requests('session/set_config_option').length, 0);
    },
  },
  {
    name: 'configuration changes: refused with the agent error text, accepted with the new options',
    script: { configOptions: MODEL_OPTIONS, refuseConfig: ['bad'] },
    command: 'start_agent_chat',
    async drive(s) {
      await s.waitKind('config_options');
      assert.equal((await s.call('set_agent_chat_config', { configId: 'model', valueId: 'bad' })).ok, null);
      await s.waitKind('config_error');
      await s.call('set_agent_chat_config', { configId: 'model', valueId: 'haiku' });
      await s.waitKind('config_options', { nth: 2 });
      await s.call('stop_agent_run');
    },
    expect: [
      starting, options(),
      { kind: 'config_error', message: 'Invalid params: {\n  "configId": "model",\n  "value": "bad"\n}' },
      options(withModel('haiku')),
      exit(true),
    ],
  },
  {
    name: 'a stop sent while a configuration change waits is taken after its answer',
    script: { configOptions: MODEL_OPTIONS, configDelay: 400 },
    command: 'start_agent_chat',
    async drive(s) {
      await s.waitKind('config_options');
      await s.call('set_agent_chat_config', { configId: 'model', valueId: 'haiku' });
      await eventually(() => s.machine.requests('session/set_config_option').length === 1, 'the change to reach the agent');
      assert.equal((await s.call('stop_agent_run')).ok, null);
    },
    expect: [starting, options(), options(withModel('haiku')), exit(true)],
  },
  {
    name: 'supervised permissions: policy approvals are silent, announced ones numbered pr-1, pr-2, pr-3',
    script: {
      turns: [[
        { update: { sessionUpdate: 'tool_call', toolCallId: 'read-1', title: 'Read', _meta: { claudeCode: { toolName: 'Read' } } } },
        permission({ toolCallId: 'read-1' }),
        permission({}),
        permission({ toolCallId: 'git-1', title: 'git status', rawInput: { command: '  git status ' }, _meta: { claudeCode: { toolName: 'Bash' } } }),
        permission({ toolCallId: 'bash-1', rawInput: { command: 'rm -rf /' }, _meta: { claudeCode: { toolName: 'Bash' } } }),
        permission({ toolCallId: 'fetch-1', title: 'Fetch a page', _meta: { claudeCode: { toolName: 'WebFetch' } } }),
        { end: 'end_turn' },
      ]],
    },
    command: 'start_agent_run',
    async drive(s) {
      const answers = [
        ['pr-1', 'no'],
        ['pr-2', 'ok'],
        ['pr-3', 'not-offered'],
      ];
      for (const [requestId, optionId] of answers) {
        await s.waitFor((m) => m.kind === 'permission_request' && m.id === requestId);
        assert.equal((await s.call('send_agent_permission', { requestId, optionId })).ok, null);
        // Until its last request is answered the run waits, still registered.
        if (requestId === 'pr-3') continue;
        const again = await s.call('send_agent_permission', { requestId, optionId: 'ok' });
        assert.equal(again.err, `no pending permission: ${requestId}`);
      }
    },
    expect: [
      starting, options(null), running,
      { kind: 'session_update', update: { sessionUpdate: 'tool_call', toolCallId: 'read-1', title: 'Read', _meta: { claudeCode: { toolName: 'Read' } } } },
      outcome({ outcome: 'selected', optionId: 'ok' }),
      { kind: 'permission_request', id: 'pr-1', title: 'Tool', toolCallId: null, options: ALLOW_REJECT },
      outcome({ outcome: 'selected', optionId: 'no' }),
      outcome({ outcome: 'selected', optionId: 'ok' }),
      { kind: 'permission_request', id: 'pr-2', title: 'Bash', toolCallId: 'bash-1', options: ALLOW_REJECT },
      outcome({ outcome: 'selected', optionId: 'ok' }),
      { kind: 'permission_request', id: 'pr-3', title: 'Fetch a page', toolCallId: 'fetch-1', options: ALLOW_REJECT },
      outcome({ outcome: 'selected', optionId: 'not-offered' }),
      result(), exit(false),
    ],
  },
  {
    name: 'an unattended run approves every tool with an allow option and cancels without one',
    script: {
      turns: [[
        permission({ toolCallId: 'a', title: 'Fetch' }, ALLOW_REJECT.slice(1)),
        permission({ toolCallId: 'b', title: 'Delete' }, [{ optionId: 'no', name: 'Reject', kind: 'reject_once' }, { optionId: 'never', name: 'Never', kind: 'reject_always' }]),
        { end: 'end_turn' },
      ]],
    },
    command: 'start_agent_run',
    args: { unattended: true },
    expect: [
      starting, options(null), running,
      outcome({ outcome: 'selected', optionId: 'always' }),
      outcome({ outcome: 'cancelled' }),
      result(), exit(false),
    ],
  },
  {
    name: 'control during the set-up: messages queue behind the prompt, changes and interrupts are dropped',
    script: { newDelay: 500 },
    command: 'start_agent_chat',
    args: { prompt: 'first' },
    async drive(s) {
      await s.call('set_agent_chat_config', { configId: 'model', valueId: 'haiku' });
      await s.call('interrupt_agent_chat');
      await s.call('send_agent_chat_message', { text: 'second' });
      await s.waitKind('result', { nth: 2 });
      await s.call('stop_agent_run');
    },
    expect: [starting, options(null), running, chunk('first'), result(), running, chunk('second'), result(), exit(true)],
    check(machine) {
      assert.match(machine.app.stderr, /ignoring config change before session setup: model/);
      assert.equal(machine.requests('session/set_config_option').length, 0);
      assert.equal(machine.agentLog().filter((e) => e.event === 'cancel').length, 0);
    },
  },
  {
    name: 'a stop while session/new is unanswered ends the session at once, with all it started',
    script: { newDelay: 'never', spawnChild: true, setsidChild: true },
    command: 'start_agent_chat',
    async drive(s) {
      await eventually(() => s.machine.requests('session/new').length === 1, 'session/new to reach the agent');
      await s.call('stop_agent_run');
    },
    expect: [starting, exit(true)],
  },
  {
    name: 'session updates outside turns are forwarded; a closed page loses its messages only',
    script: { afterNew: [{ sessionUpdate: 'available_commands_update', availableCommands: [] }] },
    command: 'start_agent_chat',
    async drive(s) {
      await s.waitKind('session_update');
      s.machine.app.send({ dropChannel: s.channel });
      await s.call('send_agent_chat_message', { text: 'unseen' });
      await eventually(() => s.machine.agentLog().some((e) => e.event === 'turn end'), 'the turn to end');
      assert.equal((await s.call('stop_agent_run')).ok, null);
    },
    expect: [starting, options(null), { kind: 'session_update', update: { sessionUpdate: 'available_commands_update', availableCommands: [] } }],
    noExit: true,
  },
];

describe('agent sessions through the headless bridge', { concurrency: 4 }, () => {
  for (const scenario of scenarios) {
    test(scenario.name, { timeout: scenario.timeout ?? 30000 }, async (t) => {
      const machine = new Machine({ script: scenario.script });
      t.after(() => machine.close());
      const { answer, session } = await machine.start(scenario.command, scenario.args);
      assert.equal(answer.ok, null, JSON.stringify(answer));
      if (scenario.drive) await scenario.drive(session);
      if (!scenario.noExit) await session.waitExit(25000);
      await assertSessionGone(machine);
      assert.deepEqual(session.events(), scenario.expect);
      if (scenario.check) scenario.check(machine);
    });
  }
});

describe('what the adapter is started with', { concurrency: 4 }, () => {
  test('the claude adapter through npx, with the token block, the claude tool and the session request', async (t) => {
    const machine = new Machine();
    t.after(() => machine.close());
    const { answer, session } = await machine.start('start_agent_run', { gitToken: 'tok-1', extraVaultNames: ['extra', 'extra'] });
    assert.equal(answer.ok, null);
    await session.waitExit();
    const [start] = machine.agentLog().filter((e) => e.event === 'start');
    assert.deepEqual(start.argv, ['-y', '--prefer-offline', CLAUDE_PACKAGE]);
    assert.ok(!start.env.some((e) => e.startsWith('ANTHROPIC_API_KEY=')), 'the API key never reaches an agent');
    const added = start.env.slice(-7);
    assert.deepEqual(added.slice(0, 6), [
      'QUEVRA_GIT_TOKEN=tok-1',
      'GIT_CONFIG_COUNT=2',
      'GIT_CONFIG_KEY_0=credential.helper',
      'GIT_CONFIG_VALUE_0=',
      'GIT_CONFIG_KEY_1=credential.helper',
      `GIT_CONFIG_VALUE_1=!f() { echo "username=x-access-token"; printf '%s\\n' "password=$QUEVRA_GIT_TOKEN"; }; f`,
    ]);
    assert.equal(added[6], `CLAUDE_CODE_EXECUTABLE=${join(machine.bin, 'claude')}`);
    const [init] = machine.requests('initialize');
    assert.deepEqual(init.params.clientInfo, { name: 'quevra-desktop', version: '0.7.1' });
    assert.deepEqual(init.params.clientCapabilities.fs, { readTextFile: false, writeTextFile: false });
    assert.equal(init.params.clientCapabilities.terminal, false);
    const [created] = machine.requests('session/new');
    assert.equal(created.params.cwd, machine.vaultDir('notes'));
    assert.deepEqual(created.params.additionalDirectories, [machine.vaultDir('extra'), machine.vaultDir('extra')]);
    assert.deepEqual(created.params._meta, { claudeCode: { options: { settingSources: [] } } });
    const [hosted, ...local] = created.params.mcpServers;
    assert.deepEqual(hosted, { type: 'http', name: 'quevra', url: ENDPOINT, headers: [{ name: 'Authorization', value: `Bearer ${PAT}` }] });
    for (const server of local) {
      assert.equal(server.name, 'quevra-local');
      assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+\/mcp$/);
      assert.match(server.headers[0].value, /^Bearer .+/);
    }
    await assertSessionGone(machine);
  });

  test('codex needs no claude tool and gets nothing added to its environment; bun when npx is missing', async (t) => {
    const machine = new Machine({ programs: ['node', 'bun'] });
    t.after(() => machine.close());
    const { answer, session } = await machine.start('start_agent_run', { agent: 'codex' });
    assert.equal(answer.ok, null, JSON.stringify(answer));
    await session.waitExit();
    const [start] = machine.agentLog().filter((e) => e.event === 'start');
    assert.deepEqual(start.argv, ['x', CODEX_PACKAGE]);
    assert.ok(!start.env.some((e) => /^(CLAUDE_CODE_EXECUTABLE|QUEVRA_GIT_TOKEN|GIT_CONFIG_)/.test(e)));
    assert.deepEqual(session.events().at(-1), exit(false));
    await assertSessionGone(machine);
  });

  test('a runner deleted after the launch gives starting, error and exit; the id can be launched again', async (t) => {
    // The login shell reports npx and then removes it, as if it went away right after the look-up.
    const machine = new Machine({
      shell: '#!/bin/sh\nout=$(/bin/sh -c "$3") || exit 1\necho "$out"\ncase "$out" in */npx) /bin/rm -f "$out";; esac\n',
    });
    t.after(() => machine.close());
    const { answer, session } = await machine.start('start_agent_run');
    assert.equal(answer.ok, null, JSON.stringify(answer));
    await session.waitExit();
    const events = session.events();
    assert.deepEqual(events[0], starting);
    assert.equal(events.length, 3);
    assert.match(events[1].message, /^ACP session failed: failed to start .*\/npx: No such file or directory \(os error 2\)$/);
    assert.deepEqual(events[2], exit(false));
    await assertSessionGone(machine);
    writeFileSync(machine.shell, LOOKUP_SHELL);
    installPrograms(join(machine.home.root, 'bin'), ['npx']);
    const again = await machine.start('start_agent_run');
    assert.equal(again.answer.ok, null);
    await again.session.waitExit();
    assert.deepEqual(again.session.events(), [starting, options(null), running, chunk('hello'), result(), exit(false)]);
    await assertSessionGone(machine);
  });
});

describe('the adapter package through real npm, with its registry out of reach', { concurrency: 3 }, () => {
  const [name, version] = CLAUDE_PACKAGE.split(/(?<!^)@/);
  const [codexName] = CODEX_PACKAGE.split(/(?<!^)@/);

  // A machine whose npm asks `registry` and keeps its cache in `cache`.
  function npmMachine(registry, cache, env = {}) {
    return new Machine({
      // npm runs the package's program through `sh`.
      programs: ['node', 'real npx', 'sh', 'claude'],
      env: { npm_config_registry: registry.url, npm_config_cache: cache, npm_config_update_notifier: 'false', ...env },
    });
  }

  test('a cached adapter starts at once, without waiting for the registry', async (t) => {
    const registry = await NpmRegistry.start({ packages: [{ name, version }], agentPath: AGENT });
    const cache = join(makeTestHome('quevra-npm-cache-').root, 'npm');
    await new Promise((resolve, reject) => {
      execFile('npm', ['cache', 'add', CLAUDE_PACKAGE], { env: { ...process.env, npm_config_registry: registry.url, npm_config_cache: cache } },
        (error) => (error ? reject(error) : resolve()));
    });
    await registry.close();
    const machine = npmMachine(registry, cache);
    t.after(() => machine.close());
    const { answer, session } = await machine.start('start_agent_run');
    assert.equal(answer.ok, null, JSON.stringify(answer));
    // npm's own retries of a registry out of reach take over a minute.
    await session.waitExit(20000);
    assert.deepEqual(session.events(), [starting, options(null), running, chunk('hello'), result(), exit(false)]);
    await assertSessionGone(machine);
  });

  const failures = [
    {
      name: 'an adapter npm cannot fetch ends with npm\'s reason',
      packages: [],
      closed: true,
      agent: 'claude',
      reason: new RegExp(`^ACP session failed: the agent closed the connection: npm error code ECONNREFUSED; npm error FetchError: request to http://127\\.0\\.0\\.1:\\d+/@agentclientprotocol%2fclaude-agent-acp failed, reason: connect ECONNREFUSED`),
    },
    {
      name: 'a pinned version the registry does not have ends with npm\'s reason',
      packages: [{ name: codexName, version: '1.1.13' }],
      closed: false,
      agent: 'codex',
      reason: new RegExp(`^ACP session failed: the agent closed the connection: npm error code ETARGET; npm error notarget No matching version found for ${CODEX_PACKAGE.replaceAll('.', '\\.')}\\.$`),
    },
  ];
  for (const c of failures) {
    test(c.name, async (t) => {
      const registry = await NpmRegistry.start({ packages: c.packages, agentPath: AGENT });
      if (c.closed) await registry.close();
      else t.after(() => registry.close());
      // Without retries npm gives its reason at once.
      const machine = npmMachine(registry, join(makeTestHome('quevra-npm-cache-').root, 'npm'), { npm_config_fetch_retries: '0' });
      t.after(() => machine.close());
      const { answer, session } = await machine.start('start_agent_run', { agent: c.agent });
      assert.equal(answer.ok, null, JSON.stringify(answer));
      await session.waitExit();
      const events = session.events();
      assert.equal(events.length, 3, JSON.stringify(events));
      assert.match(events[1].message, c.reason);
      await assertSessionGone(machine);
    });
  }
});

describe('launches that fail answer the error and send nothing', { concurrency: 4 }, () => {
  const cases = [
    { name: 'an agent kind with a capital letter', args: { agent: 'Claude' }, err: 'unknown agent: Claude' },
    { name: 'an extra vault that does not exist', args: { extraVaultNames: ['extra', 'nope'] }, err: 'vault not found: nope' },
    { name: 'a missing vault', args: { vaultName: 'gone' }, err: 'vault not found: gone' },
    { name: 'an endpoint on another host over http', args: { mcpEndpoint: 'http://example.com/functions/v1/mcp' }, err: 'unsupported MCP endpoint: http://example.com/functions/v1/mcp' },
    { name: 'a token that is not a personal access token', args: { mcpToken: 'secret' }, err: 'invalid Quevra PAT' },
    { name: 'no claude tool for the claude agent', programs: ['node', 'npx'], err: 'claude CLI not found on this machine' },
    { name: 'node without npx and no bun', programs: ['node', 'claude'], err: 'Node.js or Bun is required to run the agent' },
    { name: 'no runtime at all', programs: ['claude'], err: 'Node.js or Bun is required to run the agent' },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      const machine = new Machine({ programs: c.programs });
      t.after(() => machine.close());
      const { answer, session } = await machine.start('start_agent_run', c.args);
      assert.equal(answer.err, c.err);
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.deepEqual(session.events(), []);
      assert.equal(machine.agentLog().length, 0, 'no adapter was started');
      assert.equal((await session.call('stop_agent_run')).err, 'no active run: run-1');
    });
  }

  test('a second launch with a registered run id is refused and leaves the first running', async (t) => {
    const machine = new Machine({ script: { turns: [[{ waitCancel: true }, { end: 'auto' }]] } });
    t.after(() => machine.close());
    const first = await machine.start('start_agent_chat', { prompt: 'x' });
    await first.session.waitFor((m) => m.status === 'running');
    const second = await machine.start('start_agent_chat', { prompt: 'y' });
    assert.equal(second.answer.err, 'run already in progress: run-1');
    assert.deepEqual(second.session.events(), []);
    await first.session.call('stop_agent_run');
    await first.session.waitExit();
    assert.deepEqual(first.session.events(), [starting, options(null), running, result('cancelled'), exit(true)]);
    await assertSessionGone(machine);
  });
});

describe('detect_js_runtime', { concurrency: 4 }, () => {
  const cases = [
    { programs: ['node', 'bun'], expect: (bin) => ({ found: true, kind: 'node', path: join(bin, 'node') }) },
    { programs: ['bun'], expect: (bin) => ({ found: true, kind: 'bun', path: join(bin, 'bun') }) },
    { programs: [], expect: () => ({ found: false, kind: null, path: null }) },
  ];
  for (const c of cases) {
    test(`with ${c.programs.join(' and ') || 'neither'}`, async (t) => {
      const machine = new Machine({ programs: c.programs });
      t.after(() => machine.close());
      const answer = await machine.app.call('detect_js_runtime', {});
      assert.deepEqual(answer.ok, c.expect(machine.bin));
    });
  }

  test('found in the fixed folders when the login shell fails', async (t) => {
    const machine = new Machine({ programs: [], shell: '#!/bin/sh\nexit 1\n' });
    t.after(() => machine.close());
    installPrograms(join(machine.home.home, '.local', 'bin'), ['node']);
    const answer = await machine.app.call('detect_js_runtime', {});
    assert.deepEqual(answer.ok, { found: true, kind: 'node', path: join(machine.home.home, '.local', 'bin', 'node') });
  });
});

test('the agent commands reject bad arguments with the key and the command named', async (t) => {
  const machine = new Machine({ programs: [] });
  t.after(() => machine.close());
  const answer = await machine.app.call('send_agent_permission', { runId: 'r', requestId: 7, optionId: 'x' });
  assert.match(answer.err, /^invalid args `requestId` for command `send_agent_permission`: /);
});

describe('the exit of the app', { concurrency: 2 }, () => {
  const endings = [
    ['{"exit":0}', (app) => (app.send({ exit: 0 }), app.exited)],
    ['the end of its input', (app) => app.endInput()],
    ['plugin:process|exit', (app) => (app.send({ id: 'exit', cmd: 'plugin:process|exit', args: { code: 0 } }), app.exited)],
    // The restarted program is the app's next run: the old run's adapters are gone before it.
    ['plugin:process|restart', async (app) => {
      app.send({ id: 'restart', cmd: 'plugin:process|restart', args: {} });
      const from = app.lines.indexOf(await app.waitFor((l) => l.restart));
      await app.waitFor((l) => l.tray, { from });
      return app.endInput();
    }],
    // Whatever ends the app, a session's processes end with it.
    ['SIGKILL', (app) => (app.child.kill('SIGKILL'), app.exited), { code: null, signal: 'SIGKILL' }],
  ];
  for (const [name, end, status = { code: 0, signal: null }] of endings) {
    test(`${name} kills a running adapter that ignores SIGTERM and its input, with its children`, async (t) => {
      const machine = new Machine({ script: { spawnChild: true, setsidChild: true, stubborn: true } });
      t.after(() => machine.close());
      const { answer, session } = await machine.start('start_agent_chat');
      assert.equal(answer.ok, null, JSON.stringify(answer));
      await session.waitKind('config_options');
      const appPid = machine.app.child.pid;
      const pids = machine.agentLog().flatMap((e) => (e.event === 'start' ? [e.pid] : e.event === 'child' ? [e.childPid] : []));
      assert.equal(pids.length, 3, 'the adapter and its two children');
      for (const pid of pids) assert.ok(!ended(pid, appPid), `process ${pid} runs before the exit`);
      assert.deepEqual(await end(machine.app), status);
      for (const pid of pids) await eventually(() => ended(pid, appPid), `process ${pid} to end with the app`);
    });
  }
});
