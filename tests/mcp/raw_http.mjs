// One HTTP/1.1 exchange over a plain socket, so tests control every header byte (duplicate
// headers, a wrong Host, non-ASCII values) and see the status, headers and body as sent.
import { connect } from 'node:net';

// Sends `head` (lines without the final blank line) and `body`, then reads until the server
// closes the connection. Resolves with {status, headers (lower-case names), body, raw}.
export function exchange(port, head, body = '', { chunks = null } = {}) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    const received = [];
    socket.on('data', (data) => received.push(data));
    socket.on('error', (error) => {
      // A server that answers before reading the whole body may reset the connection.
      if (error.code !== 'EPIPE' && error.code !== 'ECONNRESET') reject(error);
    });
    socket.on('close', () => {
      const raw = Buffer.concat(received);
      const text = raw.toString('latin1');
      const split = text.indexOf('\r\n\r\n');
      if (split < 0) return resolve({ status: 0, headers: {}, body: '', raw: text });
      const [statusLine, ...lines] = text.slice(0, split).split('\r\n');
      const headers = {};
      for (const line of lines) {
        const colon = line.indexOf(':');
        headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
      }
      resolve({
        status: Number(statusLine.split(' ')[1]),
        headers,
        body: raw.subarray(Buffer.byteLength(text.slice(0, split + 4), 'latin1')).toString('utf8'),
        raw: text,
      });
    });
    socket.on('connect', () => {
      socket.write(Buffer.from([...head, '', ''].join('\r\n'), 'latin1'));
      // Chunks are queued at once; the server may close before it has read them all.
      for (const chunk of chunks ? chunks() : []) socket.write(chunk);
      if (body) socket.write(body);
    });
  });
}

// The head of a POST to /mcp with the headers the SDK clients send, over `extra` lines.
export function postHead(port, body, extra = [], { host = `127.0.0.1:${port}` } = {}) {
  return [
    'POST /mcp HTTP/1.1',
    `Host: ${host}`,
    'Content-Type: application/json',
    'Accept: application/json, text/event-stream',
    `Content-Length: ${Buffer.byteLength(body)}`,
    'Connection: close',
    ...extra,
  ];
}

export const initializeBody = (version = '2025-11-25') =>
  JSON.stringify({
    jsonrpc: '2.0',
    id: 0,
    method: 'initialize',
    params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
  });
