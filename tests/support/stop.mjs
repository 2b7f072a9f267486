// Bounded clean-up: a test's teardown must end, and when a step does not, say which one.
import { setTimeout as sleep } from 'node:timers/promises';

// Resolves with `promise`, or rejects naming `what` when it has not settled within `ms`.
export async function within(promise, ms, what) {
  const controller = new AbortController();
  const timeout = sleep(ms, undefined, { signal: controller.signal }).then(() => {
    throw new Error(`${what} did not finish within ${ms} ms`);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    controller.abort();
    timeout.catch(() => {});
  }
}

// Ends a child: SIGTERM, then SIGKILL when it is still there after `graceMs`.
export async function stopChild(child, exited, { what = 'child', graceMs = 5000 } = {}) {
  if (child.exitCode !== null || child.signalCode !== null) return exited;
  child.kill('SIGTERM');
  try {
    return await within(exited, graceMs, `${what} after SIGTERM`);
  } catch {
    child.kill('SIGKILL');
    return within(exited, 5000, `${what} after SIGKILL`);
  }
}
