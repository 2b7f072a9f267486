// The shell's own commands of the real program, driven through its headless bridge: every call
// passes the grant table (command, calling window, page origin, scope) before it runs.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Headless, SOURCE_DIR } from '../support/headless.mjs';

const VERSION = /project\(quevra_desktop VERSION (\S+)/.exec(
  readFileSync(join(SOURCE_DIR, 'CMakeLists.txt'), 'utf8'))[1];

let app;
before(async () => {
  app = Headless.start();
  await app.waitFor((line) => line.tray);
});
after(async () => app?.kill());

// [command, args, window, origin, expected]: expected is {ok: value}, {ok: undefined} for any
// value, or {err: RegExp}.
const cases = [
  ['plugin:app|version', {}, 'main', undefined, { ok: VERSION }],
  ['plugin:app|name', {}, 'meeting-prompt', undefined, { ok: 'Quevra' }],
  ['plugin:app|identifier', {}, 'call-1', undefined, { ok: 'com.quevra.desktop' }],
  ['plugin:app|shell_version', {}, 'main', undefined, { ok: VERSION }],
  ['plugin:app|supports_multiple_windows', {}, 'main', undefined, { ok: true }],
  ['plugin:window|is_visible', {}, 'main', undefined, { ok: true }],
  ['plugin:window|title', {}, 'main', undefined, { ok: 'Quevra' }],
  ['plugin:window|set_badge_count', { value: 3 }, 'main', undefined, { ok: null }],
  ['plugin:window|set_badge_count', { value: -1 }, 'main', undefined, { err: /`value`.*set_badge_count/ }],
  ['plugin:window|set_title', { title: 'x' }, 'main', undefined,
    { err: /^plugin:window\|set_title is not allowed in window "main": / }],
  ['plugin:window|show', {}, 'settings', undefined,
    { err: /^plugin:window\|show is not allowed in window "settings": / }],
  ['plugin:window|show', {}, 'main', 'https://example.com',
    { err: /^plugin:window\|show is not allowed in window "main": pages of origin "https:\/\/example.com"/ }],
  ['plugin:opener|open_url', { url: 'mailto:someone@example.com' }, 'main', undefined,
    { err: /"mailto:someone@example.com" is outside the allowed scope/ }],
  ['plugin:opener|open_url', { url: 'https://example.com/docs' }, 'call-9', undefined, { ok: null }],
  ['plugin:path|join', { paths: ['/a', 'b', '../c'] }, 'main', undefined, { ok: '/a/c' }],
  ['plugin:path|basename', { path: '/a/b.md', ext: '.md' }, 'main', undefined, { ok: 'b' }],
  ['plugin:path|extname', { path: '/a/b.tar.gz' }, 'main', undefined, { ok: 'gz' }],
  ['plugin:path|dirname', { path: '/a/b/' }, 'main', undefined, { ok: '/a' }],
  ['plugin:path|is_absolute', { path: 'a/b' }, 'main', undefined, { ok: false }],
  ['plugin:path|normalize', { path: '/a/./b//c/' }, 'main', undefined, { ok: '/a/b/c' }],
  ['plugin:path|resolve_directory', { directory: 21, path: '../etc' }, 'main', undefined,
    { err: /`\.\.\/etc` leaves the base directory/ }],
  ['plugin:menu|set_as_app_menu', { rid: 999 }, 'main', undefined, { err: /menu resource 999 not found/ }],
  ['plugin:menu|set_as_help_menu_for_nsapp', {}, 'main', undefined, { err: /only available on macOS/ }],
  ['plugin:tray|new', {}, 'main', undefined, { err: /`plugin:tray\|new` is not supported on Linux/ }],
  ['plugin:image|new', {}, 'main', undefined, { err: /not supported on Linux/ }],
  ['plugin:window|scene_identifier', {}, 'main', undefined, { err: /only available on iOS/ }],
  ['plugin:event|listen', { event: 'bad event!', handler: 1 }, 'main', undefined, { err: /invalid event name/ }],
  ['plugin:event|listen', { event: 'tray:open-meetings', handler: 7 }, 'meeting-prompt', undefined, { ok: 7 }],
  ['plugin:notification|is_permission_granted', {}, 'main', undefined, { ok: true }],
  ['plugin:notification|request_permission', {}, 'call-2', undefined, { ok: 'granted' }],
  ['plugin:notification|permission_state', {}, 'main', undefined, { ok: 'granted' }],
  ['plugin:notification|check_permissions', {}, 'main', undefined, { ok: 'granted' }],
  ['plugin:notification|notify', { options: { title: 'Standup', body: 'in 5 minutes' } }, 'main', undefined, { ok: null }],
  ['plugin:notification|notify', { options: { body: 'no title' } }, 'main', undefined, { err: /`options`.*`title` is required/ }],
  ['plugin:notification|notify', { options: { title: 3 } }, 'main', undefined, { err: /`title` must be a string/ }],
  ['plugin:notification|notify', { options: { title: 'x' } }, 'settings', undefined, { err: /is not allowed in window "settings"/ }],
  ['plugin:notification|get_active', {}, 'main', undefined, { err: /^`plugin:notification\|get_active` is not supported on Linux$/ }],
  ['plugin:notification|register_action_types', { types: [] }, 'main', undefined, { err: /not supported on Linux/ }],
];

test('shell commands answer by the grant table', async () => {
  for (const [cmd, args, window, origin, expected] of cases) {
    const extra = { window, ...(origin ? { origin } : {}) };
    const answer = await app.call(cmd, args, extra);
    const where = `${cmd} from ${window} ${JSON.stringify(args)}: ${JSON.stringify(answer)}`;
    if (expected.err) {
      assert.equal(typeof answer.err, 'string', where);
      assert.match(answer.err, expected.err, where);
    } else {
      assert.ok('ok' in answer, where);
      assert.deepEqual(answer.ok, expected.ok, where);
    }
  }
  assert.ok(app.lines.some((line) => line.open === 'https://example.com/docs'));
  assert.ok(!app.lines.some((line) => line.open?.startsWith('mailto:')));
  assert.deepEqual(app.lines.filter((line) => line.notify).map((line) => line.notify),
    [{ title: 'Standup', body: 'in 5 minutes' }]);
  // A URL the opener's scope keeps out leaves one line.
  assert.equal(app.stderr.split('\n').filter((line) => line.startsWith('opener: not opening mailto:')).length, 1);
});

test('a page builds its menu and sets it as the app menu: the main window records it as its menu bar', async () => {
  const item = await app.call('plugin:menu|new', { kind: 'MenuItem', options: { id: 'hello', text: 'Hello' }, handler: { __channel: 41 } });
  const [itemRid] = item.ok;
  const menu = await app.call('plugin:menu|new', {
    kind: 'Menu',
    options: {
      items: [[itemRid, 'MenuItem'], { item: 'Minimize' }, { item: 'Separator' },
        { text: 'File', items: [{ id: 'open', text: 'Open', handler: { __channel: 42 } }] },
        { item: 'BringAllToFront' }, { item: 'CloseWindow' }],
    },
  });
  const [menuRid] = menu.ok;
  assert.deepEqual((await app.call('plugin:menu|items', { rid: menuRid, kind: 'Menu' })).ok.map((i) => i[1]),
    ['MenuItem', 'Predefined', 'Predefined', 'Submenu', 'Predefined', 'Predefined']);
  const menuLines = () => app.lines.filter((line) => line.window === 'main' && line.op === 'menu');
  assert.equal((await app.call('plugin:menu|set_as_app_menu', { rid: menuRid })).ok, null);
  // The flat items go into a "Window" submenu; macOS's "BringAllToFront" is left out.
  const [shown] = menuLines();
  const shape = (items) => items.map(({ role, text, items: children }) =>
    (children ? { role, text, items: shape(children) } : text === undefined ? { role } : { role, text }));
  assert.deepEqual(shape(shown.menu), [
    { role: 'submenu', text: 'Window', items: [{ role: 'item', text: 'Hello' }, { role: 'minimize', text: 'Minimize' },
      { role: 'separator' }, { role: 'closeWindow', text: 'Close Window' }] },
    { role: 'submenu', text: 'File', items: [{ role: 'item', text: 'Open' }] },
  ]);

  // Choosing an item sends its id on its handler channel.
  app.send({ menuItem: 'hello' });
  app.send({ menuItem: 'open' });
  await app.waitFor((line) => line.channel === 42);
  assert.deepEqual(app.channelMessages(41), ['hello']);
  assert.deepEqual(app.channelMessages(42), ['open']);

  // A change to a shown menu shows it again.
  assert.equal((await app.call('plugin:menu|set_text', { rid: itemRid, kind: 'MenuItem', text: 'Hi' })).ok, null);
  assert.equal((await app.call('plugin:menu|text', { rid: itemRid, kind: 'MenuItem' })).ok, 'Hi');
  assert.equal(menuLines().at(-1).menu[0].items[0].text, 'Hi');

  // "CloseWindow" asks to close the window, which for "main" hides it.
  const from = app.lines.length;
  app.send({ menuItem: shown.menu[0].items[3].id });
  await app.waitFor((line) => line.window === 'main' && line.op === 'hide', { from });

  // Only the main window carries a menu bar.
  const bars = menuLines().length;
  assert.equal((await app.call('plugin:menu|set_as_window_menu', { rid: menuRid, window: 'call-1' }, { window: 'call-1' })).ok, null);
  assert.equal(menuLines().length, bars);
  assert.equal((await app.call('plugin:resources|close', { rid: itemRid })).ok, null);
  assert.match((await app.call('plugin:menu|text', { rid: itemRid, kind: 'MenuItem' })).err, /not found/);
});

test('destroy closes a window even where closing hides it, and get_all_windows lists the labels', async () => {
  const created = await app.call('plugin:webview|create_webview_window', {
    options: { label: 'call-abc', url: 'index.html#/call/abc', title: 'Quevra Meeting', width: 1080, height: 720, minWidth: 480, minHeight: 360 },
  });
  assert.equal(created.ok, null);
  assert.deepEqual((await app.call('plugin:window|get_all_windows')).ok.sort(), ['call-abc', 'main']);
  assert.equal((await app.call('plugin:window|destroy', {}, { window: 'call-abc' })).ok, null);
  assert.deepEqual((await app.call('plugin:window|get_all_windows')).ok, ['main']);
  assert.match((await app.call('plugin:webview|create_webview_window', { options: { label: 'bad label!' } })).err,
    /invalid window label/);
});
