// A streamed answer in the real window: a flood of one-character chunks, then one chunk of a
// single 2 MiB word. The page's main thread is watched from inside the page by a timer that
// notes how late each of its turns comes: a task that holds the thread shows as a late turn.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeTestHome, SOURCE_DIR } from '../support/headless.mjs';
import { startSession } from '../support/webdriver.mjs';
import { installScriptedAgent, makeVault, pageUntil, typeInto } from './page.mjs';

const AGENT = join(SOURCE_DIR, 'tests', 'acp', 'test_agent.mjs');
const FLOOD = 16000;
const WORD = 2 * 1024 * 1024;
const SCRIPT = {
  turns: [[{ chunks: { text: 'a', times: FLOOD } }, { chunks: { text: ' ', times: 1 } }, { bigChunk: { char: 'x', length: WORD } }, { end: 'end_turn' }]],
};
// The longest the page may be held. Rendering every answer again at each chunk held it for
// seconds; what it is now (well under a frame's worth of work per chunk) is the benchmark's to
// measure, on a quiet machine: this bound only has to hold on a loaded one.
const LONGEST_HOLD_MS = 1500;
// How often the watch asks for a turn of the main thread.
const TICK_MS = 20;

let home;
let session;

before(async () => {
  home = makeTestHome('quevra-timeline-');
  const { bin, shell } = installScriptedAgent(home, AGENT, '#!/bin/sh\necho "2.1.348 (Claude Code)"\n');
  makeVault(home, 'notes', { 'docs/.gitkeep': '' });
  const env = {
    ...process.env, ...home.env, PATH: `${bin}:${process.env.PATH}`, SHELL: shell,
    TEST_AGENT: JSON.stringify(SCRIPT), TEST_AGENT_LOG: join(home.root, 'agent.log'), IS_SANDBOX: '1',
  };
  session = await startSession({ bin: process.env.QUEVRA_BIN, args: ['--automation'], env });
});

after(async () => {
  await session?.close();
  home?.remove();
});

test('a flood of chunks and one huge word stream in without holding the page', async () => {
  const { driver } = session;
  await driver.executeScript("location.hash = '#/settings'");
  await pageUntil(driver, "return document.querySelector('[data-testid=mcp-endpoint]')", 'the settings');
  await typeInto(driver, 'mcp-endpoint', 'https://example.quevra.app/functions/v1/mcp');
  await typeInto(driver, 'mcp-token', 'quevra_pat_0123456789');
  await driver.executeScript("location.hash = '#/agents'");
  await pageUntil(driver, "return document.querySelector('[data-testid=agent-vault]')?.value === 'notes'", 'the vault list');
  await pageUntil(driver, "return !document.querySelector('[data-testid=chat-input]').disabled", 'the runtime check');

  await driver.executeScript(`
    const watch = { latest: 0, last: performance.now() };
    window.__timelineWatch = watch;
    watch.timer = setInterval(() => {
      const now = performance.now();
      watch.latest = Math.max(watch.latest, now - watch.last - ${TICK_MS});
      watch.last = now;
    }, ${TICK_MS});`);
  await typeInto(driver, 'chat-input', 'Stream', Key.ENTER);
  await pageUntil(driver, "return document.querySelector('[data-testid=chat]').dataset.status === 'waiting'", 'the end of the turn',
    { timeout: 120000 });
  // The answer's last frame has been drawn once the watch has had a few more turns.
  await new Promise((r) => setTimeout(r, 500));
  const latest = await driver.executeScript('clearInterval(window.__timelineWatch.timer); return window.__timelineWatch.latest');

  const shown = await driver.executeScript(`
    const answer = [...document.querySelectorAll('[data-role=agent]')].at(-1);
    return { text: answer.textContent.replace(/Show more.*$/, ''), more: answer.querySelector('[data-testid=show-more]')?.textContent ?? null };`);
  assert.ok(shown.text.startsWith('a'.repeat(FLOOD) + ' x'), 'the flood is shown whole, in order');
  assert.ok(shown.text.length < FLOOD + 1 + WORD, 'the huge word is shown only in part');
  assert.match(shown.more, /^Show more \([\d,]+ more characters\)$/);
  console.log(`the longest the page was held: ${Math.round(latest)} ms`);
  assert.ok(latest <= LONGEST_HOLD_MS, `the page was held ${Math.round(latest)} ms`);
});
