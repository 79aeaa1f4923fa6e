"""The bundle of extra roots a user names in VT_CA_BUNDLE, as a tool call
meets it: PEM or DER, a path kept in quotes, and files that give nothing,
each against an HTTPS mock whose root exists only in the test's own files.
A bundle that gives nothing stops the call before any connection; a server
no root vouches for gets the hint that names VT_CA_BUNDLE."""
import json
import os
import subprocess

from harness import CA_HINT, WINE, ExeTest, main, tls_failure, win_path
from github_mock import Answer, GitHubMock
from test_pki import ModulePki

_PKI = ModulePki()
setUpModule, tearDownModule = _PKI.make, _PKI.remove
TOKEN = "ghp_BundleToken0123456"
REPO = {"full_name": "o/r", "description": "d", "stargazers_count": 1}


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Bundle(ExeTest):
    def setUp(self):
        super().setUp()
        self.gh = GitHubMock(_PKI)
        self.addCleanup(self.gh.stop)
        self.gh.route("GET", "/repos/o/r", Answer(200, REPO))

    def file(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def der(self, pem):
        path = os.path.join(self.tmp, "root.cer")
        subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER", "-out", path], check=True,
                       capture_output=True)
        return path

    def get_repo(self, bundle, **extra):
        """One github_get_repo call with VT_CA_BUNDLE exactly `bundle` (a
        path in the program's own form); returns (isError, text, stderr)."""
        env = self.env(GITHUB_API_BASE=self.gh.base, GITHUB_TOKEN=TOKEN, **extra)
        env["VT_CA_BUNDLE"] = bundle
        s = self.mcp_session(env)
        s.send(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                           "params": {"name": "github_get_repo", "arguments": {"owner": "o", "repo": "r"}}}))
        res = json.loads(s.answer())["result"]
        self.assertEqual(s.close()[0], 0)
        return res["isError"], res["content"][0]["text"], s.stderr()

    def test_pem_der_and_a_quoted_path_are_used(self):
        ca = _PKI.ca
        for name, bundle in (("PEM", win_path(ca)),
                             ("DER", win_path(self.der(ca))),
                             ("quoted", '"%s"' % win_path(ca)),
                             ("PEM after other text", win_path(self.file("mixed.pem", b"# roots\n" + read(ca))))):
            with self.subTest(name):
                err, text, _ = self.get_repo(bundle)
                self.assertFalse(err, text)
                self.assertIn("o/r", text)

    def test_a_bundle_that_gives_nothing_stops_the_call_before_any_connection(self):
        missing = os.path.join(self.tmp, "no-such.pem")
        key_only = self.file("key.pem", read(_PKI.key))
        cut_der = self.file("cut.cer", read(self.der(_PKI.ca))[:200])
        for name, path, reason in (("missing", missing, "could not be read"),
                                   ("a folder", self.tmp, "could not be read"),
                                   ("empty", self.file("empty.pem", b""), "holds no certificate"),
                                   ("a key, no certificate", key_only, "holds no certificate"),
                                   ("a DER certificate cut short", cut_der, "holds no certificate"),
                                   ("two pairs of quotes", '""%s""' % win_path(_PKI.ca), "could not be read")):
            with self.subTest(name):
                bundle = path if path.startswith('"') else win_path(path)
                shown = bundle[1:-1] if bundle.startswith('"') else bundle
                err, text, _ = self.get_repo(bundle)
                self.assertTrue(err)
                self.assertEqual(text, "CA bundle VT_CA_BUNDLE=%s %s" % (shown, reason))
        self.assertEqual((self.gh.accepts, self.gh.requests), (0, []))

    def test_an_unknown_issuer_names_the_fix(self):
        # The bundle holds a root that signed nothing here: the handshake
        # fails, the token never leaves, and the hint names VT_CA_BUNDLE.
        err, text, _ = self.get_repo(win_path(_PKI.stranger))
        self.assertTrue(err)
        self.assertEqual(text.splitlines()[-2:], tls_failure(62, prefix="").splitlines())
        self.assertEqual(text.splitlines()[-1], CA_HINT)
        self.assertEqual(self.gh.requests, [])
        # Insecure mode says nothing of either.
        err, text, _ = self.get_repo(win_path(_PKI.stranger), VT_TLS_INSECURE="1")
        self.assertFalse(err, text)

    def test_verbose_names_the_bundle_and_its_count(self):
        two = self.file("two.pem", read(_PKI.ca) + read(_PKI.stranger))
        _, _, stderr = self.get_repo(win_path(two), VT_VERBOSE="1")
        self.assertIn("vt_http_tls: CA bundle %s gave 2 certificate(s)" % win_path(two), stderr.splitlines())
        missing = win_path(os.path.join(self.tmp, "gone.pem"))
        _, _, stderr = self.get_repo(missing, VT_VERBOSE="1")
        self.assertIn("vt_http_tls: CA bundle VT_CA_BUNDLE=%s could not be read" % missing, stderr.splitlines())


if __name__ == "__main__":
    main()
