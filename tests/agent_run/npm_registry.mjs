// A loopback npm registry that serves adapter packages whose program is the scripted ACP agent,
// under the names and versions that the app pins. Real `npm` fetches it and
// keeps it in its cache as it would the published one.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

// The package's tarball, made by `npm pack`, and its integrity.
function packAdapter(name, version, agentPath) {
  const dir = mkdtempSync(join(tmpdir(), 'quevra-adapter-'));
  const bin = 'adapter.mjs';
  writeFileSync(join(dir, 'package.json'), JSON.stringify({ name, version, bin: { adapter: bin } }));
  writeFileSync(join(dir, bin), `#!/usr/bin/env node\nimport(${JSON.stringify(pathToFileURL(agentPath).href)});\n`, { mode: 0o755 });
  const out = join(dir, 'out');
  mkdirSync(out);
  const [{ filename }] = JSON.parse(execFileSync('npm', ['pack', '--json', '--pack-destination', out], { cwd: dir, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
  const tarball = readFileSync(join(out, filename));
  return {
    tarball,
    integrity: 'sha512-' + createHash('sha512').update(tarball).digest('base64'),
    shasum: createHash('sha1').update(tarball).digest('hex'),
  };
}

export class NpmRegistry {
  // Serves each of `packages` ({name, version}: adapter packages whose program is `agentPath`).
  static async start({ packages, agentPath }) {
    const registry = new NpmRegistry();
    const served = new Map(packages.map(({ name, version }, index) => [name, { version, index, ...packAdapter(name, version, agentPath) }]));
    registry.server = createServer((request, response) => {
      const url = `http://127.0.0.1:${registry.port}`;
      const tarball = [...served.values()].find(({ index }) => request.url === `/adapter-${index}.tgz`);
      if (tarball) {
        response.writeHead(200, { 'content-type': 'application/octet-stream' });
        response.end(tarball.tarball);
        return;
      }
      const name = decodeURIComponent(request.url.slice(1));
      const pack = served.get(name);
      if (!pack) {
        response.writeHead(404, { 'content-type': 'application/json' });
        response.end('{"error":"Not found"}');
        return;
      }
      const { version, index, integrity, shasum } = pack;
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify({
        name,
        'dist-tags': { latest: version },
        versions: {
          [version]: { name, version, bin: { adapter: 'adapter.mjs' }, dist: { tarball: `${url}/adapter-${index}.tgz`, integrity, shasum } },
        },
      }));
    });
    registry.server.listen(0, '127.0.0.1');
    await once(registry.server, 'listening');
    registry.port = registry.server.address().port;
    registry.url = `http://127.0.0.1:${registry.port}/`;
    return registry;
  }

  // Stops answering: its port is closed from then on, as a registry out of reach.
  async close() {
    this.server.closeAllConnections();
    this.server.close();
    await once(this.server, 'close');
  }
}
