"""A local stand-in of the platform node for the node client tests.

Run as a process, so the test that starts it stops it by its pid:

    python3 node_peer.py --record FILE [--cert CERT --key KEY]

It listens on 127.0.0.1 on a port the system picks (HTTPS with a
certificate), prints "port N", and
appends one JSON line per request to FILE: method, the request target as
sent, path, query (a dict), the X-Bot-Password and Content-Type headers
(null when absent) and the body.

    POST /inbox          200, or the status named by an id "status-NNN"; an
                         id "hangup" closes the connection without an answer
    GET  /conversation   200 with {"id","after","limit","messages"}; an id
                         "status-NNN" answers that status; an id "big"
                         answers a 300,000-byte body
    GET  /hashes_sse     an event stream chosen by the id:
        events   keep-alive blank lines, a comment, an id/retry field, an
                 event "x" with {"id":"a","total":3,...}, an event with data
                 that is not JSON, then silence until the client leaves
        end      one event, then the server closes the stream
        silent   the head, then nothing
        flood    events of about 4 KiB each, numbered from the "after" of
                 the request, for more than 4 MiB, without end
        hostile  an "event:" line with no data before a blank line, then
                 events whose lines end in a lone CR, in CR LF with the LF
                 sent a moment after the CR, and in a mix of LF and CR;
                 then silence until the client leaves
        status-NNN   that status
`NodePeer` starts and stops such a process from a test.
"""
import argparse
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit
from peer_process import stop_peer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    record = None
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def _note(self, body):
        u = urlsplit(self.path)
        entry = {"method": self.command, "target": self.path, "path": u.path, "raw_query": u.query,
                 "query": {k: v[0] for k, v in parse_qs(u.query, keep_blank_values=True).items()},
                 "password": self.headers.get("X-Bot-Password"),
                 "content_type": self.headers.get("Content-Type"),
                 "body": body.decode("utf-8", "replace")}
        with self.lock, open(self.record, "a") as f:
            f.write(json.dumps(entry) + "\n")
        return entry

    def _answer(self, status, body=b"", ctype="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(body)

    def _status_of(self, ident):
        return int(ident[7:]) if ident.startswith("status-") else None

    def do_POST(self):
        n = int(self.headers.get("Content-Length") or 0)
        e = self._note(self.rfile.read(n))
        if e["path"] != "/inbox":
            return self._answer(404)
        if e["query"].get("id") == "hangup":
            self.close_connection = True
            return
        st = self._status_of(e["query"].get("id", ""))
        self._answer(st or 200, b"" if st == 204 else b'{"ok":true}')

    def do_GET(self):
        e = self._note(b"")
        ident = e["query"].get("id", "")
        st = self._status_of(ident)
        if e["path"] == "/conversation":
            if st:
                return self._answer(st, b'{"error":"no"}' if st != 204 else b"")
            if ident == "big":
                return self._answer(200, b"[" + b" " * 299998 + b"]")
            doc = {"id": ident, "after": e["query"].get("after"), "limit": e["query"].get("limit"),
                   "messages": [{"text": "hi"}]}
            return self._answer(200, json.dumps(doc).encode())
        if e["path"] == "/hashes_sse":
            if st:
                return self._answer(st, b"no")
            return self._stream(ident, int(e["query"].get("after", "0") or 0))
        self._answer(404)

    def _stream(self, ident, after):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        w = self.wfile
        try:
            if ident == "events":
                w.write(b"\n\n: keep-alive\r\n\nid: 17\nretry: 500\n")
                w.write(b'event: x\ndata: {"id":"a","session_id":"s1","total":3,"after":41}\n\n')
                w.write(b"\r\n\r\n")
                w.write(b"event: note\ndata: not json at all\n\n")
                w.flush()
                time.sleep(30)
            elif ident == "hostile":
                w.write(b"event: stale\n: no data follows\n\n")
                w.write(b'data: {"id":"one"}\n\n')
                w.write(b'event: cr\rdata: {"id":"two","total":2}\r\r')
                w.write(b"event: split\r")
                w.flush()
                time.sleep(0.3)
                w.write(b'\ndata: {"id":"three"}\r\n\r')
                w.flush()
                time.sleep(0.3)
                w.write(b'\nevent: mixed\r\ndata: {"id":"four"}\n\r')
                w.flush()
                time.sleep(30)
            elif ident == "end":
                w.write(b'data: {"id":"only"}\n\n')
                w.flush()
            elif ident == "silent":
                w.flush()
                time.sleep(30)
            elif ident == "flood":
                pad = "p" * 4000
                n = after
                while True:
                    n += 1
                    w.write(('event: tick\ndata: {"after":%d,"pad":"%s"}\n\n' % (n, pad)).encode())
            self.close_connection = True
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--record", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()
    Handler.record = a.record
    open(a.record, "a").close()
    srv = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    srv.daemon_threads = True
    print("port %d" % srv.server_address[1], flush=True)
    srv.serve_forever()


class NodePeer:
    def __init__(self, directory, cert=None, key=None):
        self.record = os.path.join(directory, "node-requests.jsonl")
        cmd = [sys.executable, os.path.abspath(__file__), "--record", self.record]
        if cert:
            cmd += ["--cert", cert, "--key", key]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("port "):
            self.stop()
            raise RuntimeError("node_peer.py did not start")
        self.port = int(line.split()[1])
        self.base = ("https://localhost:%d" if cert else "http://127.0.0.1:%d") % self.port

    def requests(self):
        with open(self.record) as f:
            return [json.loads(l) for l in f if l.strip()]

    def stop(self):
        stop_peer(self.proc)


if __name__ == "__main__":
    main()
