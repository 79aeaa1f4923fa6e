"""How GitHub tool calls use their connections, end to end through `--mcp`:
the deadline of each attempt, whatever the server does."""
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

from harness import EXE, ExeTest, main
from raw_http import RawHttpPeer
from test_pki import make_pki

_PKI_DIR = None
_PKI = None


def setUpModule():
    global _PKI_DIR, _PKI
    _PKI_DIR = tempfile.mkdtemp(prefix="vt-pki-")
    _PKI = make_pki(_PKI_DIR)


def tearDownModule():
    shutil.rmtree(_PKI_DIR, True)


def timed_call(env, name, arguments, wait):
    """One tools/call through `--mcp`; returns (isError, text, seconds until
    the answer came), or fails when none comes within `wait` seconds."""
    req = {"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": name, "arguments": arguments}}
    proc = subprocess.Popen([EXE, "--mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(proc.stdout.readline()), daemon=True).start()
    try:
        start = time.monotonic()
        proc.stdin.write(json.dumps(req).encode() + b"\n")
        proc.stdin.close()
        try:
            line = lines.get(timeout=wait)
        except queue.Empty:
            raise AssertionError("no answer within %d s" % wait) from None
        took = time.monotonic() - start
        res = json.loads(line)["result"]
        return res["isError"], res["content"][0]["text"], took
    finally:
        if proc.poll() is None:
            try:
                proc.wait(wait)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        proc.stdout.close()


class ConnTest(ExeTest):
    def tool_env(self, base, **extra):
        return self.env(VT_CA_BUNDLE=_PKI.ca, GITHUB_API_BASE=base, **extra)

    def raw_peer(self, *connections):
        p = RawHttpPeer(list(connections), os.path.join(self.tmp, "peer"), tls=[(_PKI.leaf, _PKI.key)])
        self.addCleanup(p.stop)
        return p


def drip(text, every):
    """Steps that send `text` one byte every `every` seconds."""
    steps = []
    for ch in text:
        steps += [["send", ch], ["sleep", every]]
    return steps


class Deadline(ConnTest):
    def test_a_dripping_server_cannot_hold_a_call_past_46_seconds(self):
        # First attempt: a 503 whose head and body arrive in pieces over 16 s,
        # each piece well inside any per-step time-out; then the 5 s wait the
        # server asks for. Second attempt: the head takes 12 s, then the body
        # drips a byte a second. One 20 s deadline covers the whole attempt,
        # so the call ends about 41 s after it began.
        first = [["read_request"], ["send", "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\n"],
                 ["sleep", 8], ["send", "Content-Length: 2\r\n\r\n"], ["sleep", 8], ["send", "{}"]]
        second = [["read_request"], ["send", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n"], ["sleep", 12],
                  ["send", "\r\n"]] + drip('{"full_name":"o/r"' + " " * 40, 1)
        p = self.raw_peer(first, second)
        err, text, took = timed_call(self.tool_env("https://localhost:%d" % p.port), "github_get_repo",
                                     {"owner": "o", "repo": "r"}, wait=80)
        self.assertEqual((err, text), (True, "response body read failed"))
        self.assertLess(took, 46)
        self.assertGreater(took, 36)  # the second attempt had its whole 20 s
        self.assertEqual(p.accepts(), 2)


if __name__ == "__main__":
    main()
