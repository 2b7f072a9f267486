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

// The window's absolute position and its _NET_WM_STATE atoms.
export function geometry(id) {
  const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'),
           width: number('Width'), height: number('Height') };
}

export function wmState(id) {
  const state = execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { encoding: 'utf8' });
  return state.includes('=') ? state.split('=')[1].split(',').map((s) => s.trim()) : [];
}

// On every workspace: sticky, or on the "all desktops" desktop number.
export function onAllWorkspaces(id) {
  const desktop = execFileSync('xprop', ['-id', id, '_NET_WM_DESKTOP'], { encoding: 'utf8' });
  return wmState(id).includes('_NET_WM_STATE_STICKY') || /= 4294967295/.test(desktop);
}
