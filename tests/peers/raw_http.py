"""A raw socket HTTP peer that plays a script, byte for byte.

Run as a process (so a test can stop it by its pid):

    python3 raw_http.py SCRIPT.json RECORD_DIR [BIND_ADDRESS [CERT:KEY,...]]

It listens on BIND_ADDRESS (default 127.0.0.1) on a port the system picks,
prints "port N" on standard output, then serves connections one after the
other: the i-th connection plays the i-th script entry (the last entry
repeats). Each entry is a list of steps:

    ["read_request"]        read the next request head and its Content-Length body
    ["send", TEXT]          send TEXT (latin-1: one character per byte)
    ["send_many", TEXT, N]  send TEXT N times
    ["send_upgrade", TEXT]  send TEXT with every "%ACCEPT%" in it replaced by
                            the WebSocket accept value of the last request's
                            Sec-WebSocket-Key
    ["sleep", SECONDS]
    ["reset"]               abort the connection (RST) and end the entry
    ["close"]               close in order and end the entry
    ["drain"]               read until the client closes
    ["unwrap"]              TLS only: send close-notify, then close
    ["read_for", SECONDS]   read (and record) whatever arrives for that long
    ["shutdown_write"]      send FIN but keep the connection open
    ["await_close"]         read (and record) until the client ends the
                            connection, and note how in RECORD_DIR/conn-N.end:
                            "close_notify" (TLS, ended in order) or "eof"

With CERT:KEY pairs the peer speaks TLS (Python's ssl): the i-th connection
presents the i-th pair (the last one repeats), and ["close"] is then a bare
TCP close without a close-notify.

What each connection received is written to RECORD_DIR/conn-N.bin, and the
number of accepted connections to RECORD_DIR/accepts.

`RawHttpPeer` starts and stops such a process from a test.
"""
import base64
import hashlib
import json
import os
import socket
import struct
import subprocess
import sys
import time
from peer_process import stop_peer


def _read_request(conn, got, start):
    """Reads until the request that begins at `start` of `got` (everything
    received so far) is complete, head and Content-Length body; returns
    everything received and where the next request begins."""
    while b"\r\n\r\n" not in got[start:]:
        chunk = conn.recv(65536)
        if not chunk:
            return got, len(got)
        got += chunk
    head_end = got.index(b"\r\n\r\n", start) + 4
    length = 0
    for line in got[start:head_end].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(got) < head_end + length:
        chunk = conn.recv(65536)
        if not chunk:
            return got, len(got)
        got += chunk
    return got, head_end + length


def _ws_accept(received):
    """The Sec-WebSocket-Accept value that answers the last key in `received`."""
    key = b""
    for line in received.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"sec-websocket-key":
            key = value.strip()
    digest = hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest()
    return base64.b64encode(digest).decode()


def _play(conn, steps, record_path):
    got = b""
    consumed = 0
    try:
        for step in steps:
            op = step[0]
            if op == "read_request":
                got, consumed = _read_request(conn, got, consumed)
            elif op == "send":
                conn.sendall(step[1].encode("latin-1"))
            elif op == "send_upgrade":
                conn.sendall(step[1].replace("%ACCEPT%", _ws_accept(got[:consumed])).encode("latin-1"))
            elif op == "send_many":
                data = step[1].encode("latin-1")
                for _ in range(step[2]):
                    conn.sendall(data)
            elif op == "sleep":
                time.sleep(step[1])
            elif op == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                break
            elif op == "close":
                break
            elif op == "read_for":
                end = time.monotonic() + step[1]
                conn.settimeout(0.05)
                while time.monotonic() < end:
                    try:
                        chunk = conn.recv(65536)
                    except socket.timeout:
                        continue
                    if not chunk:
                        break
                    got += chunk
                conn.settimeout(None)
            elif op == "shutdown_write":
                conn.shutdown(socket.SHUT_WR)
            elif op == "unwrap":
                conn = conn.unwrap()
                break
            elif op == "await_close":
                how = "eof"
                tls = hasattr(conn, "suppress_ragged_eofs")
                if tls:
                    # A bare TCP close must not pass for an orderly TLS end.
                    conn.suppress_ragged_eofs = False
                try:
                    while True:
                        chunk = conn.recv(65536)
                        if not chunk:
                            how = "close_notify" if tls else "eof"
                            break
                        got += chunk
                finally:
                    with open(record_path[:-len(".bin")] + ".end", "w") as f:
                        f.write(how)
            elif op == "drain":
                while True:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    got += chunk
    except OSError:
        pass
    finally:
        # Whole or not at all: a test reads the record as soon as it exists.
        with open(record_path + ".tmp", "wb") as f:
            f.write(got)
        os.replace(record_path + ".tmp", record_path)
        conn.close()


def _tls_contexts(spec):
    import ssl
    contexts = []
    for pair in spec.split(","):
        cert, key = pair.split(":")
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        contexts.append(ctx)
    return contexts


def serve(script, record_dir, address, tls_spec=None):
    contexts = _tls_contexts(tls_spec) if tls_spec else []
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    srv = socket.socket(family, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((address, 0))
    srv.listen(16)
    print("port", srv.getsockname()[1], flush=True)
    n = 0
    while True:
        conn, _ = srv.accept()
        n += 1
        with open(os.path.join(record_dir, "accepts.tmp"), "w") as f:
            f.write(str(n))
        os.replace(os.path.join(record_dir, "accepts.tmp"), os.path.join(record_dir, "accepts"))
        record = os.path.join(record_dir, "conn-%d.bin" % n)
        if contexts:
            try:
                conn.settimeout(10)
                conn = contexts[min(n, len(contexts)) - 1].wrap_socket(conn, server_side=True)
                conn.settimeout(None)
            except OSError:
                conn.close()
                with open(record, "wb"):
                    pass
                continue
        _play(conn, script[min(n, len(script)) - 1], record)


class RawHttpPeer:
    """Starts the peer on a run-time port; stop() ends it by its pid."""

    def __init__(self, script, workdir, address="127.0.0.1", tls=None):
        """`tls`: a list of (cert, key) file pairs, one per connection."""
        self.dir = workdir
        os.makedirs(workdir, exist_ok=True)
        path = os.path.join(workdir, "script.json")
        with open(path, "w") as f:
            json.dump(script, f)
        args = [sys.executable, os.path.abspath(__file__), path, workdir, address]
        if tls:
            args.append(",".join("%s:%s" % pair for pair in tls))
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode().split()
        if len(line) != 2 or line[0] != "port":
            self.stop()
            raise RuntimeError("raw peer did not start")
        self.port = int(line[1])

    def received(self, n=1):
        """The bytes connection n (from 1) received."""
        path = os.path.join(self.dir, "conn-%d.bin" % n)
        for _ in range(200):
            if os.path.exists(path):
                with open(path, "rb") as f:
                    return f.read()
            time.sleep(0.01)
        return None

    def ending(self, n=1):
        """How the client ended connection n after ["await_close"], or None."""
        path = os.path.join(self.dir, "conn-%d.end" % n)
        for _ in range(200):
            if os.path.exists(path):
                with open(path) as f:
                    return f.read()
            time.sleep(0.01)
        return None

    def accepts(self):
        try:
            with open(os.path.join(self.dir, "accepts")) as f:
                return int(f.read())
        except (OSError, ValueError):
            return 0

    def stop(self):
        stop_peer(self.proc)


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        steps = json.load(f)
    serve(steps, sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1",
          sys.argv[4] if len(sys.argv) > 4 else None)
