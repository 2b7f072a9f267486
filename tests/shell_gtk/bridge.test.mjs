// The page bridge in a real window: answers, rejections, channel order and bytes, and what
// happens to a channel once its page is gone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeTestHome } from '../support/headless.mjs';
import { invoke, startSession } from '../support/webdriver.mjs';

let session;
let home;

before(async () => {
  home = makeTestHome('quevra-bridge-');
  session = await startSession({
    bin: process.env.QUEVRA_BRIDGE_TEST_APP,
    args: ['--automation'],
    env: { ...process.env, ...home.env },
  });
});

after(async () => {
  await session?.close();
  home?.remove();
});

test('a command resolves with its value and a failing one rejects with its string', async () => {
  const value = { text: 'grüße — 日本語 😀', list: [1, 2.5, null, true], nested: { a: 'b\u2028c' } };
  assert.deepEqual(await invoke(session.driver, 'echo', { value }), { ok: value });
  assert.deepEqual(await invoke(session.driver, 'fail', { reason: 'on purpose' }), {
    err: 'test command failed: on purpose',
  });
  const unknown = await invoke(session.driver, 'no_such_command');
  assert.equal(typeof unknown.err, 'string');
  assert.match(unknown.err, /no_such_command/);
});

test('a channel delivers 10,000 messages in order, all before the answer', async () => {
  const result = await session.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const bridge = window.__QUEVRA__;
    const seen = [];
    const channel = new bridge.Channel((message) => seen.push(message.i));
    bridge.invoke('stream', { count: 10000, onMessage: channel }).then(
      (answer) => done({ answer, countAtAnswer: seen.length, seen }),
      (err) => done({ err }));
  `);
  assert.deepEqual(result.answer, { sent: 10000, failed: 0 });
  assert.equal(result.countAtAnswer, 10000);
  assert.deepEqual(result.seen, Array.from({ length: 10000 }, (_, i) => i));
});

test('raw bytes on a channel arrive as ArrayBuffers', async () => {
  const result = await session.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const bridge = window.__QUEVRA__;
    const chunks = [];
    const channel = new bridge.Channel((message) => chunks.push(message));
    bridge.invoke('stream', { count: 300, onMessage: channel, bytes: true }).then(() => done({
      allBuffers: chunks.every((c) => c instanceof ArrayBuffer),
      firsts: chunks.map((c) => { const b = new Uint8Array(c); return b[0] + b[1] * 256; }),
      lengths: [...new Set(chunks.map((c) => c.byteLength))],
      third: [...new Uint8Array(chunks[0])],
    }), (err) => done({ err }));
  `);
  assert.equal(result.allBuffers, true);
  assert.deepEqual(result.firsts, Array.from({ length: 300 }, (_, i) => i));
  assert.deepEqual(result.lengths, [4]);
  assert.deepEqual(result.third, [0, 0, 255, 0]);
});

test('channel sends never wait for the main thread: a held main thread still gets them all', async () => {
  const result = await session.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const bridge = window.__QUEVRA__;
    const firsts = [];
    const channel = new bridge.Channel((c) => { const b = new Uint8Array(c); firsts.push(b[0] + b[1] * 256); });
    bridge.invoke('stream_while_held', { count: 5000, onMessage: channel }).then(
      (answer) => done({ answer, firsts }), (err) => done({ err }));
  `);
  assert.deepEqual(result.answer, { sent: 5000, failed: 0 });
  assert.deepEqual(result.firsts, Array.from({ length: 5000 }, (_, i) => i));
});

test('a send to a channel whose page is gone fails', async () => {
  const held = await session.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const channel = new window.__QUEVRA__.Channel(() => {});
    window.__QUEVRA__.invoke('hold', { onMessage: channel }).then(done, (err) => done({ err }));
  `);
  assert.equal(held, true);
  assert.deepEqual(await invoke(session.driver, 'send_held'), { ok: true });
  await session.driver.navigate().refresh();
  await session.driver.wait(async () => session.driver.executeScript('return !!window.__QUEVRA__'), 10000);
  assert.deepEqual(await invoke(session.driver, 'send_held'), { ok: false });
});

test('a call whose command lets it go unanswered on another thread is rejected, and WebKit is called on the main thread only', async () => {
  const answers = await session.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const bridge = window.__QUEVRA__;
    const calls = Array.from({ length: 50 }, (_, i) =>
      (i % 2 ? bridge.invoke('drop_on_thread') : bridge.invoke('stream', { count: 20, onMessage: new bridge.Channel(() => {}) }))
        .then((ok) => ({ ok }), (err) => ({ err: String(err) })));
    Promise.all(calls).then(done);
  `);
  assert.equal(answers.length, 50);
  answers.forEach((answer, i) => {
    assert.deepEqual(answer, i % 2 ? { err: 'the command ended without an answer' } : { ok: { sent: 20, failed: 0 } });
  });
  assert.deepEqual(await invoke(session.driver, 'main_thread_faults'), { ok: 0 });
  assert.doesNotMatch(session.output(), /main-thread check/);
});

test('an answer that comes after WebKit has let its shared script context go still arrives', async () => {
  // WebKit's UI process drops the script context that messages arrive in after 10 to 20 s without
  // one; the page's call waits that long, with nothing else going on.
  await session.driver.manage().setTimeouts({ script: 60000 });
  const answer = await session.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__QUEVRA__.invoke('answer_later', { ms: 21000, value: { text: 'late', list: [1, 2] } })
      .then((ok) => done({ ok }), (err) => done({ err: String(err) }));
  `);
  assert.deepEqual(answer, { ok: { text: 'late', list: [1, 2] } });
  assert.deepEqual(await invoke(session.driver, 'echo', { value: 'after' }), { ok: 'after' });
  assert.deepEqual(await invoke(session.driver, 'main_thread_faults'), { ok: 0 });
});

test('the bridge is frozen and the page is a secure context of the app scheme', async () => {
  const facts = await session.driver.executeScript(`
    const bridge = window.__QUEVRA__;
    try { window.__QUEVRA__ = null; } catch {}
    return { frozen: Object.isFrozen(bridge), same: window.__QUEVRA__ === bridge,
             secure: window.isSecureContext, origin: location.origin,
             uuid: typeof crypto.randomUUID };
  `);
  assert.deepEqual(facts, { frozen: true, same: true, secure: true, origin: 'app://localhost', uuid: 'function' });
});
