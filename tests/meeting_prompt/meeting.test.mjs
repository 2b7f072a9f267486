import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Headless, makeTestHome } from '../support/headless.mjs';
import { eventually, spawnClient, startPulse } from '../support/pulse.mjs';

// The app and its sound server share the test's folders.
async function startWithPulse(t) {
  const home = makeTestHome();
  const pulse = await startPulse(home);
  const app = Headless.start({ home });
  t.after(async () => {
    await app.kill();
    await pulse.stop();
  });
  await app.waitFor((l) => l.tray);
  return { home, pulse, app };
}

async function supported(app) {
  return (await app.call('system_audio_supported')).ok === true;
}

function windowLine(app, op, from = 0) {
  return app.waitFor((l) => l.window === 'meeting-prompt' && l.op === op, { from });
}

test('a recording client known as Zoom starts a meeting; stopping it ends it', async (t) => {
  const { home, app } = await startWithPulse(t);
  assert.equal((await app.call('set_meeting_prompt_enabled', { enabled: true })).ok, null);
  await eventually(() => supported(app), { what: 'the sound server connection' });

  const zoom = spawnClient(home, 'parecord', [
    '--device=vmic', '--property=application.id=us.zoom.Zoom', join(home.root, 'zoom.wav'),
  ]);
  t.after(() => zoom.stop());
  const created = await windowLine(app, 'create');
  assert.deepEqual(created.options, {
    url: 'index.html#/meeting-prompt', title: 'Quevra', width: 372, height: 344, minWidth: null,
    minHeight: null, resizable: false, minimizable: false, maximizable: false, decorations: false, shadow: true, alwaysOnTop: true,
    focus: false, focusWebView: false, acceptFirstMouse: true, visible: false, maximized: false,
    visibleOnAllWorkspaces: true, skipTaskbar: false, position: null,
  });
  // The headless monitor is 1920 x 1080 at scale 1.
  const moved = await windowLine(app, 'move');
  assert.deepEqual(moved.position, { x: 1532, y: 720 });
  assert.deepEqual((await app.call('meeting_prompt_state')).ok, {
    sessionId: 1, appName: 'Zoom', bundleId: 'us.zoom.xos', kind: 'app',
  });
  assert.equal((await app.call('meeting_prompt_ready')).ok, null);
  assert.ok(app.windowOps('meeting-prompt').includes('show'));

  await zoom.stop();
  await windowLine(app, 'close');
  assert.equal((await app.call('meeting_prompt_state')).ok, null);
  assert.deepEqual((await app.call('meeting_prompt_ready')).err, 'the meeting prompt window is gone');

  // The next meeting, named only by its client name, is session 2.
  const from = app.lines.length;
  const again = spawnClient(home, 'parecord', ['--device=vmic', '--client-name=zoom',
    join(home.root, 'again.wav')]);
  t.after(() => again.stop());
  await windowLine(app, 'create', from);
  assert.equal((await app.call('meeting_prompt_state')).ok.sessionId, 2);
});

test('a tone played on the default output arrives on onPcm as 16 kHz mono', async (t) => {
  const { home, app } = await startWithPulse(t);
  await eventually(() => supported(app), { what: 'the sound server connection' });
  const tone = join(home.root, 'tone.wav');
  const sox = spawnClient(home, 'sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', tone,
    'synth', '3', 'sine', '1000', 'vol', '0.5']);
  assert.equal(await sox.exited, 0);

  assert.deepEqual((await app.call('start_system_audio', { onPcm: { __channel: 7 } })).ok,
    { sampleRate: 16000 });
  assert.equal((await app.call('start_system_audio', { onPcm: { __channel: 8 } })).err,
    'system audio capture is already running');
  const player = spawnClient(home, 'paplay', ['--device=spk', tone]);
  t.after(() => player.stop());

  const samples = () => {
    const bytes = Buffer.concat(app.channelMessages(7).map((b) => Buffer.from(b, 'base64')));
    const out = new Int16Array(bytes.length >> 1);
    for (let i = 0; i < out.length; i++) out[i] = bytes.readInt16LE(2 * i);
    return out;
  };
  const loud = (s) => s.filter((v) => Math.abs(v) > 3000).length;
  await eventually(() => loud(samples()) > 8000, { what: 'half a second of the tone' });
  // A page that is gone does not end the capture: each lost chunk is one line.
  app.send({ dropChannel: 7 });
  const lost = 'failed to deliver system audio chunk: the page that owns the channel is gone\n';
  await eventually(() => app.stderr.split(lost).length > 3, { what: 'lines for lost chunks' });
  assert.equal((await app.call('stop_system_audio')).ok, null);
  assert.equal((await app.call('stop_system_audio')).ok, null);
  assert.equal(app.channelMessages(8).length, 0);

  const all = samples();
  const onset = all.findIndex((v) => Math.abs(v) > 3000) + 400;
  const window = all.slice(onset, onset + 4096);
  assert.equal(window.length, 4096);
  let best = 0;
  let bestPower = -1;
  for (let f = 10; f < 8000; f += 10) {
    let re = 0;
    let im = 0;
    for (let n = 0; n < window.length; n++) {
      const a = (2 * Math.PI * f * n) / 16000;
      re += window[n] * Math.cos(a);
      im -= window[n] * Math.sin(a);
    }
    const power = re * re + im * im;
    if (power > bestPower) [best, bestPower] = [f, power];
  }
  assert.equal(best, 1000);
});

test('without a sound server start-up completes; a server started later is picked up', async (t) => {
  const home = makeTestHome();
  const app = Headless.start({ home });
  let pulse;
  t.after(async () => {
    await app.kill();
    if (pulse) await pulse.stop();
  });
  await app.waitFor((l) => l.tray);
  assert.equal((await app.call('system_audio_supported')).ok, false);
  assert.equal((await app.call('start_system_audio', { onPcm: { __channel: 1 } })).err,
    'system audio capture requires a PulseAudio-compatible sound server');
  await app.waitForStderr('mic monitor: process list query failed (Connection refused)\n');
  assert.equal((await app.call('set_meeting_prompt_enabled', { enabled: true })).ok, null);

  pulse = await startPulse(home);
  await eventually(() => supported(app), { what: 'the late sound server' });
  const zoom = spawnClient(home, 'parecord', ['--device=vmic', '--client-name=ZOOM VoiceEngine',
    join(home.root, 'late.wav')]);
  t.after(() => zoom.stop());
  await windowLine(app, 'create');
  assert.equal((await app.call('meeting_prompt_state')).ok.appName, 'Zoom');
});
