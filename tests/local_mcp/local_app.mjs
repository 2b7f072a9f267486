// The app under test with its local MCP server: a headless run whose HOME holds the real `claude`
// tool, registration through `register_local_mcp`, and vaults made with real `git`.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Headless, makeTestHome, SOURCE_DIR } from '../support/headless.mjs';

export const CLAUDE = join(SOURCE_DIR, 'node_modules', '.bin', 'claude');

// The environment of the program and of every `claude` run of the test: offline, a login shell
// that finds nothing, so the tool is the one in ~/.local/bin.
export function toolEnv(home) {
  return { ...process.env, ...home.env, SHELL: '/bin/false', CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1' };
}

export function makeHomeWithClaude() {
  const home = makeTestHome('quevra-mcp-');
  mkdirSync(join(home.home, '.local', 'bin'), { recursive: true });
  symlinkSync(CLAUDE, join(home.home, '.local', 'bin', 'claude'));
  return home;
}

export function startApp({ home = makeHomeWithClaude(), env = {}, bin } = {}) {
  return Headless.start({ home, bin, env: { SHELL: '/bin/false', CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1', ...env } });
}

// Calls `register_local_mcp` until the server is bound; resolves with that answer.
export async function registerWhenReady(app, { timeout = 15000 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const answer = await app.call('register_local_mcp');
    if (answer.err !== 'local MCP server is not ready yet' || Date.now() > deadline) return answer;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A started app whose local MCP server is registered with the `claude` tool: {app, answer, reg}.
// Fails when the registration does.
export async function startRegistered({ timeout, ...options } = {}) {
  const app = startApp(options);
  const answer = await registerWhenReady(app, { timeout });
  if (!('ok' in answer)) {
    await app.kill();
    throw new Error(`register_local_mcp answered ${JSON.stringify(answer)}`);
  }
  return { app, answer, reg: readRegistration(app.home) };
}

// The registration that the `claude` tool stored: {url, port, authorization, token}.
export function readRegistration(home) {
  const config = JSON.parse(readFileSync(join(home.home, '.claude.json'), 'utf8'));
  const server = config.mcpServers['quevra-local'];
  const authorization = server.headers.Authorization;
  return { url: server.url, port: Number(new URL(server.url).port), authorization, token: authorization.slice('Bearer '.length) };
}

export function vaultsRoot(home) {
  return join(home.data, 'com.quevra.desktop', 'vaults');
}

// A vault with committed documents: {relative path: text}.
export function makeVault(home, name, files) {
  const folder = join(vaultsRoot(home), name);
  mkdirSync(folder, { recursive: true });
  const git = (...args) =>
    execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@example.com', ...args], { cwd: folder, stdio: 'pipe' });
  git('init', '-q', '-b', 'main');
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
  git('add', '-A');
  git('commit', '-q', '-m', 'first');
  return folder;
}
