// Drives `quevra-desktop --headless`: starts it with its own HOME and XDG folders, sends calls
// and lifecycle lines, and collects answers, events, channel messages and window, tray and opener
// operations as they arrive.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const BIN = process.env.QUEVRA_BIN;
export const SOURCE_DIR = process.env.QUEVRA_SOURCE_DIR;

// A fresh set of per-test folders: HOME, XDG data, config, cache and runtime.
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
    env: {
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_CONFIG_HOME: dirs.config,
      XDG_CACHE_HOME: dirs.cache,
      XDG_RUNTIME_DIR: dirs.runtime,
    },
    remove() {
      // A web process that outlives its app may still be writing caches: retry briefly.
      rmSync(root, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 });
    },
  };
}

export class Headless {
  // Starts the program. `env` is merged over the inherited environment and the test folders.
  static start({ env = {}, args = [], home = makeTestHome(), bin = BIN } = {}) {
    return new Headless(bin, args, { ...process.env, ...home.env, ...env }, home);
  }

  constructor(bin, args, env, home) {
    this.home = home;
    this.lines = [];      // every output line, parsed, in order
    this.stderr = '';
    this.nextId = 1;
    this.waiters = [];
    this.child = spawn(bin, ['--headless', ...args], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => resolve({ code, signal }));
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

  // Ends the program at once (test clean-up) and removes its folders.
  async kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
    this.home.remove();
  }
}
