"""Shared helpers for the executable-level tests.

Every test drives the built program as its users do: through its standard
streams, its command line and the CGI environment, with a clean environment
and a temporary connector directory of its own.
"""
import itertools
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

EXE = os.environ.get("PLUGIN_GITHUB", "")
SOURCE_DIR = os.environ.get("VT_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD_DIR = os.environ.get("VT_BUILD_DIR", "")
PEERS_DIR = os.path.join(SOURCE_DIR, "tests", "peers")
if PEERS_DIR not in sys.path:
    sys.path.insert(0, PEERS_DIR)

# The Windows build: PLUGIN_GITHUB names plugin_github.exe, and every .exe
# runs under Wine in the build's own prefix (WINEPREFIX, WINEDEBUG=-all).
WINE = EXE.endswith(".exe")

# Variables the sanitizers, Wine and the system need; nothing else leaks in.
_KEEP = ("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LANG", "LC_ALL", "TMPDIR",
         "WINEPREFIX", "WINEDEBUG")
# Variables that carry a file or folder name: under Wine the program gets the
# Windows form (Wine would map "/tmp/x" by itself, real Windows would not).
_PATH_VARS = ("VT_CONNECTOR_DIR", "VT_CA_BUNDLE", "POST_BODY_FILE", "LOCALAPPDATA", "USERPROFILE")


def win_path(path):
    """The name a Windows program uses for a local path: Wine's drive Z: is
    the Unix root. Unchanged for the Linux build."""
    if not WINE or not path.startswith("/"):
        return path
    return "Z:" + path.replace("/", "\\")


def command(program, *args):
    """The command line that runs `program` (wine in front of an .exe)."""
    return (["wine", program] if program.endswith(".exe") else [program]) + list(args)


def closed_port():
    """A loopback port nothing listens on (bound, then let go)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def tool(name):
    """A test-only driver program of the build under test."""
    return os.path.join(BUILD_DIR, name + (".exe" if WINE else ""))

# A proxy of the shell that runs the tests would reroute the loopback peers
# of every test that hands its own environment on (browsers, CGI hosts).
for _proxy_var in ("https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"):
    os.environ.pop(_proxy_var, None)


def clean_env(connector_dir, **extra):
    """The environment of one test's program. The connection warm-up after
    `initialize` is off unless a test turns it on (VT_PRECONNECT=None):
    with no API base of the test's own it would reach for api.github.com."""
    env = {k: os.environ[k] for k in _KEEP if k in os.environ}
    env["VT_CONNECTOR_DIR"] = connector_dir
    env["VT_PRECONNECT"] = "0"
    for k, v in extra.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    for k in _PATH_VARS:
        if k in env:
            env[k] = win_path(env[k])
    return env


# What a failed TLS handshake says (without the first hint in insecure
# mode), and the line that follows an unknown issuer (code 62).
INSECURE_HINT = "; VT_TLS_INSECURE=1 exists for debugging self-hosted relays only"
CA_HINT = ("hint: if your network or GitHub Enterprise uses its own certificate authority, set VT_CA_BUNDLE to "
           "its certificate file (PEM or DER)")


def tls_failure(code, hint=INSECURE_HINT, prefix="open: "):
    text = "%sTLS handshake failed (code %d%s)" % (prefix, code, hint)
    return text + "\n" + CA_HINT if code == 62 and hint else text


# Longest wait for one answer of the MCP server (a tool call under the
# sanitizers included).
ANSWER_WAIT = 30


class McpSession:
    """The executable in `--mcp` mode driven as MCP clients drive it: the input
    stays open, and each answer is awaited (with a time limit) before the next
    request goes out. A reader thread takes answers off the pipe as they come."""

    _probe_ids = itertools.count(1)

    def __init__(self, env, args=("--mcp",), feed=None, wait=ANSWER_WAIT, program=None):
        """`feed`, when given, is (descriptor the server reads, binary file we
        write) for an input other than a plain pipe. `program` runs another
        build of the executable than the one under test."""
        self.wait = wait
        child_in, self.input = feed if feed else (subprocess.PIPE, None)
        self.proc = subprocess.Popen(command(program or EXE, *args), stdin=child_in, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        if feed:
            os.close(child_in)  # the server holds its own copy
        else:
            self.input = self.proc.stdin
        self.answers = queue.Queue()
        self.err = []
        threading.Thread(target=self._pump_answers, daemon=True).start()
        self._err_reader = threading.Thread(target=self._pump_stderr, daemon=True)
        self._err_reader.start()

    def _pump_answers(self):
        with self.proc.stdout as out:
            for line in iter(out.readline, b""):
                self.answers.put(line)
        self.answers.put(None)

    def _pump_stderr(self):
        with self.proc.stderr as err:
            self.err.append(err.read())

    def send(self, data):
        """Writes bytes (or a str, which gets its line feed) and keeps the input open."""
        if isinstance(data, str):
            data = data.encode() + b"\n"
        self.input.write(data)
        self.input.flush()

    def answer(self):
        """The next answer line (without its line feed); fails when none comes
        in time or the output ended."""
        try:
            line = self.answers.get(timeout=self.wait)
        except queue.Empty:
            raise AssertionError("no answer within %d s with the input open" % self.wait) from None
        if line is None:
            # Say how it ended, so a rare end seen only on a loaded machine
            # can be told apart from a crash.
            try:
                rc = self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                rc = None
            self._err_reader.join(timeout=5)
            raise AssertionError("the server ended its output while the input was open (exit status %s, stderr %r)"
                                 % (rc, b"".join(self.err)[-500:]))
        if not line.endswith(b"\n"):
            raise AssertionError("answer without a line feed: %r" % line[:200])
        return line[:-1]

    def exchange(self, data):
        """Sends complete request lines and returns every answer they bring, in
        order. A ping with an id of our own follows them: its answer marks the
        end, so a line that is rightly silent costs no waiting."""
        probe_id = "probe-%d" % next(self._probe_ids)
        probe_answer = b'{"id":"%s","result":{},"jsonrpc":"2.0"}' % probe_id.encode()
        self.send(data)
        self.send('{"jsonrpc":"2.0","id":"%s","method":"ping"}' % probe_id)
        got = []
        while True:
            line = self.answer()
            if line == probe_answer:
                return got
            got.append(line)

    def close(self, data=b""):
        """Writes the last bytes, ends the input, and returns (exit status,
        the answer lines that came after it)."""
        if data:
            self.input.write(data)
        self.input.close()
        rest = []
        while True:
            try:
                line = self.answers.get(timeout=self.wait)
            except queue.Empty:
                raise AssertionError("output not ended %d s after the input ended" % self.wait) from None
            if line is None:
                break
            rest.append(line.rstrip(b"\n"))
        return self.proc.wait(timeout=self.wait), rest

    def stderr_bytes(self):
        """What the server wrote on standard error; all of it once it has exited."""
        if self.proc.poll() is not None:
            self._err_reader.join(self.wait)
        return b"".join(self.err)

    def stderr(self):
        return self.stderr_bytes().decode(errors="replace")

    def stop(self):
        """Ends the process by its id if a failed test left it running."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.input and not self.input.closed:
            try:
                self.input.close()
            except OSError:  # the server is gone: nothing to flush to
                pass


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
        p = subprocess.run(command(EXE, *args), input=stdin, capture_output=True,
                           env=env if env is not None else self.env(), timeout=timeout)
        return p.returncode, p.stdout, p.stderr

    def mcp_session(self, env=None, **kw):
        """A running `--mcp` process (see McpSession), stopped at cleanup."""
        s = McpSession(env if env is not None else self.env(), **kw)
        self.addCleanup(s.stop)
        return s

    def _drive_mcp(self, lines, env):
        """Sends each item to a new `--mcp` process and awaits its answers
        before the next; bytes without a final line feed join the next item,
        and trailing ones are the last input before it ends. Returns (exit
        status, answer lines, the session)."""
        s = self.mcp_session(env)
        got, held = [], b""
        for l in lines:
            held += l if isinstance(l, bytes) else l.encode() + b"\n"
            if held.endswith(b"\n"):
                got += s.exchange(held)
                held = b""
        rc, rest = s.close(held)
        return rc, got + rest, s

    def mcp(self, lines, env=None):
        """Sends request lines (str or bytes; a str gets a "\\n") to `--mcp`
        one at a time, each line's answers awaited with the input open, and
        returns the list of response lines (bytes). The server must then exit
        with 0 once its input ends."""
        rc, got, s = self._drive_mcp(lines, env)
        self.assertEqual(rc, 0, s.stderr())
        return got

    def run_mcp(self, data, env=None):
        """`run_exe(["--mcp"], data)` as a client does it: each line of `data`
        sent with the input held open and its answers awaited before the
        next. Returns (exit status, the answer lines as written, stderr)."""
        parts = data.split(b"\n")
        items = [p + b"\n" for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])
        rc, got, s = self._drive_mcp(items, env)
        return rc, b"".join(l + b"\n" for l in got), s.stderr_bytes()


def main():
    unittest.main(verbosity=2)
