// The program's menu-bar icon as the desktop reads it: a StatusNotifierItem with its dbusmenu on
// the test's own session bus.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

export function gdbus(...args) {
  return execFileSync('gdbus', ['call', '--session', ...args], { encoding: 'utf8' });
}

// The item's bus name; `pid` is the program's when the test knows it. The session bus is the
// test file's own, so there is no other item on it.
export async function itemName(pid = '\\d+') {
  const pattern = new RegExp(`'(org\\.kde\\.StatusNotifierItem-${pid}-main)'`);
  for (let i = 0; i < 100; i += 1) {
    const names = gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.ListNames');
    const match = pattern.exec(names);
    if (match) return match[1];
    await sleep(100);
  }
  assert.fail('no menu-bar icon of the program appeared on the session bus');
}

function layoutOf(name) {
  return gdbus('--dest', name, '--object-path', '/MenuBar', '--method',
    'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
}

// The menu's revision: 1 for the menu the program starts with, one more for each menu put in its
// place since.
export function menuRevision(name) {
  const revision = /^\(uint32 (\d+),/.exec(layoutOf(name));
  assert.ok(revision, 'GetLayout answered no revision');
  return Number(revision[1]);
}

// The menu's entries in order: {id, label} or {id, separator: true}.
export function menuEntries(name) {
  const layout = layoutOf(name);
  const entries = [];
  for (const match of layout.matchAll(/<\((\d+), \{([^}]*)\}, @av \[\]\)>/g)) {
    const props = match[2];
    const label = /'label': <'((?:[^'\\]|\\.)*)'>/.exec(props);
    entries.push(label ? { id: Number(match[1]), label: label[1] }
                       : { id: Number(match[1]), separator: /'type': <'separator'>/.test(props) });
  }
  return entries;
}
