// A loopback server that takes connections and never answers them: a remote that hangs.
import { createServer } from 'node:net';

/** Listens on 127.0.0.1 until the test `t` ends, then drops every connection it took. */
export async function silentServer(t) {
  const sockets = [];
  const server = createServer((socket) => sockets.push(socket));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    for (const socket of sockets) socket.destroy();
    server.close();
  });
  return server;
}
