// What the page benchmark measures the same way in the page and in its bare pages: real key
// presses into an editor, and opening a document, each up to the frame after the one it lands
// in (so that the painting of that frame is inside the figure).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

// The editor shown, in the page and in the bare editor alike.
export const EDITOR = '[data-open-doc] .cm-content';

// Types `count` keys into the editor as X key events, one every `gapMs`, after a click on its
// fifth line. Answers, per key, the time from its keydown to the next frame and to the one after.
export async function typeKeys(driver, count, gapMs = 120) {
  await driver.executeScript(`window.__keys = [];
    if (window.__keysTimed) return;
    window.__keysTimed = true;
    window.addEventListener('keydown', () => {
      const start = performance.now();
      const key = { next: null, after: null };
      window.__keys.push(key);
      requestAnimationFrame(() => {
        key.next = performance.now() - start;
        requestAnimationFrame(() => { key.after = performance.now() - start; });
      });
    }, true);`);
  const lines = await driver.findElements({ css: `${EDITOR} .cm-line` });
  await driver.actions().click(lines[4]).perform();
  await run('xdotool', ['key', '--delay', String(gapMs), ...Array(count).fill('x')]);
  for (let i = 0; i < 100; i += 1) {
    const keys = await driver.executeScript('return window.__keys');
    if (keys.length === count && keys.every((k) => k.after !== null)) return keys;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const keys = await driver.executeScript('return window.__keys');
  throw new Error(`${keys.length} of ${count} keys reached the editor`);
}

// Goes to `hash` and answers how long it took until the page marked its editor ready, until the
// frame the editor first shows in, and until the frame after (which waits for the painting of the
// first; a page's first editor takes the engine a few hundred milliseconds to paint, whatever
// page it is in).
export function timeOpen(driver, hash) {
  return driver.executeAsyncScript(`const [hash, selector, done] = arguments;
    performance.clearMarks('quevra:editor-ready');
    const start = performance.now();
    const poll = () => {
      if (!document.querySelector(selector)) return requestAnimationFrame(poll);
      const shown = performance.now() - start;
      requestAnimationFrame(() => {
        const painted = performance.now() - start;
        const [ready] = performance.getEntriesByName('quevra:editor-ready');
        done({ ready: ready ? ready.startTime - start : null, shown, painted });
      });
    };
    requestAnimationFrame(poll);
    location.hash = hash;`, hash, EDITOR);
}
