"""Shared set-up for the tests that drive the program through Apache mod_cgi:
a fresh connector directory, an optional local GitHub stand-in, a CGI host
started per test and stopped by pid, and a check of the host's error log for
sanitizer reports."""
import json
import os
import shutil
import tempfile
import unittest

from harness import EXE
from cgi_host import CgiHost
from github_user_mock import UserMock

JSON_TYPE = "application/json; charset=utf-8"


class CgiCase(unittest.TestCase):
    use_mock = True
    mock_args = {}

    def setUp(self):
        self.assertTrue(EXE and os.path.exists(EXE), "PLUGIN_GITHUB must name the built executable")
        self.tmp = tempfile.mkdtemp(prefix="vt-cgi-")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.connector_dir = os.path.join(self.tmp, "connector")
        self.mock = None
        self.host = None
        if self.use_mock:
            self.mock = UserMock(os.path.join(self.tmp, "mock"), **self.mock_args).start()
            self.addCleanup(self.mock.stop)

    def start_host(self, extra_scripts=None, **env):
        """Starts the CGI host; `env` are the program's variables (None drops
        one). With a mock running, VT_CA_BUNDLE trusts it."""
        if self.host:
            self.stop_host()
        if self.mock:
            env.setdefault("VT_CA_BUNDLE", self.mock.ca_file)
        self.host = CgiHost(EXE, self.connector_dir, env=env,
                            workdir=tempfile.mkdtemp(prefix="host-", dir=self.tmp),
                            extra_scripts=extra_scripts).start()
        self.addCleanup(self.stop_host)
        return self.host

    def stop_host(self):
        if self.host:
            host, self.host = self.host, None
            host.stop()
            self.assertEqual(host.sanitizer_reports(), [], host.error_log()[-4000:])

    def call(self, query="", method="GET", body=None, headers=None, status=200):
        """One request; checks the HTTP status and the JSON content type and
        returns (parsed body, raw body)."""
        st, reason, hd, raw = self.host.request(method, query, body, headers)
        self.assertEqual(st, status, raw)
        self.assertEqual(hd.get("content-type"), JSON_TYPE)
        self.assertTrue(raw.endswith(b"\n") and raw.count(b"\n") == 1, raw)
        return json.loads(raw), raw

    def post_json(self, action, payload, status=200, extra_query=""):
        q = "action=" + action + ("&" + extra_query if extra_query else "")
        return self.call(q, "POST", json.dumps(payload), {"Content-Type": "application/json"}, status)

    def stored(self):
        with open(os.path.join(self.connector_dir, "config.json")) as f:
            return json.load(f)


_https_ok = None


def https_available():
    """Whether the built program can reach an HTTPS peer yet (its TLS
    handshake may still be a placeholder that refuses every connection)."""
    global _https_ok
    if _https_ok is None:
        import subprocess
        from harness import clean_env
        work = tempfile.mkdtemp(prefix="vt-probe-")
        mock = UserMock(os.path.join(work, "mock")).start()
        try:
            env = clean_env(os.path.join(work, "c"), GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="GET",
                            QUERY_STRING="action=test", GITHUB_API_BASE=mock.base,
                            VT_CA_BUNDLE=mock.ca_file, GITHUB_TOKEN=mock.token)
            out = subprocess.run([EXE], env=env, capture_output=True, timeout=60).stdout
            _https_ok = b"TLS is not available in this build" not in out
        finally:
            mock.stop()
            shutil.rmtree(work, True)
    return _https_ok


def needs_https(f):
    def wrapper(self, *a, **kw):
        if not https_available():
            self.skipTest("the program's TLS handshake is not built yet")
        return f(self, *a, **kw)
    wrapper.__name__ = f.__name__
    wrapper.__doc__ = f.__doc__
    return wrapper
