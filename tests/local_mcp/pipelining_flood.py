#!/usr/bin/env python3
"""Connections that pipeline requests and never read the answers, each with a small receive
window and segment size so that the server's writes block after a few hundred answers.

usage: pipelining_flood.py PORT CONNECTIONS REQUEST_HEAD_LINES...

Prints "ready" once every connection's writes have stalled (or it was closed), then holds the
connections until standard input closes.
"""
import selectors
import socket
import sys
import time


def open_connection(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 536)
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    return s


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    request = ("\r\n".join(sys.argv[3:]) + "\r\n\r\n").encode("latin-1")
    burst = request * 256
    sockets = [open_connection(port) for _ in range(count)]
    stalled_since = {}
    closed = set()
    while len(stalled_since) + len(closed) < count or \
            any(time.monotonic() - t < 1.0 for t in stalled_since.values()):
        for s in sockets:
            if s in closed:
                continue
            try:
                s.send(burst)
                stalled_since.pop(s, None)
            except BlockingIOError:
                stalled_since.setdefault(s, time.monotonic())
            except OSError:
                closed.add(s)
                stalled_since.pop(s, None)
        time.sleep(0.01)
    print("ready", flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
