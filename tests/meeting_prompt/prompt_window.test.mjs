// The meeting prompt as the real program opens it on a real display: a recording client of the
// sound server starts a meeting, and the window that appears is looked at from outside through
// the X server and the window manager. Also: stopping a capture while its chunks stream in.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { makeTestHome } from '../support/headless.mjs';
import { eventually, pulseEnv, spawnClient, startPulse } from '../support/pulse.mjs';
import { invoke, invokeOk, startSession } from '../support/webdriver.mjs';
import {
  activate, activeWindow, allowedActions, clickAt, frameExtents, geometry, isViewable,
  motifHints, onAllWorkspaces, windowIds, wmState,
} from '../support/x11.mjs';

let home;
let pulse;
let session;

const ok = (cmd, args) => invokeOk(session.driver, cmd, args);

// Halves away from zero, as the placement rounds.
const round = (v) => Math.sign(v) * Math.round(Math.abs(v));

// The prompt's corner position on the monitor under the pointer.
async function expectedPosition() {
  const pointer = await ok('plugin:window|cursor_position');
  const monitors = await ok('plugin:window|available_monitors');
  const m = monitors.find((o) => pointer.x >= o.position.x && pointer.x < o.position.x + o.size.width
    && pointer.y >= o.position.y && pointer.y < o.position.y + o.size.height) ?? monitors[0];
  const s = m.scaleFactor;
  const [w, h, margin] = [round(372 * s), round(344 * s), round(16 * s)];
  return {
    x: Math.max(m.position.x, m.position.x + m.size.width - (w + margin)),
    y: Math.max(m.position.y, m.position.y + m.size.height - (h + margin)),
    width: w,
    height: h,
  };
}

before(async () => {
  home = makeTestHome('quevra-prompt-window-');
  pulse = await startPulse(home);
  const env = { ...pulseEnv(home), ...home.env };
  session = await startSession({ bin: process.env.QUEVRA_BIN, args: ['--automation'], env });
  await eventually(async () => (await ok('system_audio_supported')) === true,
    { what: 'the sound server connection' });
});

after(async () => {
  await session?.close();
  await pulse?.stop();
  home?.remove();
});

test('a detected meeting opens the prompt undecorated, on top, everywhere, unfocused, in the corner', async (t) => {
  const [main] = windowIds('Quevra');
  activate(main);
  await eventually(() => activeWindow() === Number(main), { what: 'the main window to be active' });
  assert.equal(await ok('set_meeting_prompt_enabled', { enabled: true }), null);

  const zoom = spawnClient(home, 'parecord', [
    '--device=vmic', '--property=application.id=us.zoom.Zoom', join(home.root, 'zoom.wav'),
  ]);
  t.after(() => zoom.stop());
  let prompt;
  // The prompt page asks to be shown once it has the meeting.
  await eventually(() => {
    prompt = windowIds('Quevra').find((id) => id !== main && isViewable(id));
    return prompt !== undefined;
  }, { what: 'the prompt window to be shown' });

  const expected = await expectedPosition();
  await eventually(() => geometry(prompt).x === expected.x && geometry(prompt).y === expected.y,
    { what: `the prompt at ${expected.x},${expected.y}`, timeout: 5000 });
  assert.deepEqual(geometry(prompt), expected);
  assert.deepEqual(frameExtents(prompt), [0, 0, 0, 0]);
  assert.ok(wmState(prompt).includes('_NET_WM_STATE_ABOVE'), wmState(prompt).join(' '));
  assert.ok(onAllWorkspaces(prompt));
  // Asked of the window manager: move and close only, no frame.
  const MWM = { functions: 1, decorations: 2, move: 4, close: 32 };
  const hints = motifHints(prompt);
  assert.equal(hints.flags & (MWM.functions | MWM.decorations), MWM.functions | MWM.decorations);
  assert.equal(hints.functions, MWM.move | MWM.close);
  assert.equal(hints.decorations, 0);
  // openbox keeps its minimise action whatever the hints say; it refuses to resize or maximise
  // a window of fixed size.
  const actions = allowedActions(prompt);
  assert.ok(actions.includes('_NET_WM_ACTION_CLOSE'), actions.join(' '));
  for (const refused of ['_NET_WM_ACTION_MAXIMIZE_HORZ', '_NET_WM_ACTION_MAXIMIZE_VERT',
    '_NET_WM_ACTION_RESIZE']) {
    assert.ok(!actions.includes(refused), `${refused} in ${actions.join(' ')}`);
  }
  assert.equal(await ok('plugin:window|is_minimizable', { label: 'meeting-prompt' }), false);
  assert.equal(await ok('plugin:window|is_maximizable', { label: 'meeting-prompt' }), false);
  // Opening it took no focus from the window in use.
  assert.equal(activeWindow(), Number(main));
  assert.equal(await ok('plugin:window|is_focused', { label: 'meeting-prompt' }), false);
  assert.deepEqual(await ok('meeting_prompt_state'),
    { sessionId: 1, appName: 'Zoom', bundleId: 'us.zoom.xos', kind: 'app' });

  // The first click on the inactive prompt reaches its page: "Dismiss" closes it.
  const { driver } = session;
  const mainHandle = await driver.getWindowHandle();
  const handles = await driver.getAllWindowHandles();
  const promptHandle = handles.find((h) => h !== mainHandle);
  await driver.switchTo().window(promptHandle);
  const button = await driver.executeScript(`const r = document.getElementById('meeting-dismiss')
    .getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
  await driver.switchTo().window(mainHandle);
  activate(main);
  await eventually(() => activeWindow() === Number(main), { what: 'the main window to be active again' });
  clickAt(Math.round(expected.x + button.x), Math.round(expected.y + button.y));
  await eventually(() => !windowIds('Quevra').includes(prompt), { what: 'the dismissed prompt to close' });
  // Dismissing keeps the meeting readable.
  assert.equal((await ok('meeting_prompt_state')).sessionId, 1);
});

test('stopping the capture while chunks stream in returns, and nothing arrives after it', async (t) => {
  const tone = join(home.root, 'tone.wav');
  const sox = spawnClient(home, 'sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', tone,
    'synth', '30', 'sine', '1000', 'vol', '0.5']);
  assert.equal(await sox.exited, 0);
  const player = spawnClient(home, 'paplay', ['--device=spk', tone]);
  t.after(() => player.stop());

  await session.driver.manage().setTimeouts({ script: 60000 });
  const rounds = await session.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const bridge = window.__QUEVRA__;
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    (async () => {
      const rounds = [];
      for (let i = 0; i < 10; i++) {
        let chunks = 0;
        const channel = new bridge.Channel(() => { chunks += 1; });
        const started = await bridge.invoke('start_system_audio', { onPcm: channel });
        while (chunks < 5) await wait(5);
        const stopped = await bridge.invoke('stop_system_audio', {});
        const atStop = chunks;
        await wait(200);
        rounds.push({ started, stopped, atStop, later: chunks });
      }
      return rounds;
    })().then(done, (err) => done({ err: String(err) }));
  `);
  assert.ok(Array.isArray(rounds), JSON.stringify(rounds));
  assert.equal(rounds.length, 10);
  for (const r of rounds) {
    assert.deepEqual(r.started, { sampleRate: 16000 });
    assert.equal(r.stopped, null);
    assert.ok(r.atStop >= 5);
    assert.equal(r.later, r.atStop, 'a chunk arrived after the stop answered');
  }
});
