// A loopback SSH server whose host key no client knows: it answers the version exchange and the
// key exchange just far enough for the client to be shown a host key (a fresh ed25519 key on every
// start), which is where an `ssh` client asks whether to trust it. It never gets further.
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:net';

const KEXINIT = 20;
const KEX_ECDH_INIT = 30;
const KEX_ECDH_REPLY = 31;

const uint32 = (value) => {
  const bytes = Buffer.alloc(4);
  bytes.writeUInt32BE(value);
  return bytes;
};
const string = (data) => Buffer.concat([uint32(data.length), Buffer.from(data)]);

// One unencrypted binary packet: length, padding length, payload, at least four bytes of padding,
// the whole a multiple of eight bytes.
function packet(payload) {
  let padding = 8 - ((payload.length + 5) % 8);
  if (padding < 4) padding += 8;
  return Buffer.concat([uint32(payload.length + padding + 1), Buffer.from([padding]), payload, randomBytes(padding)]);
}

function kexInit() {
  const lists = ['curve25519-sha256', 'ssh-ed25519', 'aes128-ctr', 'aes128-ctr', 'hmac-sha2-256',
    'hmac-sha2-256', 'none', 'none', '', ''];
  return packet(Buffer.concat([Buffer.from([KEXINIT]), randomBytes(16), ...lists.map(string), Buffer.from([0]), uint32(0)]));
}

// The host key, the server's ephemeral key and a signature. The client looks at the host key
// before it checks anything else, so none of it needs to be more than well formed.
function kexReply(hostKey) {
  const signature = Buffer.concat([string('ssh-ed25519'), string(randomBytes(64))]);
  return packet(Buffer.concat([Buffer.from([KEX_ECDH_REPLY]), string(hostKey), string(randomBytes(32)), string(signature)]));
}

// Reads the client's version line, then its packets, and answers its key exchange.
function converse(socket, hostKey) {
  let pending = Buffer.alloc(0);
  let versionSeen = false;
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    if (!versionSeen) {
      const end = pending.indexOf('\n');
      if (end < 0) return;
      versionSeen = true;
      pending = pending.subarray(end + 1);
      socket.write(kexInit());
    }
    while (pending.length >= 5) {
      const length = pending.readUInt32BE(0);
      if (pending.length < length + 4) return;
      const type = pending[5];
      pending = pending.subarray(length + 4);
      if (type === KEX_ECDH_INIT) socket.write(kexReply(hostKey));
    }
  });
  socket.on('error', () => {});
  socket.write('SSH-2.0-OpenSSH_9.2\r\n');
}

/** Listens on 127.0.0.1 until the test `t` ends; resolves with the server. */
export async function unknownHostServer(t) {
  const hostKey = Buffer.concat([string('ssh-ed25519'), string(randomBytes(32))]);
  const sockets = [];
  const server = createServer((socket) => {
    sockets.push(socket);
    converse(socket, hostKey);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    for (const socket of sockets) socket.destroy();
    server.close();
  });
  return server;
}
