// An agent chat as a user holds it in the real window: the scripted ACP agent of the tests stands
// in for the adapter (found through a controlled login shell and PATH), the connection is typed
// into the settings, and everything is done through the page's own controls.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeTestHome, SOURCE_DIR } from '../support/headless.mjs';
import { startSession } from '../support/webdriver.mjs';
import { choose, css, installScriptedAgent, typeInto, makeVault, pageUntil, saveScreenshot, startSlowGitServer } from './page.mjs';
import { execFileSync } from 'node:child_process';

const AGENT = join(SOURCE_DIR, 'tests', 'acp', 'test_agent.mjs');
const ENDPOINT = 'https://example.quevra.app/functions/v1/mcp';
const PAT = 'quevra_pat_0123456789';
const MODELS = [{
  id: 'model', name: 'Model', category: 'model', type: 'select', currentValue: 'default',
  options: [
    { value: 'default', name: 'Default' },
    { group: 'more', name: 'More models', options: [{ value: 'haiku', name: 'Haiku' }] },
  ],
}];
const chunk = (text) => ({ update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text } } });
const SCRIPT = {
  configOptions: MODELS,
  turns: [
    [
      chunk('Hello **from**'), { sleep: 200 }, chunk(' the agent'),
      { update: { sessionUpdate: 'tool_call', toolCallId: 'tc-1', title: 'Write notes', kind: 'edit', status: 'pending',
        rawInput: { path: 'docs/<b>notes</b>.md' } } },
      { permission: {
        toolCall: { toolCallId: 'tc-1', title: 'Write notes' },
        options: [
          { optionId: 'ok', name: 'Allow once', kind: 'allow_once' },
          { optionId: 'always', name: 'Always allow', kind: 'allow_always' },
          { optionId: 'no', name: 'Reject', kind: 'reject_once' },
        ],
      } },
      { end: 'end_turn' },
    ],
    [{ echo: true }, { end: 'end_turn' }],
  ],
};

// How long the slow remote holds back each fetch: far longer than a click takes.
const SLOW_FETCH_MS = 4000;

let home;
let session;
let slowRemote;
let logFile;
let claudeLog;

