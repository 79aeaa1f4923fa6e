"""An HTTPS peer on Python's ssl (OpenSSL) for the TLS tests and benchmark.

Run as a process, so the test that starts it stops it by its pid:

    python3 tls_peer.py --cert CERT --key KEY --record DIR [--body-size N]
                        [--bind ADDRESS] [--not-tls] [--no-tickets]
                        [--no-resume] [--group NAME] [--drop N]

It listens on ADDRESS (default 127.0.0.1) on a port the system picks, prints
"port N" on standard output, and answers every request on every connection
with "200 OK" and a body of N bytes (default 1024) of a fixed pattern, then
closes with a close-notify. After each accepted TCP connection it writes the
number accepted so far to DIR/accepts, and after each completed handshake
the number completed to DIR/handshakes, and after each handshake that
resumed an earlier session the number of those to DIR/resumed. With
--not-tls it speaks no TLS at all and answers every connection with a plain
HTTP error.

Sessions: by default the server resumes sessions by ID from its own cache
(and hands out tickets to clients that ask); --no-tickets turns tickets off,
so session IDs are the only way back; --no-resume gives every connection a
context of its own, so no session is ever found and every handshake is a full
one. --group limits the key exchange to one group (an OpenSSL curve name such
as prime256v1). --drop N (repeatable) makes the N-th accepted connection read
the client's first flight (its ClientHello) and close without answering, a
handshake that fails on the server's side.

`TlsPeer` starts and stops such a process from a test.
"""
import argparse
import os
import socket
import ssl
import subprocess
import sys
import threading
from peer_process import stop_peer


def body_of(size):
    pattern = b"0123456789abcdef"
    return (pattern * (size // len(pattern) + 1))[:size]


class _Counter:
    def __init__(self, path):
        self.path = path
        self.n = 0
        self.lock = threading.Lock()
        self._write()

    def bump(self):
        with self.lock:
            self.n += 1
            self._write()

    def _write(self):
        tmp = self.path + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % self.n)
        os.replace(tmp, self.path)


def _serve_tls(raw, ctx, body, handshakes, resumed):
    raw.settimeout(10)
    try:
        conn = ctx.wrap_socket(raw, server_side=True)
    except (ssl.SSLError, OSError):
        raw.close()
        return
    handshakes.bump()
    if conn.session_reused:
        resumed.bump()
    try:
        got = b""
        while b"\r\n\r\n" not in got:
            chunk = conn.recv(65536)
            if not chunk:
                return
            got += chunk
        head = (b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body))
        conn.sendall(head + body)
        try:
            conn.unwrap()
        except (ssl.SSLError, OSError):
            pass
    except (ssl.SSLError, OSError):
        pass
    finally:
        conn.close()


def _serve_plain(raw):
    try:
        raw.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except OSError:
        pass
    raw.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--record", required=True)
    ap.add_argument("--body-size", type=int, default=1024)
    ap.add_argument("--bind", default="127.0.0.1")
    ap.add_argument("--not-tls", action="store_true")
    ap.add_argument("--no-tickets", action="store_true")
    ap.add_argument("--no-resume", action="store_true")
    ap.add_argument("--group")
    ap.add_argument("--drop", type=int, action="append", default=[])
    args = ap.parse_args()

    def new_context():
        c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        c.load_cert_chain(args.cert, args.key)
        if args.no_tickets:
            c.options |= ssl.OP_NO_TICKET
        if args.group:
            c.set_ecdh_curve(args.group)
        return c

    ctx = None if args.not_tls else new_context()
    body = body_of(args.body_size)
    accepts = _Counter(os.path.join(args.record, "accepts"))
    handshakes = _Counter(os.path.join(args.record, "handshakes"))
    resumed = _Counter(os.path.join(args.record, "resumed"))

    family = socket.AF_INET6 if ":" in args.bind else socket.AF_INET
    srv = socket.socket(family, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((args.bind, 0))
    srv.listen(64)
    print("port %d" % srv.getsockname()[1], flush=True)
    while True:
        raw, _ = srv.accept()
        # Without this a TLS 1.3 client (curl) waits out its own delayed
        # acknowledgement: the reply would sit behind the session tickets.
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        accepts.bump()
        if accepts.n in args.drop:
            raw.settimeout(5)
            try:
                raw.recv(65536)
            except OSError:
                pass
            raw.close()
        elif ctx is None:
            _serve_plain(raw)
        else:
            conn_ctx = new_context() if args.no_resume else ctx
            threading.Thread(target=_serve_tls, args=(raw, conn_ctx, body, handshakes, resumed),
                             daemon=True).start()


class TlsPeer:
    """Runs tls_peer.py as a child process; use as a context manager."""

    def __init__(self, record_dir, cert=None, key=None, body_size=1024, bind="127.0.0.1", not_tls=False,
                 no_tickets=False, no_resume=False, group=None, drop=()):
        self.record_dir = record_dir
        os.makedirs(record_dir, exist_ok=True)
        cmd = [sys.executable, os.path.abspath(__file__), "--record", record_dir,
               "--body-size", str(body_size), "--bind", bind]
        if not_tls:
            cmd.append("--not-tls")
        else:
            cmd += ["--cert", cert, "--key", key]
        if no_tickets:
            cmd.append("--no-tickets")
        if no_resume:
            cmd.append("--no-resume")
        if group:
            cmd += ["--group", group]
        for n in drop:
            cmd += ["--drop", str(n)]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("port "):
            self.stop()
            raise RuntimeError("tls_peer did not start: %r" % line)
        self.port = int(line.split()[1])
        self.body = body_of(body_size)

    def url(self, host="localhost", path="/"):
        return "https://%s:%d%s" % (host, self.port, path)

    def _count(self, name):
        with open(os.path.join(self.record_dir, name)) as f:
            return int(f.read())

    def accepts(self):
        return self._count("accepts")

    def handshakes(self):
        return self._count("handshakes")

    def resumed(self):
        return self._count("resumed")

    def stop(self):
        stop_peer(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


if __name__ == "__main__":
    main()
