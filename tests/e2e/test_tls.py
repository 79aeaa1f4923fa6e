"""TLS through the HTTP client against HTTPS peers on OpenSSL: chain
validation with a test root given in VT_CA_BUNDLE, server-key pins from
VT_TLS_PIN, the VT_TLS_INSECURE debugging switch, and the messages a user
sees when a handshake fails."""
import json
import os
import re
import shutil
import subprocess
import tempfile

from harness import INSECURE_HINT as HINT, ExeTest, command, main, tls_failure, tool, win_path
from github_mock import Answer, GitHubMock
from http_get_tool import http_get
from test_pki import make_pki, pin_of
from tls_peer import TlsPeer

PROBE = tool("vt_tls_probe")
PIN_LINE = re.compile(r"^vt_http_tls: peer pin ([0-9a-f]{64}) for (\S+)$")
TOKEN = "ghp_TestToken0123456789"


def failure(code, hint=HINT):
    return tls_failure(code, hint)


class Tls(ExeTest):
    @classmethod
    def setUpClass(cls):
        cls.pki_dir = tempfile.mkdtemp(prefix="vt-pki-")
        cls.pki = make_pki(cls.pki_dir)
        # Roots that vouch for none of the peers: the embedded ones and this.
        cls.unrelated = cls.pki.stranger

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki_dir, True)

    def peer(self, cert=None, key=None, **kw):
        n = len(getattr(self, "_peers", []))
        p = TlsPeer(os.path.join(self.tmp, "peer%d" % n), cert, key or self.pki.key, **kw)
        self._peers = getattr(self, "_peers", []) + [p]
        self.addCleanup(p.stop)
        return p

    def get(self, peer, trust=None, **env):
        """GET through the client; only the test root is trusted unless
        `trust` names another bundle, so the machine's roots never matter."""
        return http_get(peer.url(), env=self.env(VT_CA_BUNDLE=trust or self.pki.ca, **env))

    def pin_lines(self, stderr):
        return [m.groups() for m in map(PIN_LINE.match, stderr.splitlines()) if m]

    def assert_connected(self, r, peer, trusted, pinned, cert):
        self.assertIsNone(r.error, r.stdout)
        self.assertEqual(r.status, 200)
        self.assertEqual(r.body, peer.body)
        self.assertEqual(r.tls, {"trusted": str(trusted), "pinned": str(pinned), "pin": pin_of(cert)})

    def test_chain_to_a_trusted_root(self):
        for name, cert, key in (("RSA", self.pki.leaf, None), ("EC", self.pki.ec_leaf, self.pki.ec_key)):
            with self.subTest(name):
                p = self.peer(cert, key)
                r = self.get(p)
                self.assert_connected(r, p, 1, 0, cert)
                self.assertEqual(r.stderr, "")
                self.assertEqual(p.accepts(), 1)

    def test_verbose_trusted_handshake_tells_the_peer_pin_once(self):
        p = self.peer(self.pki.leaf)
        r = self.get(p, VT_VERBOSE="")
        self.assert_connected(r, p, 1, 0, self.pki.leaf)
        self.assertEqual(self.pin_lines(r.stderr), [(pin_of(self.pki.leaf), "localhost")])

    def test_unknown_issuer_fails_with_code_62_and_the_hint(self):
        for name, cert, trust in (("self-signed", self.pki.self_signed, None),
                                  ("issuer not in the store", self.pki.leaf, self.unrelated)):
            with self.subTest(name):
                p = self.peer(cert)
                r = self.get(p, trust=trust)
                self.assertEqual(r.error, failure(62))
                self.assertEqual(r.rc, 2)
                self.assertEqual(p.accepts(), 1)

    def test_matching_pin_connects_on_a_second_connection(self):
        rsa = pin_of(self.pki.self_signed)
        other = "ab" * 32
        for name, cert, key, pins in (
                ("lower case", self.pki.self_signed, None, rsa),
                ("upper case", self.pki.self_signed, None, rsa.upper()),
                ("in a list", self.pki.self_signed, None, "%s, %s;x" % (other, rsa.upper())),
                ("EC key", self.pki.ec_self_signed, self.pki.ec_key, pin_of(self.pki.ec_self_signed)),
                ("issuer not in the store", self.pki.leaf, None, rsa)):
            with self.subTest(name):
                p = self.peer(cert, key)
                r = self.get(p, trust=self.unrelated, VT_TLS_PIN=pins, VT_VERBOSE="1")
                self.assert_connected(r, p, 0, 1, cert)
                self.assertEqual(p.accepts(), 2)
                self.assertEqual(p.handshakes(), 1)
                self.assertEqual(self.pin_lines(r.stderr), [])

    def test_pin_of_another_key_does_not_help(self):
        p = self.peer(self.pki.self_signed)
        for pins in (pin_of(self.pki.ec_self_signed), "q83vASNFZ4mrze8BI0VniavN7wEjRWeJq83vASNFZ4k="):
            with self.subTest(pins):
                r = self.get(p, VT_TLS_PIN=pins)
                self.assertEqual(r.error, failure(62))
        self.assertEqual(p.accepts(), 2)

    def test_other_certificate_errors_are_not_saved_by_a_pin(self):
        pin = pin_of(self.pki.leaf)
        for name, cert, code in (("wrong name", self.pki.wrong_name, 56),
                                 ("expired", self.pki.expired, 54)):
            for pins in (None, pin):
                with self.subTest(name, pinned=bool(pins)):
                    p = self.peer(cert)
                    r = self.get(p, VT_TLS_PIN=pins)
                    self.assertEqual(r.error, failure(code))
                    self.assertEqual(p.accepts(), 1)

    def test_insecure_mode_connects_and_records_the_error(self):
        for name, cert, code, trusted in (("trusted chain", self.pki.leaf, 0, 1),
                                          ("self-signed", self.pki.self_signed, 62, 0),
                                          ("wrong name", self.pki.wrong_name, 56, 0),
                                          ("expired", self.pki.expired, 54, 0)):
            with self.subTest(name):
                p = self.peer(cert)
                r = self.get(p, VT_TLS_INSECURE="1", VT_VERBOSE="1")
                self.assert_connected(r, p, trusted, 0, cert)
                self.assertEqual(p.accepts(), 1)
                self.assertIn("vt_http_tls: VT_TLS_INSECURE=1 ignoring certificate error (%d) -- debugging only\n"
                              % code, r.stderr)
                self.assertEqual(self.pin_lines(r.stderr), [(pin_of(cert), "localhost")])
                quiet = self.get(p, VT_TLS_INSECURE="1")
                self.assertEqual(quiet.status, 200)
                self.assertEqual(quiet.stderr, "")

    def test_insecure_mode_also_reports_a_matching_pin(self):
        p = self.peer(self.pki.self_signed)
        r = self.get(p, VT_TLS_INSECURE="1", VT_TLS_PIN=pin_of(self.pki.self_signed))
        self.assert_connected(r, p, 0, 1, self.pki.self_signed)
        self.assertEqual(p.accepts(), 1)

    def test_only_the_exact_value_1_turns_insecure_mode_on(self):
        p = self.peer(self.pki.self_signed)
        for value in ("yes", "true", "11", "1 ", " 1", "0", ""):
            with self.subTest(value=value):
                r = self.get(p, VT_TLS_INSECURE=value)
                self.assertEqual(r.error, failure(62))

    def test_failure_that_is_no_certificate_error(self):
        p = self.peer(not_tls=True)
        r = self.get(p)
        self.assertRegex(r.error, r"^open: TLS handshake failed \(code \d+%s\)$" % re.escape(HINT))
        code = re.search(r"code (\d+)", r.error).group(1)
        # Insecure mode forgives certificates only, and then drops the hint.
        r = self.get(p, VT_TLS_INSECURE="1")
        self.assertEqual(r.error, "open: TLS handshake failed (code %s)" % code)

    def probe(self, peer, *args, **env):
        p = subprocess.run(command(PROBE, *args, peer.url()), capture_output=True, env=self.env(**env), timeout=60)
        facts = {}
        for line in p.stdout.decode().splitlines():
            key, _, value = line.partition(" ")
            facts.setdefault(key, value)
        return p.returncode, facts

    def test_store_after_the_first_handshake_holds_the_embedded_bundle(self):
        p = self.peer(self.pki.leaf)
        rc, facts = self.probe(p, VT_CA_BUNDLE=self.unrelated)
        self.assertEqual(rc, 2)
        self.assertEqual(facts["open"], "error TLS handshake failed (code 62%s)" % HINT)
        self.assertGreater(int(facts["bundle"]), 100)
        # The embedded roots, then the bundle's one.
        self.assertEqual(int(facts["anchors"]), int(facts["bundle"]) + 1)
        self.assertEqual(facts["placeholder"], "-1")

        rc, facts = self.probe(p, VT_CA_BUNDLE=self.pki.ca)
        self.assertEqual((rc, facts["open"]), (0, "ok"))
        self.assertEqual(int(facts["anchors"]), int(facts["bundle"]) + 1)

        rc, facts = self.probe(p, VT_CA_BUNDLE=self.unrelated, VT_TLS_INSECURE="1")
        self.assertEqual((rc, facts["open"]), (0, "ok"))
        self.assertEqual(int(facts["anchors"]), int(facts["bundle"]) + 2)
        self.assertEqual(int(facts["placeholder"]), int(facts["bundle"]) + 1)

    def test_roots_added_through_the_sdk_are_trusted(self):
        p = self.peer(self.pki.leaf)
        rc, facts = self.probe(p, "--add-ca", self.pki.ca, VT_CA_BUNDLE=self.unrelated)
        self.assertEqual((rc, facts["added"], facts["open"], facts["trusted"]), (0, "1", "ok", "1"))
        self.assertEqual(int(facts["anchors"]), int(facts["bundle"]) + 2)

    def get_repo(self, served, trust, **env):
        """One github_get_repo call over MCP against the HTTPS mock serving the
        (certificate, key) pair `served`, with `trust` as VT_CA_BUNDLE.
        Returns (isError, text, the mock's requests, standard error)."""
        gh = GitHubMock(self.pki, serve=served)
        self.addCleanup(gh.stop)
        gh.route("GET", "/repos/o/r", Answer(200, {"full_name": "o/r"}))
        s = self.mcp_session(self.env(VT_CA_BUNDLE=trust, GITHUB_API_BASE=gh.base, GITHUB_TOKEN=TOKEN, **env))
        s.send(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                           "params": {"name": "github_get_repo", "arguments": {"owner": "o", "repo": "r"}}}))
        res = json.loads(s.answer())["result"]
        self.assertEqual(s.close()[0], 0)
        return res["isError"], res["content"][0]["text"], gh.requests, s.stderr()

    def test_a_bundle_certificate_that_is_no_ca_vouches_only_for_itself(self):
        # A relay's own self-signed certificate (CA:FALSE) in the bundle: the
        # relay itself is reached, but a certificate signed with its key is
        # refused before any request, so the token never leaves.
        pki = self.pki
        err, text, requests, _ = self.get_repo((pki.self_signed, pki.key), pki.self_signed)
        self.assertFalse(err, text)
        self.assertEqual([r.headers("Authorization") for r in requests], [["Bearer " + TOKEN]])
        err, text, requests, _ = self.get_repo((pki.by_self_signed, pki.ec_key), pki.self_signed)
        self.assertTrue(err)
        self.assertIn("TLS handshake failed (code 62", text)
        self.assertEqual(requests, [])

    def test_roots_added_through_the_sdk_vouch_only_when_they_are_cas(self):
        for name, root, cert, key, opened in (
                ("CA", self.pki.ca, self.pki.leaf, None, True),
                ("no CA, serving itself", self.pki.self_signed, self.pki.self_signed, None, True),
                ("no CA, signing another", self.pki.self_signed, self.pki.by_self_signed, self.pki.ec_key, False)):
            with self.subTest(name):
                p = self.peer(cert, key)
                rc, facts = self.probe(p, "--add-ca", root, VT_CA_BUNDLE=self.unrelated)
                self.assertEqual(facts["added"], "1")
                if opened:
                    self.assertEqual((rc, facts["open"], facts["trusted"]), (0, "ok", "1"))
                else:
                    self.assertEqual(facts["open"], "error TLS handshake failed (code 62%s)" % HINT)

    def test_a_bundle_block_that_does_not_decode_is_skipped(self):
        # The test root comes after a block that does not decode: it is
        # still loaded, and VT_VERBOSE tells which block was skipped.
        with open(self.pki.ca) as f:
            root = f.read()
        begin = "-----BEGIN CERTIFICATE-----\n"
        for name, bad in (("bad base64", begin + "MIIB$$$$\n-----END CERTIFICATE-----\n"),
                          ("cut short", begin + "MIIBIjANBgkqhkiG9w0BAQEFAAOC\n")):
            with self.subTest(name):
                bundle = os.path.join(self.tmp, "bundle.pem")
                with open(bundle, "w") as f:
                    f.write(bad + root)
                err, text, requests, stderr = self.get_repo((self.pki.leaf, self.pki.key), bundle, VT_VERBOSE="1")
                self.assertFalse(err, text)
                self.assertEqual(len(requests), 1)
                lines = [l for l in stderr.splitlines() if "CA bundle" in l]
                self.assertEqual(lines, ["vt_http_tls: CA bundle certificate 1 does not decode, skipped",
                                         "vt_http_tls: CA bundle %s gave 1 certificate(s)" % win_path(bundle)])

    def test_sdk_pins_replace_the_environment_pins(self):
        p = self.peer(self.pki.self_signed)
        good, bad = pin_of(self.pki.self_signed), "cd" * 32
        for name, sdk, env, opened in (("SDK pin matches", [good], bad, True),
                                       ("SDK pin in upper case", [bad, good.upper()], None, True),
                                       ("only the environment pin matches", [bad], good, False)):
            with self.subTest(name):
                args = [a for pin in sdk for a in ("--pin", pin)]
                rc, facts = self.probe(p, *args, VT_CA_BUNDLE=self.unrelated, VT_TLS_PIN=env)
                if opened:
                    self.assertEqual((rc, facts["open"], facts["trusted"], facts["pinned"]), (0, "ok", "0", "1"))
                else:
                    self.assertEqual(facts["open"], "error TLS handshake failed (code 62%s)" % HINT)


if __name__ == "__main__":
    main()
