"""Bytes over TLS connections: request bodies through the engine, bodies that
end with or without the peer's close-notify, line reads, and a pinned server
that shows another key on the second connection."""
import os
import shutil
import tempfile
import unittest

import harness
from http_get_tool import http_get
from raw_http import RawHttpPeer
from test_pki import make_pki, pin_of

OK_HEAD = "HTTP/1.1 200 OK\r\n"


class TlsIo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki_dir = tempfile.mkdtemp(prefix="vt-tls-io-pki-")
        cls.pki = make_pki(cls.pki_dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki_dir, True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-tls-io-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.env = harness.clean_env(os.path.join(self.tmp, "connector"), VT_CA_BUNDLE=self.pki.ca)
        self.n = 0

    def peer(self, *connections, certs=None):
        self.n += 1
        p = RawHttpPeer(list(connections), os.path.join(self.tmp, "peer%d" % self.n),
                        tls=certs or [(self.pki.leaf, self.pki.key)])
        self.addCleanup(p.stop)
        return p

    def get(self, peer, *args, env=None):
        return http_get("https://localhost:%d/" % peer.port, *args, env=env or self.env)

    def test_post_body_goes_through_the_engine(self):
        p = self.peer([["read_request"], ["send", OK_HEAD + "Content-Length: 2\r\n\r\nok"], ["unwrap"]])
        # More than one TLS record; a Windows command line (the driver takes
        # the body as an argument) holds at most 32,767 characters.
        body = "b" * (30000 if harness.WINE else 40000)
        r = self.get(p, "-X", "POST", "-d", body)
        self.assertEqual((r.rc, r.status, r.body, r.tls["trusted"]), (0, 200, b"ok", "1"))
        got = p.received()
        self.assertTrue(got.startswith(b"POST / HTTP/1.1\r\nHost: localhost:%d\r\n" % p.port))
        self.assertTrue(got.endswith(b"Content-Length: %d\r\n\r\n" % len(body) + body.encode()))

    def test_close_delimited_body_needs_the_close_notify(self):
        text = "x" * 20000
        p = self.peer([["read_request"], ["send", OK_HEAD + "\r\n" + text], ["unwrap"]])
        r = self.get(p)
        self.assertEqual((r.rc, r.body), (0, text.encode()))

        # A bare TCP close could be a cut: the body read fails, the head stays.
        q = self.peer([["read_request"], ["send", OK_HEAD + "X-Id: 4\r\n\r\n" + text], ["close"]])
        r = self.get(q, "--lookup", "X-Id")
        self.assertEqual((r.rc, r.status, r.lookups["X-Id"]), (4, 200, "4"))

    def test_counted_body_does_not_need_the_close_notify(self):
        p = self.peer([["read_request"], ["send", OK_HEAD + "Content-Length: 5\r\n\r\nhello"], ["close"]])
        self.assertEqual(self.get(p).body, b"hello")

    def test_lines_over_tls(self):
        p = self.peer([["read_request"],
                       ["send", OK_HEAD + "Transfer-Encoding: chunked\r\n\r\n6\r\ndata: \r\n"],
                       ["sleep", 0.1], ["send", "4\r\n1\n\n2\r\n0\r\n\r\n"], ["sleep", 5]])
        r = self.get(p, "--lines", "64")
        self.assertEqual((r.lines, r.lines_end), (["data: 1", "", "2"], 0))

    def test_silent_tls_peer_times_out(self):
        p = self.peer([["read_request"], ["sleep", 20]])
        r = self.get(p, "--timeout", "300")
        self.assertEqual((r.rc, r.error), (3, "request: timeout reading response headers"))

    def test_pinned_server_that_changes_its_key_fails_the_second_handshake(self):
        # First connection: the self-signed RSA certificate whose pin is set;
        # second connection: the EC one, which the pinned engine refuses.
        p = self.peer([["read_request"]], certs=[(self.pki.self_signed, self.pki.key),
                                                 (self.pki.ec_self_signed, self.pki.ec_key)])
        env = dict(self.env, VT_TLS_PIN=pin_of(self.pki.self_signed))
        r = self.get(p, env=env)
        self.assertEqual(r.rc, 2)
        self.assertRegex(r.error, r"^open: pinned TLS handshake failed \(code \d+\)$")
        self.assertEqual(p.accepts(), 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