const agentLog = () => (existsSync(logFile)
  ? readFileSync(logFile, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
const requests = (method) => agentLog().filter((e) => e.event === 'request' && e.method === method);
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

before(async () => {
  home = makeTestHome('quevra-agent-chat-');
  claudeLog = join(home.root, 'claude.log');
  // It logs its arguments, and the server entry that add-json reads from its standard input.
  const { bin, shell } = installScriptedAgent(home, AGENT,
    `#!/bin/sh\necho "$*" >> '${claudeLog}'\n[ "$2" = add-json ] && /bin/cat >> '${claudeLog}'\necho "2.1.348 (Claude Code)"\n`);
  logFile = join(home.root, 'agent.log');

  // "notes" has a remote and uncommitted changes: it is used as it is, not refreshed.
  const remote = join(home.root, 'remote.git');
  execFileSync('git', ['init', '-q', '--bare', remote]);
  const notes = makeVault(home, 'notes', { 'docs/.gitkeep': '', 'docs/ideas/.gitkeep': '', 'docs/a.md': '# A\n' });
  execFileSync('git', ['remote', 'add', 'origin', remote], { cwd: notes });
  writeFileSync(join(notes, 'docs', 'a.md'), '# A, edited\n');

  // "slow" is clean and its remote answers slowly: a chat's start waits for its refresh. Its
  // folder "docs/plans" holds a document and no ".gitkeep".
  const remotes = join(home.root, 'http');
  slowRemote = await startSlowGitServer(remotes, SLOW_FETCH_MS);
  const slow = makeVault(home, 'slow', { 'docs/plans/q3.md': '# Q3\n' });
  execFileSync('git', ['init', '-q', '--bare', join(remotes, 'slow.git')]);
  execFileSync('git', ['push', '-q', join(remotes, 'slow.git'), 'main'], { cwd: slow });
  execFileSync('git', ['update-server-info'], { cwd: join(remotes, 'slow.git') });
  execFileSync('git', ['remote', 'add', 'origin', slowRemote.url('slow')], { cwd: slow });

  const env = {
    ...process.env, ...home.env, PATH: `${bin}:${process.env.PATH}`, SHELL: shell,
    TEST_AGENT: JSON.stringify(SCRIPT), TEST_AGENT_LOG: logFile, IS_SANDBOX: '1',
  };
  session = await startSession({ bin: process.env.QUEVRA_BIN, args: ['--automation'], env });
});

after(async () => {
  await session?.close();
  await slowRemote?.close();
  home?.remove();
});

test("the claude tool card shows the tool, shows the native refusal of a bad token as it comes, and registers", async () => {
  const { driver } = session;
  await driver.executeScript("location.hash = '#/settings'");
  await pageUntil(driver, "return document.querySelector('[data-testid=claude-state]')?.textContent.startsWith('Ready (2.1.348')", 'the claude tool');
  await typeInto(driver, 'mcp-endpoint', ENDPOINT);
  await typeInto(driver, 'mcp-token', 'x');
  await driver.findElement(css('[data-testid="claude-register"]')).click();
  assert.equal(await pageUntil(driver, "return document.querySelector('[data-card=claude] .error')?.textContent", 'the refusal'), 'invalid Quevra PAT');
  await typeInto(driver, 'mcp-token', Key.BACK_SPACE, PAT);
  await driver.findElement(css('[data-testid="claude-register"]')).click();
  await pageUntil(driver, "return document.querySelector('[data-testid=claude-registered]')", 'the registration');
  const calls = readFileSync(claudeLog, 'utf8');
  const entry = JSON.stringify({ type: 'http', url: ENDPOINT, headers: { Authorization: `Bearer ${PAT}` } });
  assert.ok(calls.includes(`mcp add-json --scope user quevra -\n${entry}\n`), calls);
  // The token stays in memory only.
  assert.equal(await driver.executeScript("return Object.keys(localStorage).filter((k) => (localStorage.getItem(k) ?? '').includes('quevra_pat_')).length"), 0);
});

test('a chat streams, asks and is answered, runs a second turn, changes model and stops', async () => {
  const { driver } = session;
  await driver.executeScript("location.hash = '#/settings'");
  assert.equal(await driver.executeScript("return document.querySelector('[data-testid=mcp-token]').value"), PAT);
  await driver.executeScript("location.hash = '#/agents'");
  await pageUntil(driver, "return document.querySelector('[data-testid=agent-vault]')?.value === 'notes'", 'the vault list');
  await choose(driver, 'agent-folder', 'docs/ideas');
  assert.deepEqual(await driver.executeScript(
    "return [...document.querySelectorAll('[data-testid=agent-kind] option')].map((o) => o.value)"), ['claude', 'codex']);

  // The first message starts the chat.
  await pageUntil(driver, "return !document.querySelector('[data-testid=chat-input]').disabled", 'the runtime check');
  await typeInto(driver, 'chat-input', 'Write the meeting notes', Key.ENTER);
  const answer = await pageUntil(driver,
    `const a = document.querySelector('[data-role=agent]'); return a && a.textContent.includes('Hello from the agent') && a.innerHTML`,
    'the streamed answer');
  assert.match(answer, /<strong>from<\/strong>/);
  // The tool's input is text, not markup.
  const tool = await pageUntil(driver, "return document.querySelector('[data-tool-call-id=tc-1] .tool-input')?.innerHTML", 'the tool call');
  assert.match(tool, /&lt;b&gt;notes&lt;\/b&gt;/);
  // The dirty vault was not refreshed, and the chat says why.
  assert.match(await driver.executeScript("return document.querySelector('[data-role=note]')?.textContent ?? ''"), /notes has uncommitted changes/);

  const [start] = requests('session/prompt');
  const firstPrompt = start.params.prompt.map((b) => b.text).join('');
  assert.match(firstPrompt, /Project: the Quevra vault "notes", folder "docs\/ideas"\./);
  assert.match(firstPrompt, /Language: answer in English/);
  assert.match(firstPrompt, /Write the meeting notes$/);
  const newSession = requests('session/new')[0].params;
  assert.equal(newSession.cwd.endsWith('/vaults/notes'), true);
  assert.equal(newSession.mcpServers[0].url, ENDPOINT);

  // The permission request, answered by a click; the agent reports what it got.
  await pageUntil(driver, "return document.querySelector('[data-request-id=pr-1] [data-option-id=always]')", 'the permission request');
  assert.deepEqual(await driver.executeScript(
    "return [...document.querySelectorAll('[data-request-id=pr-1] button')].map((b) => b.className)"),
  ['primary', 'outlined', 'secondary']);
  await new Promise((r) => setTimeout(r, 1500)); // the request is in the page; let WebKit paint it
  saveScreenshot(await driver.takeScreenshot(), 'agent-chat.png');
  await driver.findElement(css('[data-request-id="pr-1"] [data-option-id="always"]')).click();
  await pageUntil(driver, `return [...document.querySelectorAll('[data-role=agent]')].some((a) => a.textContent.includes('"optionId":"always"'))`,
    "the agent's report of the chosen option");
  assert.deepEqual(agentLog().find((e) => e.event === 'permission outcome').outcome, { outcome: 'selected', optionId: 'always' });
  await pageUntil(driver, "return document.querySelector('[data-testid=chat]').dataset.status === 'waiting'", 'the end of the first turn');
  assert.equal(await driver.executeScript("return document.querySelectorAll('[data-request-id]').length"), 0);

  // A second message runs a second turn in the same session.
  await typeInto(driver, 'chat-input', 'And the action items?', Key.ENTER);
  await pageUntil(driver, "return [...document.querySelectorAll('[data-role=agent]')].some((a) => a.textContent.trim() === 'And the action items?')",
    'the second turn');
  assert.equal(requests('session/prompt').length, 2);
  assert.equal(requests('session/new').length, 1);

  // A model change reaches the agent and is remembered for the next chat of this agent.
  await pageUntil(driver, "return document.querySelector('[data-testid=agent-model] option[value=haiku]')", 'the model choices');
  await choose(driver, 'agent-model', 'haiku');
  const deadline = Date.now() + 10000;
  while (requests('session/set_config_option').length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(requests('session/set_config_option').map((r) => [r.params.configId, r.params.value]), [['model', 'haiku']]);
  assert.equal(await driver.executeScript("return localStorage.getItem('quevra-desktop.agent-models')"), '{"claude":"haiku"}');

  // Stop ends the session, and no adapter process is left.
  await driver.findElement(css('[data-testid="chat-stop"]')).click();
  await pageUntil(driver, "return document.querySelector('[data-testid=chat]').dataset.status === 'done'", 'the end of the session');
  const pids = agentLog().filter((e) => e.event === 'start').map((e) => e.pid);
  assert.equal(pids.length, 1);
  const gone = Date.now() + 10000;
  while (pids.some(alive) && Date.now() < gone) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(pids.filter(alive), []);
});

test('a one-turn run gathers the answer, has its request answered and ends by itself', async () => {
  const { driver } = session;
  await driver.findElement(css('[data-testid="mode-run"]')).click();
  await typeInto(driver, 'run-input', 'Tidy the folder');
  await driver.findElement(css('[data-testid="run-start"]')).click();
  await pageUntil(driver, "return document.querySelector('[data-testid=run] [data-request-id=pr-1] [data-option-id=ok]')", "the run's permission request");
  await driver.findElement(css('[data-testid="run"] [data-request-id="pr-1"] [data-option-id="ok"]')).click();
  await pageUntil(driver, "return document.querySelector('[data-testid=run]').dataset.status === 'done'", 'the end of the run');
  assert.equal(await driver.executeScript("return document.querySelector('[data-testid=run-answer] .md-block').innerHTML.trim()"),
    '<p>Hello <strong>from</strong> the agentoutcome:{"outcome":"selected","optionId":"ok"}</p>');
  assert.match(await driver.executeScript("return document.querySelector('[data-testid=run]').dataset.runId"), /^run-[0-9a-f-]{36}$/);
  const prompts = requests('session/prompt');
  assert.match(prompts[prompts.length - 1].params.prompt.map((b) => b.text).join(''), /a one-turn run[^]*Tidy the folder$/);
});

test('"new chat" while a chat waits for its slow remote leaves no agent behind, and the next chat runs alone', async () => {
  const { driver } = session;
  const starts = () => agentLog().filter((e) => e.event === 'start');
  const before = starts().length;
  await driver.executeScript("location.hash = '#/docs'");
  await driver.executeScript("location.hash = '#/agents'");
  await choose(driver, 'agent-vault', 'slow');
  await choose(driver, 'agent-folder', 'docs/plans');
  await pageUntil(driver, "return !document.querySelector('[data-testid=chat-input]').disabled", 'the chat input');

  const fetches = () => slowRemote.asked.filter((p) => p.endsWith('/info/refs')).length;
  const fetchesBefore = fetches();
  await typeInto(driver, 'chat-input', 'Plan the quarter', Key.ENTER);
  for (const end = Date.now() + 20000; fetches() === fetchesBefore; await new Promise((r) => setTimeout(r, 50))) {
    assert.ok(Date.now() < end, 'timed out waiting for the refresh of the slow vault');
  }
  assert.equal(await driver.executeScript("return document.querySelector('[data-testid=chat]').dataset.status"), 'starting');
  await driver.findElement(css('[data-testid="chat-new"]')).click();
  await pageUntil(driver, "return document.querySelector('[data-testid=chat]').dataset.status === 'idle'", 'the new, empty chat');
  // The refresh ends and whatever start was to follow has had its time: no agent was started.
  await new Promise((r) => setTimeout(r, SLOW_FETCH_MS + 3000));
  assert.deepEqual(starts().slice(before), []);

  await typeInto(driver, 'chat-input', 'Plan the quarter again', Key.ENTER);
  await pageUntil(driver, "return [...document.querySelectorAll('[data-role=agent]')].some((a) => a.textContent.includes('Hello from the agent'))",
    'the answer of the next chat', { timeout: SLOW_FETCH_MS + 20000 });
  const runId = await driver.executeScript("return document.querySelector('[data-testid=chat]').dataset.runId");
  assert.match(runId, /^chat-/);
  const started = starts().slice(before);
  assert.equal(started.length, 1);
  assert.ok(alive(started[0].pid));
  const prompt = requests('session/prompt').at(-1).params.prompt.map((b) => b.text).join('');
  assert.match(prompt, /folder "docs\/plans"[^]*Plan the quarter again$/);

  await driver.findElement(css('[data-testid="chat-stop"]')).click();
  await pageUntil(driver, "return document.querySelector('[data-testid=chat]').dataset.status === 'done'", 'the end of the chat');
  const gone = Date.now() + 10000;
  while (alive(started[0].pid) && Date.now() < gone) await new Promise((r) => setTimeout(r, 100));
  assert.equal(alive(started[0].pid), false);
});
