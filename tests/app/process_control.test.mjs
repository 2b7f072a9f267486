// plugin:process|exit ends the app with the page's code, on the road of the tray's quit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Headless } from '../support/headless.mjs';

test('exit ends the app with the code it is given', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  await app.waitFor((l) => l.tray);
  app.send({ id: 1, cmd: 'plugin:process|exit', args: { code: 7 } });
  assert.deepEqual(await app.exited, { code: 7, signal: null });
});

test('exit refuses a code that is not a 32-bit integer, naming the key, and the app runs on', async (t) => {
  const app = Headless.start();
  t.after(() => app.kill());
  for (const [args, text] of [
    [{}, 'command plugin:process|exit missing required key code'],
    [{ code: 1.5 }, 'invalid value: 1.5, expected an i32'],
    [{ code: '0' }, 'invalid type: string, expected a number'],
    [{ code: 2 ** 31 }, 'invalid value: 2147483648, expected an i32'],
  ]) {
    const answer = await app.call('plugin:process|exit', args);
    assert.equal(answer.err, `invalid args \`code\` for command \`plugin:process|exit\`: ${text}`);
  }
  assert.deepEqual(await app.call('plugin:app|version'), { id: 5, ok: '0.7.1' });
});
