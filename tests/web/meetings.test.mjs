// A meeting recorded as a user does it in the real windows, with a real sound server: a recording
// client named like a meeting application brings up the prompt, "Set up recording" brings the
// main window to the meetings view for the chosen vault and folder, a tone played into the
// default sink moves the level meter, and the saved WAV in the vault holds that tone.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeTestHome } from '../support/headless.mjs';
import { eventually, pulseEnv, spawnClient, startPulse } from '../support/pulse.mjs';
import { invoke, startSession } from '../support/webdriver.mjs';
import { choose, css, makeVault, pageUntil, saveScreenshot, vaultDir } from './page.mjs';

let home;
let pulse;
let session;

// The dominant frequency of the loud part of 16-bit mono samples, from its zero crossings.
function toneFrequency(samples, rate) {
  const first = samples.findIndex((s) => Math.abs(s) > 3000);
  assert.ok(first >= 0, 'no loud samples in the recording');
  const span = samples.subarray(first, Math.min(samples.length, first + rate));
  let crossings = 0;
  for (let i = 1; i < span.length; i++) if ((span[i - 1] < 0) !== (span[i] < 0)) crossings += 1;
  return crossings / 2 / (span.length / rate);
}

before(async () => {
  home = makeTestHome('quevra-meetings-');
  makeVault(home, 'alpha');
  // "docs/minutes" holds notes and no ".gitkeep", as a cloned repository's folders do.
  makeVault(home, 'notes', { 'docs/.gitkeep': '', 'docs/meetings/.gitkeep': '', 'docs/minutes/2024-05-01.md': '# Minutes\n' });
  pulse = await startPulse(home);
  session = await startSession({ bin: process.env.QUEVRA_BIN, args: ['--automation'], env: { ...pulseEnv(home), ...home.env } });
  await eventually(async () => (await invoke(session.driver, 'system_audio_supported')).ok === true,
    { what: 'the sound server connection' });
});

after(async () => {
  await session?.close();
  await pulse?.stop();
  home?.remove();
});

