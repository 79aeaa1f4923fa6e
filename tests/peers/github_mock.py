"""A local HTTPS (or, on request, plain HTTP) stand-in for the GitHub REST
API.

It listens on 127.0.0.1 at a port the system picks, serves canned answers
per route, and records every request it gets (method, path, query, header
lines in order, body). Tests start one per test case and stop it with
stop(); it runs on a thread of the test process.
"""
import http.server
import json
import os
import socket
import socketserver
import ssl
import tempfile
import threading
import time
import urllib.parse

from tls_certs import make_certs, pki_paths


class Answer:
    """One canned answer: a status, a body (bytes, str, or any JSON value)
    and extra header lines (name, value); a bytes value goes out as it is,
    whatever bytes it holds (a line feed, UTF-8); or `raw` bytes written to the socket as they are
    (for broken framing), after which the connection is closed. `hangup`
    closes the connection after the answer without saying so first. `delay`
    seconds pass before the answer goes out (a slow upstream). With `etag`
    the answer carries that ETag, and a request whose If-None-Match names it
    gets GitHub's "304 Not Modified" instead: the same header lines, no
    body."""

    def __init__(self, status=200, body=b"", headers=(), raw=None, hangup=False, delay=0, etag=None):
        self.status = status
        self.delay = delay
        self.etag = etag
        if isinstance(body, (bytes, bytearray)):
            self.body = bytes(body)
        elif isinstance(body, str):
            self.body = body.encode()
        else:
            self.body = json.dumps(body, ensure_ascii=False).encode()
        self.headers = list(headers)
        self.raw = raw
        self.hangup = hangup


class Request:
    def __init__(self, method, target, header_lines, body, conn=0):
        self.method = method
        self.conn = conn  # which accepted connection (from 1) carried it
        self.target = target
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.query = split.query
        self.params = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        self.header_lines = header_lines  # [(name, value)] in arrival order
        self.body = body
        self.status = None  # the status the mock answered with

    def headers(self, name):
        """Every value of header `name` (case-insensitive), in order."""
        return [v for n, v in self.header_lines if n.lower() == name.lower()]

    def __repr__(self):
        return "%s %s" % (self.method, self.target)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _serve(self):
        mock = self.server.mock
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        req = Request(self.command, self.path, list(self.headers.items()), body,
                      mock._conn_ids.get(self.client_address, 0))
        answer = mock._answer_for(req)
        if answer.delay:
            time.sleep(answer.delay)
        if answer.raw is not None:
            self.wfile.write(answer.raw)
            self.wfile.flush()
            self.close_connection = True
            return
        status, body, headers = answer.status, answer.body, list(answer.headers)
        if answer.etag is not None:
            headers.append(("ETag", answer.etag))
            if answer.etag in req.headers("If-None-Match"):
                status, body = 304, b""
        req.status = status
        self.send_response_only(status)
        if status != 304:
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            if isinstance(value, bytes):
                # send_header would encode it as Latin-1 and refuse more.
                self._headers_buffer.append(name.encode("latin-1") + b": " + value + b"\r\n")
            else:
                self.send_header(name, value)
        if not mock.keep_alive:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        # With keep-alive the request's and the answer's own "Connection"
        # lines decide (the handler has read the request's already).
        said_close = any(n.lower() == "connection" and "close" in str(v).lower() for n, v in answer.headers)
        if not mock.keep_alive or said_close or answer.hangup:
            self.close_connection = True

    do_GET = _serve
    do_POST = _serve
    do_PUT = _serve
    do_PATCH = _serve
    do_DELETE = _serve


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        sock, addr = self.socket.accept()
        with self.mock._lock:
            self.mock.accepts += 1
            self.mock._conn_ids[addr] = self.mock.accepts
        sock.settimeout(10)
        # The head and the body go out in separate writes; without this the
        # body would wait for the client's delayed acknowledgement.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.ssl_context is None:
            return sock, addr
        # The handshake runs on the request thread, so one stuck client
        # cannot hold up the others.
        return self.ssl_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        pass  # a client that hangs up during the handshake is part of some tests


class GitHubMock:
    """Routes map (method, path) or (method, path?query) to a list of
    answers given out in order; the last one repeats. Unknown routes get a
    GitHub-style 404."""

    def __init__(self, pki=None, tls=True, cert_dir=None, keep_alive=False, serve=None):
        """`pki` is a test PKI from test_pki.make_pki (its "localhost" leaf
        is served, or the (certificate, key) pair `serve` names; clients
        trust `ca`). Without one the mock makes its own,
        in `cert_dir` when given (an existing set there is reused), else in
        a directory of its own. With tls=False it speaks plain HTTP. The
        paths are in `certs` (ca, cert, key) and `ca`. Every answer closes
        its connection ("Connection: close") unless `keep_alive` is set;
        `accepts` counts the connections accepted."""
        self._own_dir = None
        self.ca = None
        self.certs = {}
        ctx = None
        if tls:
            if pki is not None:
                self.certs = pki_paths(pki)
                if serve:
                    self.certs["cert"], self.certs["key"] = serve
            elif cert_dir is not None and os.path.exists(os.path.join(cert_dir, "leaf.pem")):
                self.certs = {"ca": os.path.join(cert_dir, "ca.pem"), "cert": os.path.join(cert_dir, "leaf.pem"),
                              "key": os.path.join(cert_dir, "server.key")}
            else:
                if cert_dir is None:
                    self._own_dir = tempfile.TemporaryDirectory(prefix="vt-pki-")
                    cert_dir = self._own_dir.name
                self.certs = make_certs(cert_dir)
            self.ca = self.certs["ca"]
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(self.certs["cert"], self.certs["key"])
        self.requests = []
        self.keep_alive = keep_alive
        self.accepts = 0
        self._conn_ids = {}
        self._routes = {}
        self._lock = threading.Lock()
        self._server = _Server(("127.0.0.1", 0), _Handler, bind_and_activate=True)
        self._server.ssl_context = ctx
        self._server.mock = self
        self.port = self._server.server_address[1]
        self.base = "%s://localhost:%d" % ("https" if tls else "http", self.port)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def route(self, method, target, *answers):
        with self._lock:
            self._routes[(method, target)] = list(answers)

    def _answer_for(self, req):
        with self._lock:
            self.requests.append(req)
            queue = self._routes.get((req.method, req.target)) or self._routes.get((req.method, req.path))
            if not queue:
                return Answer(404, {"message": "Not Found",
                                    "documentation_url": "https://docs.github.com/rest"})
            return queue.pop(0) if len(queue) > 1 else queue[0]

    def stop(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(5)
        if self._own_dir:
            self._own_dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
