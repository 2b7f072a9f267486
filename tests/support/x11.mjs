// Looks at the X display from outside the program: client windows by title, their map state,
// closing them through the window manager, and screenshots.
import { execFileSync } from 'node:child_process';

export function windowIds(title) {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const ids = [];
  for (const line of tree.split('\n')) {
    const match = /^\s*(0x[0-9a-f]+) "(.*)":/.exec(line);
    if (match && match[2] === title) ids.push(match[1]);
  }
  return ids;
}

export function isViewable(id) {
  const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
  return /Map State: IsViewable/.test(info);
}

// True when a client window with exactly this title is shown.
export function shown(title) {
  return windowIds(title).some(isViewable);
}

// Asks the window manager to close the window, as its close button does.
export function closeByTitle(title) {
  execFileSync('wmctrl', ['-F', '-c', title]);
}

export function screenshot(path) {
  execFileSync('import', ['-window', 'root', path]);
}
