"""Shared helpers for the executable-level tests.

Every test drives the built program as its users do: through its standard
streams, its command line and the CGI environment, with a clean environment
and a temporary connector directory of its own.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EXE = os.environ.get("PLUGIN_GITHUB", "")
SOURCE_DIR = os.environ.get("VT_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD_DIR = os.environ.get("VT_BUILD_DIR", "")
PEERS_DIR = os.path.join(SOURCE_DIR, "tests", "peers")
if PEERS_DIR not in sys.path:
    sys.path.insert(0, PEERS_DIR)

# Variables the sanitizers and the system need; nothing else leaks in.
_KEEP = ("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LANG", "LC_ALL", "TMPDIR")

# A proxy of the shell that runs the tests would reroute the loopback peers
# of every test that hands its own environment on (browsers, CGI hosts).
for _proxy_var in ("https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"):
    os.environ.pop(_proxy_var, None)


def clean_env(connector_dir, **extra):
    env = {k: os.environ[k] for k in _KEEP if k in os.environ}
    env["VT_CONNECTOR_DIR"] = connector_dir
    for k, v in extra.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


class ExeTest(unittest.TestCase):
    """Base class: a fresh connector directory per test and helpers to run
    the executable."""

    def setUp(self):
        self.assertTrue(EXE and os.path.exists(EXE), "PLUGIN_GITHUB must name the built executable")
        self.tmp = tempfile.mkdtemp(prefix="vt-e2e-")
        self.connector_dir = os.path.join(self.tmp, "connector")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def env(self, **extra):
        return clean_env(self.connector_dir, **extra)

    def run_exe(self, args=(), stdin=b"", env=None, timeout=60):
        """Runs the executable to its end; returns (exit status, stdout, stderr)."""
        p = subprocess.run([EXE, *args], input=stdin, capture_output=True,
                           env=env if env is not None else self.env(), timeout=timeout)
        return p.returncode, p.stdout, p.stderr

    def mcp(self, lines, env=None, timeout=60):
        """Sends request lines (str or bytes; each gets a "\\n" unless it is
        bytes) to `--mcp` and returns the list of response lines (bytes)."""
        data = b"".join(l if isinstance(l, bytes) else l.encode() + b"\n" for l in lines)
        rc, out, err = self.run_exe(["--mcp"], data, env, timeout)
        self.assertEqual(rc, 0, err.decode(errors="replace"))
        return out.splitlines()


def main():
    unittest.main(verbosity=2)
