// Looks at the X display from outside the program: client windows by title, their map state,
// closing them through the window manager, and screenshots.
import { execFileSync } from 'node:child_process';

// The tree walk fails when a window goes while it is read: it is then read again.
function windowTree() {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8', stdio: 'pipe' });
    } catch (error) {
      if (attempt === 5) throw error;
    }
  }
}

export function windowIds(title) {
  const tree = windowTree();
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

// The values of a window property as text, none when it is not set.
export function cardinals(id, property) {
  const text = execFileSync('xprop', ['-id', id, property], { encoding: 'utf8' });
  return text.includes('=') ? text.split('=')[1].split(',').map((s) => s.trim()) : [];
}

// What the window manager lets the user do with the window (_NET_WM_ACTION_* atoms).
export function allowedActions(id) {
  return cardinals(id, '_NET_WM_ALLOWED_ACTIONS');
}

// The Motif hints the program set: which functions and decorations it asks the window manager for.
export function motifHints(id) {
  const [flags, functions, decorations] = cardinals(id, '_MOTIF_WM_HINTS').map(Number);
  return { flags, functions, decorations };
}

// The frame the window manager draws around the window: [left, right, top, bottom].
export function frameExtents(id) {
  return cardinals(id, '_NET_FRAME_EXTENTS').map(Number);
}

// The window that has the focus, as a number (0 for none).
export function activeWindow() {
  const text = execFileSync('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { encoding: 'utf8' });
  const match = /window id # (0x[0-9a-f]+)/.exec(text);
  return match ? Number.parseInt(match[1], 16) : 0;
}

// Asks the window manager to activate the window, as a click on its taskbar entry does.
export function activate(id) {
  execFileSync('wmctrl', ['-i', '-a', id]);
}

// Real key presses to the main window ("Quevra"), which gets the focus first.
export function pressKeysInMain(...names) {
  const [main] = windowIds('Quevra');
  activate(main);
  execFileSync('xdotool', ['search', '--sync', '--name', '^Quevra$', 'windowfocus', '--sync']);
  for (const name of names) {
    execFileSync('xdotool', ['key', '--clearmodifiers', name]);
    execFileSync('sleep', ['0.3']);
  }
}

// A real click of the first button at an absolute screen position.
export function clickAt(x, y) {
  execFileSync('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '1']);
}
