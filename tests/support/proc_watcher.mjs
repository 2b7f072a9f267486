// Another local user watching every process: a watcher run as uid 65534 that reads the command
// line and the environment of each process in /proc, over and over, until it is stopped, and
// reports every distinct text it could read. What it reports is what any user of the machine can
// learn about the processes of another.
import { spawn } from 'node:child_process';
import { once } from 'node:events';

const NOBODY = 65534;

// Runs inside the watcher: polls /proc; on "stop" on its input prints a JSON report.
const WATCHER = `
const { readdirSync, readFileSync } = require('node:fs');
const cmdlines = new Set();
let environs = 0, environsRefused = 0, rounds = 0, stopping = false;
process.stdin.on('data', () => { stopping = true; });
function poll() {
  for (const entry of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(entry) || Number(entry) === process.pid) continue;
    try { cmdlines.add(readFileSync('/proc/' + entry + '/cmdline', 'latin1')); } catch {}
    try { cmdlines.add(readFileSync('/proc/' + entry + '/environ', 'latin1')); environs++; }
    catch (error) { if (error.code === 'EACCES') environsRefused++; }
  }
  rounds++;
  if (!stopping) return setImmediate(poll);
  process.stdout.write(JSON.stringify({ texts: [...cmdlines], environs, environsRefused, rounds }));
}
process.stdout.write('watching\\n');
poll();
`;

export class ProcWatcher {
  static async start() {
    const watcher = new ProcWatcher();
    watcher.child = spawn('setpriv', [`--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', process.execPath, '-e', WATCHER], {
      stdio: ['pipe', 'pipe', 'inherit'],
      cwd: '/',
    });
    watcher.output = '';
    watcher.child.stdout.setEncoding('utf8');
    await new Promise((resolve, reject) => {
      watcher.child.on('error', reject);
      watcher.child.stdout.on('data', (chunk) => {
        watcher.output += chunk;
        if (watcher.output.startsWith('watching\n')) resolve();
      });
    });
    return watcher;
  }

  // Stops watching: {texts, environs, environsRefused, rounds}, each text with its NULs as spaces.
  async stop() {
    this.child.stdin.end('stop\n');
    await once(this.child, 'exit');
    const report = JSON.parse(this.output.slice('watching\n'.length));
    report.texts = report.texts.map((text) => text.replaceAll('\0', ' '));
    return report;
  }
}
