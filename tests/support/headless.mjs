// Drives `quevra-desktop --headless`: starts it with its own HOME and XDG folders, sends calls
// and lifecycle lines, and collects answers, events, channel messages and window, tray and opener
// operations as they arrive.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { within } from './stop.mjs';

export const BIN = process.env.QUEVRA_BIN;
export const SOURCE_DIR = process.env.QUEVRA_SOURCE_DIR;

// How long the removal of a test's folders keeps trying while something still adds to them.
const REMOVAL_PATIENCE_MS = 10000;
const REMOVAL_PAUSE_MS = 100;
// How long a program may take to end once it has been sent SIGKILL.
const KILL_PATIENCE_MS = 10000;

function pause(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

function entriesLeftIn(root) {
  try {
    return readdirSync(root, { recursive: true }).join(', ') || 'nothing';
  } catch (error) {
    return `unknown (${error.code})`;
  }
}

// Removes `root` with everything in it. Each attempt removes the whole tree again: Node's own
// retries only repeat the last rmdir, which can never succeed once a writer has added an entry
// after the children were removed.
function removeTree(root) {
  const giveUp = Date.now() + REMOVAL_PATIENCE_MS;
  for (;;) {
    try {
      rmSync(root, { recursive: true, force: true });
      return;
    } catch (error) {
      if (!['ENOTEMPTY', 'EBUSY'].includes(error.code) || Date.now() > giveUp) {
        throw new Error(
          `could not remove the test folders ${root} within ${REMOVAL_PATIENCE_MS} ms: ${error.code} at ${error.path}; ` +
            `still there: ${entriesLeftIn(root)}. A process started on these folders is still writing into them.`,
          { cause: error },
        );
      }
      pause(REMOVAL_PAUSE_MS);
    }
  }
}

// A fresh set of per-test folders: HOME, XDG data, config, cache and runtime. `apps` holds every
// Headless program started on them (also through a copy of this object), so that the clean-up
// of one ends them all before the folders go.
export function makeTestHome(prefix = 'quevra-test-') {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const dirs = {
    root,
    home: join(root, 'home'),
    data: join(root, 'data'),
    config: join(root, 'config'),
    cache: join(root, 'cache'),
    runtime: join(root, 'run'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return {
    ...dirs,
    apps: new Set(),
    env: {
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_CONFIG_HOME: dirs.config,
      XDG_CACHE_HOME: dirs.cache,
      XDG_RUNTIME_DIR: dirs.runtime,
    },
    // A web process that outlives its app may still be writing caches for a moment.
    remove() {
      removeTree(root);
    },
  };
}

export class Headless {
  // Starts the program. `env` is merged over the inherited environment and the test folders.
  // `through` is a command that replaces itself with the program (its arguments follow it).
  static start({ env = {}, args = [], home = makeTestHome(), bin = BIN, through = [] } = {}) {
    return new Headless(bin, args, { ...process.env, ...home.env, ...env }, home, through);
  }

  constructor(bin, args, env, home, through = []) {
    this.home = home;
    home.apps?.add(this);
    this.status = undefined;  // {code, signal} once the program has ended
    this.lines = [];      // every output line, parsed, in order
    this.stderr = '';
    this.nextId = 1;
    this.waiters = [];
    const command = [...through, bin, '--headless', ...args];
    this.child = spawn(command[0], command.slice(1), { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.status = { code, signal };
        resolve(this.status);
        this.#wake();
      });
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
      this.#wake();
    });
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      let parsed;
      try {
        parsed = JSON.parse(line);
      } catch {
        parsed = { unparsed: line };
      }
      this.lines.push(parsed);
      this.#wake();
    });
    this.child.stdin.on('error', () => {});
  }

  #wake() {
    for (const waiter of [...this.waiters]) waiter();
  }

  // Sends one raw input line (an object is serialised).
  send(line) {
    this.child.stdin.write((typeof line === 'string' ? line : JSON.stringify(line)) + '\n');
  }

  // Calls a command and resolves with its answer line: {id, ok} or {id, err}.
  call(cmd, args = {}, extra = {}) {
    const id = this.nextId++;
    this.send({ id, cmd, args, ...extra });
    return this.waitFor((line) => line.id === id && ('ok' in line || 'err' in line));
  }

  // Resolves with what `probe` finds (anything but undefined), checked on every output; rejects
  // after `timeout` ms with `describe()` in the message.
  #until(probe, describe, timeout) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = probe();
        if (found !== undefined) {
          done();
          resolve(found);
        }
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`timed out waiting for ${describe()}`));
      }, timeout);
      const done = () => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== check);
      };
      this.waiters.push(check);
      check();
    });
  }

  // Resolves with the first output line (from `from` on) that matches, or rejects after `timeout` ms.
  waitFor(predicate, { timeout = 20000, from = 0 } = {}) {
    return this.#until(
      () => this.lines.slice(from).find(predicate),
      () => `a line; output so far:\n${this.lines.map((l) => JSON.stringify(l)).join('\n')}\nstderr:\n${this.stderr}`,
      timeout,
    );
  }

  // Resolves once standard error contains `text`.
  waitForStderr(text, { timeout = 20000 } = {}) {
    return this.#until(
      () => (this.stderr.includes(text) ? this.stderr : undefined),
      () => `stderr "${text}"; stderr:\n${this.stderr}`,
      timeout,
    );
  }

  // Resolves with {code, signal} once the program has ended, or rejects after `timeout` ms.
  waitForExit({ timeout = 20000 } = {}) {
    return this.#until(
      () => this.status,
      () => `program ${this.child.pid} to exit; output so far:\n${this.lines.map((l) => JSON.stringify(l)).join('\n')}\nstderr:\n${this.stderr}`,
      timeout,
    );
  }

  // The messages sent so far on a channel, in order.
  channelMessages(channel) {
    return this.lines.filter((l) => l.channel === channel).map((l) => ('message' in l ? l.message : l.bytes));
  }

  events(name) {
    return this.lines.filter((l) => l.event === name);
  }

  windowOps(label) {
    return this.lines.filter((l) => l.window === label).map((l) => l.op);
  }

  // Ends the input; the program answers what it has received and exits.
  endInput() {
    this.child.stdin.end();
    return this.exited;
  }

  // Ends the program at once (test clean-up), and with it every other program started on the
  // same folders: none may still write into them while they are removed. Then removes them.
  async kill() {
    const apps = new Set([this, ...(this.home.apps ?? [])]);
    await Promise.all([...apps].map((app) => app.#end()));
    this.home.remove();
  }

  async #end() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill('SIGKILL');
    await within(this.exited, KILL_PATIENCE_MS, `program ${this.child.pid} ending after SIGKILL`);
  }
}