test('a detected meeting is set up from the prompt, recorded from system audio and saved as WAV', async (t) => {
  const { driver } = session;
  const main = await driver.getWindowHandle();
  // The main page has switched prompting on once it shows.
  await pageUntil(driver, "return document.querySelector('[data-view]')", 'the main page');
  await sleep(500);

  const zoom = spawnClient(home, 'parecord', ['--device=vmic', '--property=application.id=us.zoom.Zoom', join(home.root, 'zoom.wav')]);
  t.after(() => zoom.stop());
  let prompt;
  await eventually(async () => {
    prompt = (await driver.getAllWindowHandles()).find((h) => h !== main);
    return prompt !== undefined;
  }, { what: 'the prompt window' });
  await driver.switchTo().window(prompt);
  await pageUntil(driver, "return document.getElementById('meeting-question')?.textContent.includes('Zoom')", 'the meeting in the prompt');
  // The first vault is offered first; the user picks "notes" and its meetings folder.
  await pageUntil(driver, "return document.querySelector('[data-testid=prompt-vault]').value === 'alpha'", 'the first vault preselected');
  await choose(driver, 'prompt-vault', 'notes');
  const folders = (testId) => pageUntil(driver, `const all = [...document.querySelectorAll('[data-testid=${testId}] option')].map((o) => o.value);
    return all.length > 0 && all`, `the folders of ${testId}`);
  assert.deepEqual(await folders('prompt-folder'), ['docs', 'docs/meetings', 'docs/minutes']);
  await choose(driver, 'prompt-folder', 'docs/meetings');
  // Readable at its size without scrolling.
  const fits = await driver.executeScript(`const m = document.querySelector('.meeting-prompt');
    return { inner: [innerWidth, innerHeight], scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
             bottom: document.querySelector('[data-testid=prompt-accept]').getBoundingClientRect().bottom, overflow: m.scrollHeight > m.clientHeight }`);
  assert.deepEqual(fits.inner, [372, 344]);
  assert.deepEqual(fits.scroll, [372, 344]);
  assert.ok(fits.bottom <= 344 && !fits.overflow, JSON.stringify(fits));
  // Its own border sets it apart from what is behind it, at every edge of the window.
  assert.deepEqual(await driver.executeScript(`const b = document.querySelector('.meeting-prompt').getBoundingClientRect();
    const s = getComputedStyle(document.querySelector('.meeting-prompt'));
    return [b.left, b.top, b.right, b.bottom, s.borderTopWidth, s.borderLeftWidth, s.borderRightWidth, s.borderBottomWidth]`),
  [0, 0, 372, 344, '1px', '1px', '1px', '1px']);
  await sleep(1500); // the choice is in the page; let WebKit paint it
  saveScreenshot(await driver.takeScreenshot(), 'meeting-prompt.png');
  try {
    await driver.findElement(css('[data-testid="prompt-accept"]')).click();
  } catch (e) {
    // Accepting closes the prompt window, which can end the click's own answer.
    if (e.name !== 'NoSuchWindowError') throw e;
  }

  await driver.switchTo().window(main);
  await pageUntil(driver, `const v = document.querySelector('[data-view=meetings]');
    return location.hash === '#/meetings' && v?.dataset.vault === 'notes' && v?.dataset.folder === 'docs/meetings'
      && document.querySelector('[data-testid=recorder]').dataset.recorderRequest === '1'`, 'the meetings view for notes/docs/meetings');
  assert.deepEqual(JSON.parse(await driver.executeScript("return localStorage.getItem('quevra-desktop.meeting-target')")),
    { workspaceId: 'notes', projectId: 'docs/meetings' });
  assert.equal((await invoke(driver, 'plugin:window|is_focused', { label: 'main' })).ok, true);
  assert.deepEqual(await folders('meeting-folder'), ['docs', 'docs/meetings', 'docs/minutes']);

  await driver.findElement(css('[data-testid="record-start"]')).click();
  await pageUntil(driver, "return document.querySelector('[data-testid=recorder]').dataset.phase === 'recording'", 'the recording');
  const tone = join(home.root, 'tone.wav');
  const sox = spawnClient(home, 'sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', tone, 'synth', '3', 'sine', '1000', 'vol', '0.5']);
  assert.equal(await sox.exited, 0);
  const player = spawnClient(home, 'paplay', ['--device=spk', tone]);
  t.after(() => player.stop());
  await pageUntil(driver, "return Number(document.querySelector('[data-testid=record-level]').dataset.level) > 0.2", 'the level meter to move');
  await sleep(300);
  saveScreenshot(await driver.takeScreenshot(), 'meetings-view.png');
  assert.equal(await player.exited, 0);
  await pageUntil(driver, "return Number(document.querySelector('[data-testid=record-elapsed]').dataset.seconds) >= 3", 'three seconds');
  await driver.findElement(css('[data-testid="record-stop"]')).click();
  const saved = await pageUntil(driver, "return document.querySelector('[data-testid=saved-path]')?.dataset.path", 'the saved recording');
  assert.match(saved, /^docs\/meetings\/meeting-\d{8}-\d{6}\.wav$/);

  const folder = join(vaultDir(home, 'notes'), 'docs', 'meetings');
  assert.deepEqual(readdirSync(folder).filter((f) => f.endsWith('.wav')), [saved.split('/').pop()]);
  const file = readFileSync(join(vaultDir(home, 'notes'), saved));
  assert.equal(file.toString('ascii', 0, 4), 'RIFF');
  assert.equal(file.readUInt16LE(22), 1);
  assert.equal(file.readUInt32LE(24), 16000);
  assert.equal(file.readUInt16LE(34), 16);
  assert.equal(file.readUInt32LE(40), file.length - 44);
  const samples = new Int16Array(file.buffer.slice(file.byteOffset + 44, file.byteOffset + file.length));
  assert.ok(samples.length >= 3 * 16000, `only ${samples.length} samples`);
  const hz = toneFrequency(samples, 16000);
  assert.ok(Math.abs(hz - 1000) < 10, `the tone is at ${hz} Hz`);
});
