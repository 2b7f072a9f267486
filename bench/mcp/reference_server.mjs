// The reference for the MCP benchmark: the official TypeScript SDK's streamable HTTP server in
// stateful mode, answering every request as one application/json body as our server does (the
// SDK's enableJsonResponse), behind the same bearer check, serving read_local_doc from the same
// file. Prints {"port":N} once listening.
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { z } from 'zod';

const document = process.env.BENCH_DOC;
const expected = `Bearer ${process.env.BENCH_TOKEN}`;
const transports = new Map();

function makeServer() {
  const server = new McpServer({ name: 'reference', version: '1.0.0' });
  server.registerTool(
    'read_local_doc',
    { description: 'Read a Markdown document from a local vault.', inputSchema: { vault: z.string(), path: z.string() } },
    async () => ({ content: [{ type: 'text', text: await readFile(document, 'utf8') }] }),
  );
  return server;
}

const listener = http.createServer(async (request, response) => {
  if (request.headers.authorization !== expected) {
    response.writeHead(401).end();
    return;
  }
  const sessionId = request.headers['mcp-session-id'];
  let transport = sessionId ? transports.get(sessionId) : undefined;
  if (sessionId && !transport) {
    response.writeHead(404).end();
    return;
  }
  if (!transport) {
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      enableJsonResponse: true,
      onsessioninitialized: (id) => transports.set(id, transport),
      onsessionclosed: (id) => transports.delete(id),
    });
    await makeServer().connect(transport);
  }
  await transport.handleRequest(request, response);
});

listener.keepAliveTimeout = 60000;
listener.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: listener.address().port })}\n`);
});
