"""TLS session resumption: one process that connects to the same HTTPS peer
again offers the session of its last good handshake there, and only under
the trust settings that vouched for it. Each case runs several requests in
one process of the HTTP driver; the peer (OpenSSL through Python's ssl,
session tickets off, so only session IDs resume) reports which handshakes it
resumed."""
import os
import re
import shutil
import tempfile

from harness import ExeTest, main, tls_failure
from http_get_tool import http_get_steps
from test_pki import make_pki, pin_of
from tinyproxy_peer import TinyProxy
from tls_peer import TlsPeer

PIN_LINE = re.compile(r"^vt_http_tls: peer pin ([0-9a-f]{64}) for (\S+)$", re.M)


def failure(code):
    return tls_failure(code)


class Resume(ExeTest):
    @classmethod
    def setUpClass(cls):
        cls.pki_dir = tempfile.mkdtemp(prefix="vt-pki-")
        cls.pki = make_pki(cls.pki_dir)
        # Roots that vouch for none of the peers: the embedded ones and this.
        cls.unrelated = cls.pki.stranger

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki_dir, True)

    def peer(self, cert, key=None, **kw):
        n = len(getattr(self, "_peers", []))
        p = TlsPeer(os.path.join(self.tmp, "peer%d" % n), cert, key or self.pki.key, no_tickets=True, **kw)
        self._peers = getattr(self, "_peers", []) + [p]
        self.addCleanup(p.stop)
        return p

    def run_steps(self, steps, trust=None, **env):
        """Runs the steps in one driver process; only the test root is
        trusted unless `trust` names another bundle."""
        return http_get_steps(steps, env=self.env(VT_CA_BUNDLE=trust or self.pki.ca, **env))

    def assert_ok(self, r, peer, trusted, pinned, cert, resumed):
        self.assertIsNone(r.error, r.stdout)
        self.assertEqual((r.status, r.body), (200, peer.body))
        self.assertEqual(r.tls, {"trusted": str(trusted), "pinned": str(pinned), "pin": pin_of(cert)})
        self.assertEqual(r.resumed, resumed)

    def test_later_connections_of_a_process_resume_the_session(self):
        for name, cert, key in (("RSA", self.pki.leaf, None), ("EC", self.pki.ec_leaf, self.pki.ec_key)):
            with self.subTest(name):
                p = self.peer(cert, key)
                rs = self.run_steps([p.url()] * 3, VT_VERBOSE="")
                for r, resumed in zip(rs, (0, 1, 1)):
                    self.assert_ok(r, p, 1, 0, cert, resumed)
                self.assertEqual((p.accepts(), p.handshakes(), p.resumed()), (3, 3, 2))
                # A resumed connection tells the same pin as the full one.
                self.assertEqual(PIN_LINE.findall(rs[0].stderr), [(pin_of(cert), "localhost")] * 3)

    def test_a_session_resumes_through_a_proxy_tunnel_too(self):
        # The session belongs to the server at the end of the tunnel.
        p = self.peer(self.pki.leaf)
        proxy = TinyProxy(os.path.join(self.tmp, "proxy"), [p.port])
        self.addCleanup(proxy.stop)
        rs = self.run_steps([p.url()] * 2, https_proxy=proxy.url())
        for r, resumed in zip(rs, (0, 1)):
            self.assert_ok(r, p, 1, 0, self.pki.leaf, resumed)
        self.assertEqual(proxy.requests(), ["CONNECT localhost:%d HTTP/1.1" % p.port] * 2)
        self.assertEqual((p.accepts(), p.resumed()), (2, 1))

    def test_a_failed_handshake_forgets_the_session_it_offered(self):
        # The second connection offers the first one's session and the server
        # hangs up on its ClientHello: the third connection must not offer
        # that session again, though the server would still resume it.
        p = self.peer(self.pki.leaf, drop=[2])
        first, second, third = self.run_steps([p.url()] * 3)
        self.assert_ok(first, p, 1, 0, self.pki.leaf, 0)
        self.assertRegex(second.error, r"^open: TLS handshake failed \(code \d+; VT_TLS_INSECURE")
        self.assert_ok(third, p, 1, 0, self.pki.leaf, 0)
        self.assertEqual((p.accepts(), p.handshakes(), p.resumed()), (3, 2, 0))
        # The same three connections without the hang-up resume twice.
        q = self.peer(self.pki.leaf)
        self.assertEqual([r.resumed for r in self.run_steps([q.url()] * 3)], [0, 1, 1])
        self.assertEqual(q.resumed(), 2)

    def test_a_server_that_does_not_resume_gets_a_full_handshake(self):
        p = self.peer(self.pki.leaf, no_resume=True)
        rs = self.run_steps([p.url()] * 2)
        for r in rs:
            self.assert_ok(r, p, 1, 0, self.pki.leaf, 0)
        self.assertEqual((p.handshakes(), p.resumed()), (2, 0))

    def test_sessions_made_in_insecure_mode_are_never_offered(self):
        for name, cert, then in (
                # The self-signed server must be refused as soon as insecure
                # mode is off: a resumed insecure session would let it in.
                ("self-signed, insecure mode then off", self.pki.self_signed, failure(62)),
                ("trusted chain, insecure mode then off", self.pki.leaf, None),
                ("self-signed, insecure mode throughout", self.pki.self_signed, "insecure")):
            with self.subTest(name):
                p = self.peer(cert)
                steps = [p.url(), p.url()]
                if then != "insecure":
                    steps.insert(1, "--unsetenv")
                    steps.insert(2, "VT_TLS_INSECURE")
                first, second = self.run_steps(steps, VT_TLS_INSECURE="1")
                self.assert_ok(first, p, 1 if cert == self.pki.leaf else 0, 0, cert, 0)
                if then is None:
                    self.assert_ok(second, p, 1, 0, cert, 0)
                elif then == "insecure":
                    self.assert_ok(second, p, 0, 0, cert, 0)
                else:
                    self.assertEqual(second.error, then)
                self.assertEqual(p.resumed(), 0)

    def test_a_session_is_offered_only_to_its_server_under_its_trust_settings(self):
        good, other = pin_of(self.pki.self_signed), "ab" * 32
        for name, cert, setup, step, trust, expect in (
                # The certificate names "localhost": the same server under
                # another name must be checked, and fails the name check.
                ("another host name", self.pki.leaf, [], "127.0.0.1", None, failure(56)),
                ("another CA bundle setting", self.pki.leaf, [], "--setenv VT_CA_BUNDLE=%s" % self.unrelated,
                 None, "full"),
                ("a VT_TLS_PIN setting appears", self.pki.leaf, [], "--setenv VT_TLS_PIN=%s" % other, None, "full"),
                # SDK pins are read at every handshake: the pin that let the
                # first connection in no longer counts.
                ("SDK pins changed", self.pki.self_signed, ["--sdk-pins", good], "--sdk-pins %s" % other,
                 self.unrelated, failure(62))):
            with self.subTest(name):
                p = self.peer(cert)
                if step == "127.0.0.1":
                    steps = [p.url(), p.url(host="127.0.0.1")]
                else:
                    steps = [p.url(), *step.split(" ", 1), p.url()]
                # SDK pins are a step, so they go after the first URL: the
                # first URL is then only a warm-up of the trust store.
                if setup:
                    steps = [steps[0], *setup, *steps]
                rs = self.run_steps(steps, trust=trust)
                first, second = rs[-2], rs[-1]
                self.assertIsNone(first.error, first.stdout)
                if expect == "full":
                    self.assert_ok(second, p, 1, 0, cert, 0)
                else:
                    self.assertEqual(second.error, expect)
                self.assertEqual(p.resumed(), 0)

    def test_pinned_server_resumes_and_checks_its_pin_on_every_full_handshake(self):
        cert, pin = self.pki.self_signed, pin_of(self.pki.self_signed)
        for name, no_resume, resumed, accepts in (("server resumes", False, 1, 3),
                                                  ("server does not resume", True, 0, 4)):
            with self.subTest(name):
                p = self.peer(cert, no_resume=no_resume)
                first, second = self.run_steps([p.url()] * 2, trust=self.unrelated, VT_TLS_PIN=pin, VT_VERBOSE="")
                self.assert_ok(first, p, 0, 1, cert, 0)
                self.assert_ok(second, p, 0, 1, cert, resumed)
                self.assertEqual((p.accepts(), p.resumed()), (accepts, resumed))
                self.assertEqual(PIN_LINE.findall(first.stderr), [])

    def test_refused_servers_are_refused_on_every_connection(self):
        for name, cert, trust, pins, code in (
                ("unknown issuer", self.pki.self_signed, None, None, 62),
                ("wrong name", self.pki.wrong_name, None, None, 56),
                ("expired", self.pki.expired, None, None, 54),
                ("pin mismatch", self.pki.self_signed, self.unrelated, "cd" * 32, 62)):
            with self.subTest(name):
                p = self.peer(cert)
                rs = self.run_steps([p.url()] * 2, trust=trust, VT_TLS_PIN=pins)
                self.assertEqual([r.error for r in rs], [failure(code)] * 2)
                self.assertEqual((rs[-1].rc, p.accepts(), p.handshakes()), (2, 2, 0))


if __name__ == "__main__":
    main()
