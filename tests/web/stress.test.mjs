// The settings, documents and agents views of the real program driven for a while, with bursts of
// calls whose answers come from pool threads, documents reloaded while answers are on their way,
// and idle pauses, with a watch over every call into WebKit preloaded into the program: it must
// stay up, keep answering, and never touch WebKit off the main thread.
//
// QUEVRA_STRESS_SECONDS sets how long (75 by default, as CI runs it); longer runs by hand, e.g.
// QUEVRA_STRESS_SECONDS=1200 ctest --preset asan-ubsan -R web_stress.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { makeHomeWithClaude, makeVault } from '../local_mcp/local_app.mjs';
import { startSession, until } from '../support/webdriver.mjs';
import { pageUntil } from './page.mjs';

const SECONDS = Number(process.env.QUEVRA_STRESS_SECONDS ?? 75);
const DOCS = Array.from({ length: 40 }, (_, i) => `docs/${i % 4 ? 'notes' : 'plans'}/n${i}.md`);
let home;
let session;

const page = (script, ...args) => session.driver.executeScript(script, ...args);

// Starts the program with the watch preloaded; it keeps itself out of the program's children.
function checkedProgram() {
  const check = process.env.QUEVRA_MAIN_THREAD_CHECK;
  const wrapper = join(home.root, 'quevra-desktop-checked');
  writeFileSync(wrapper, `#!/bin/sh\nexport QUEVRA_MAIN_THREAD_CHECK_PRELOAD='${check}'\n` +
    `export LD_PRELOAD='${check}'\nexec '${process.env.QUEVRA_BIN}' "$@"\n`, { mode: 0o755 });
  return wrapper;
}

// The next view waits for its own content.
const pageReady = () => pageUntil(session.driver, "return !!window.__QUEVRA__ && document.readyState === 'complete'",
  'the page to start', { timeout: 60000 });

// Sends a burst of calls at once, each answered on a pool thread; with `reload`, the document
// goes before the answers are back. Answers what settled, in order.
const burst = (reload) => session.driver.executeAsyncScript(`
  const [docs, reload, done] = arguments;
  const bridge = window.__QUEVRA__;
  const calls = [];
  for (let i = 0; i < 6; i += 1) {
    const path = docs[(Date.now() + i) % docs.length];
    calls.push(bridge.invoke('list_vaults', {}).then((v) => v.map((x) => x.name).join()));
    calls.push(bridge.invoke('list_doc_entries', { vaultName: 'notes' }).then((e) => e.filter((x) => x.path.endsWith('.md')).length));
    calls.push(bridge.invoke('read_document', { vaultName: 'notes', path }).then((d) => JSON.stringify(d).includes('Note ' + path)));
    calls.push(bridge.invoke('doc_history', { vaultName: 'notes', path }).then((h) => h.length));
    calls.push(bridge.invoke('detect_claude_cli', {}).then((c) => c.found));
  }
  if (reload) {
    location.reload();
    done(null);
  } else {
    Promise.all(calls).then(done, (e) => done({ failed: String(e) }));
  }
`, DOCS, reload);

// One of the views, as a user would reach it.
async function showView(round) {
  switch (round % 4) {
    case 0:
      await page("location.hash = '#/settings'");
      await until(() => page("const card = document.querySelector('[data-testid=claude-card]'); card?.scrollIntoView(); return card?.dataset.found === 'true'"),
        'the claude tool card');
      return;
    case 1:
      await page("location.hash = '#/docs'; document.querySelector('[data-vault=notes] button')?.click()");
      await until(() => page('return document.querySelectorAll(".tree-row").length > 0'), 'the document tree');
      return;
    case 2:
      await page('location.hash = arguments[0]', `#/docs/${DOCS[round % DOCS.length]}`);
      await until(() => page('return !!document.querySelector(`[data-open-doc="${arguments[0]}"] .cm-content`)', DOCS[round % DOCS.length]),
        'the open document');
      return;
    default:
      await page("location.hash = '#/agents'");
      await until(() => page("return document.querySelector('[data-testid=agent-vault]')?.value === 'notes'"), 'the agents view');
  }
}

before(async () => {
  home = makeHomeWithClaude();
  makeVault(home, 'notes', Object.fromEntries(DOCS.map((path) => [path, `# Note ${path}\n\n${'text '.repeat(200)}\n`])));
  session = await startSession({
    bin: checkedProgram(),
    args: ['--automation'],
    env: { ...process.env, ...home.env, SHELL: '/bin/false', CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1' },
  });
  await pageUntil(session.driver, "return document.querySelector('[data-testid=vault-list]')?.dataset.state === 'ready'",
    'the vault list', { timeout: 60000 });
});

after(async () => {
  await session?.close();
  home?.remove();
});

test(`the views stand ${SECONDS} s of calls answered from pool threads, reloads and idle pauses`, { timeout: (SECONDS + 180) * 1000 }, async () => {
  const end = Date.now() + SECONDS * 1000;
  let rounds = 0;
  let reloads = 0;
  while (Date.now() < end) {
    await showView(rounds);
    if (rounds % 5 === 4) {
      await burst(true);
      reloads += 1;
      await pageReady();
    } else {
      const answers = await burst(false);
      assert.equal(answers.length, 30, JSON.stringify(answers));
      for (let i = 0; i < answers.length; i += 5) {
        assert.deepEqual(answers.slice(i, i + 5).map((a, k) => (k === 3 ? a > 0 : a)), ['notes', DOCS.length, true, true, true]);
      }
    }
    // Now and then nothing happens for a while, as when the user only reads.
    if (rounds % 10 === 9) await sleep(2500);
    rounds += 1;
  }
  assert.ok(rounds >= 4 && reloads >= 1, `${rounds} rounds, ${reloads} reloads`);
  // Still answering, with nothing reported.
  await showView(0);
  const output = session.output();
  assert.doesNotMatch(output, /main-thread check|AddressSanitizer|runtime error:|LeakSanitizer/);
});
