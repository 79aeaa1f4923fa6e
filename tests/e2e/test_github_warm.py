"""The connection an MCP session opens while its client starts up: after
`initialize` the server connects (TCP, proxy tunnel, TLS handshake) in the
background, sends nothing on it, and the first GET tool call takes it.
Driven as MCP clients drive the executable: input held open, each answer
awaited before the next request."""
import json
import os
import statistics
import subprocess
import time

from harness import EXE, ExeTest, closed_port, command, main
from delay_proxy import DelayProxy
from github_mock import Answer, GitHubMock
from raw_http import RawHttpPeer
from test_pki import ModulePki

TOKEN = "ghp_WarmToken0123456789"
REPO = {"full_name": "o/r", "stargazers_count": 3}
GET_REPO = ("github_get_repo", {"owner": "o", "repo": "r"})
INITIALIZE = json.dumps({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                         "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                                    "clientInfo": {"name": "warm-test", "version": "1"}}})
# How long a client typically spends between `initialize` and its first call.
THINK_S = 0.5

_PKI = ModulePki()
setUpModule, tearDownModule = _PKI.make, _PKI.remove


def counted(doc):
    body = json.dumps(doc)
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)


def until(check, limit=10.0):
    """Polls `check` until it holds or `limit` seconds pass; its last value."""
    end = time.monotonic() + limit
    while True:
        value = check()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.02)


class WarmTest(ExeTest):
    peers = 0

    def session(self, base, warm=True, **extra):
        """A running `--mcp` server for the API at `base`, the warm-up on or off."""
        extra.setdefault("VT_CA_BUNDLE", _PKI.ca)
        env = self.env(GITHUB_API_BASE=base, VT_PRECONNECT=None if warm else "0", **extra)
        return self.mcp_session(env)

    def initialize(self, session):
        session.send(INITIALIZE)
        self.assertEqual(json.loads(session.answer())["id"], 0)

    def call(self, session, name, arguments, id_=1):
        """One tools/call, its answer awaited; returns (isError, text, seconds)."""
        t0 = time.perf_counter()
        session.send(json.dumps({"jsonrpc": "2.0", "id": id_, "method": "tools/call",
                                 "params": {"name": name, "arguments": arguments}}))
        res = json.loads(session.answer())["result"]
        return res["isError"], res["content"][0]["text"], time.perf_counter() - t0

    def raw_peer(self, *connections, tls=True):
        self.peers += 1
        p = RawHttpPeer(list(connections), os.path.join(self.tmp, "peer%d" % self.peers),
                        tls=[(_PKI.leaf, _PKI.key)] if tls else None)
        self.addCleanup(p.stop)
        return p


class Warm(WarmTest):
    def test_first_call_takes_the_warm_connection_and_nothing_goes_before_it(self):
        # The peer records everything the connection carries: a request or a
        # token sent by the warm-up would come before the call's request.
        p = self.raw_peer([["read_for", 3 * THINK_S], ["read_request"], ["send", counted(REPO)],
                           ["await_close"]])
        s = self.session("https://localhost:%d" % p.port, GITHUB_TOKEN=TOKEN)
        self.initialize(s)
        self.assertEqual(until(lambda: p.accepts()), 1)
        time.sleep(4 * THINK_S)  # past the peer's recording window
        err, text, _ = self.call(s, *GET_REPO)
        self.assertFalse(err, text)
        self.assertEqual(s.close(), (0, []))
        got = p.received(1)
        self.assertTrue(got.startswith(b"GET /repos/o/r HTTP/1.1\r\n"), got[:80])
        self.assertEqual(got.count(b" HTTP/1.1\r\n"), 1)
        self.assertEqual(got.count(TOKEN.encode()), 1)
        self.assertEqual(p.accepts(), 1)
        self.assertEqual(p.ending(1), "close_notify")

    def test_a_session_without_a_call_closes_the_warm_connection_in_order(self):
        p = self.raw_peer([["await_close"]])
        s = self.session("https://localhost:%d" % p.port, GITHUB_TOKEN=TOKEN)
        self.initialize(s)
        self.assertEqual(until(lambda: p.accepts()), 1)
        time.sleep(2 * THINK_S)  # the handshake is done well within this
        self.assertEqual(s.close(), (0, []))
        self.assertEqual(p.ending(1), "close_notify")
        self.assertEqual(p.received(1), b"")

    def test_off_with_vt_preconnect_0_and_before_initialize(self):
        gh = GitHubMock(_PKI, keep_alive=True)
        self.addCleanup(gh.stop)
        gh.route("GET", "/repos/o/r", Answer(200, REPO))
        off = self.session(gh.base, warm=False)
        self.initialize(off)
        time.sleep(2 * THINK_S)
        self.assertEqual(gh.accepts, 0)
        self.assertEqual(off.close(), (0, []))
        # tools/list and ping are no reason to connect; only initialize is.
        on = self.session(gh.base)
        self.assertEqual(len(on.exchange('{"jsonrpc":"2.0","id":1,"method":"tools/list"}')), 1)
        time.sleep(2 * THINK_S)
        self.assertEqual(gh.accepts, 0)
        self.initialize(on)
        self.assertEqual(until(lambda: gh.accepts), 1)
        self.initialize(on)  # a second initialize opens nothing more
        self.assertFalse(self.call(on, *GET_REPO)[0])
        self.assertEqual(on.close(), (0, []))
        self.assertEqual((gh.accepts, [r.conn for r in gh.requests]), (1, [1]))

    def test_no_warm_up_when_the_input_ends_right_after_initialize(self):
        # Lines already waiting, and the end of the input, come before the
        # warm-up: a process that is about to end opens nothing.
        gh = GitHubMock(_PKI, keep_alive=True)
        self.addCleanup(gh.stop)
        path = os.path.join(self.tmp, "requests")
        with open(path, "wb") as f:
            f.write(INITIALIZE.encode() + b'\n{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n')
        env = self.env(VT_CA_BUNDLE=_PKI.ca, GITHUB_API_BASE=gh.base, VT_PRECONNECT=None)
        with open(path, "rb") as f:
            p = subprocess.run(command(EXE, "--mcp"), stdin=f, capture_output=True, env=env, timeout=60)
        self.assertEqual((p.returncode, len(p.stdout.splitlines())), (0, 2), p.stderr)
        time.sleep(THINK_S)
        self.assertEqual(gh.accepts, 0)

    def test_a_post_first_leaves_the_warm_connection_to_the_next_get(self):
        gh = GitHubMock(_PKI, keep_alive=True)
        self.addCleanup(gh.stop)
        gh.route("GET", "/repos/o/r", Answer(200, REPO))
        gh.route("POST", "/repos/o/r/issues", Answer(201, {"number": 5, "html_url": "u", "state": "open"}))
        s = self.session(gh.base, GITHUB_TOKEN=TOKEN)
        self.initialize(s)
        time.sleep(THINK_S)
        self.assertFalse(self.call(s, "github_create_issue", {"owner": "o", "repo": "r", "title": "T"})[0])
        self.assertFalse(self.call(s, *GET_REPO)[0])
        self.assertEqual([(r.method, r.conn) for r in gh.requests], [("POST", 2), ("GET", 1)])
        self.assertEqual(s.close(), (0, []))


class WarmFailure(WarmTest):
    def unknown_issuer(self):
        gh = GitHubMock(_PKI, keep_alive=True)
        self.addCleanup(gh.stop)
        return gh.base, {"VT_CA_BUNDLE": None}

    def pin_mismatch(self):
        gh = GitHubMock(_PKI, keep_alive=True)
        self.addCleanup(gh.stop)
        return gh.base, {"VT_CA_BUNDLE": None, "VT_TLS_PIN": "ab" * 32}

    def proxy_refusal(self):
        proxy = self.raw_peer([["read_request"], ["send", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"],
                               ["close"]], tls=False)
        return "https://localhost:%d" % closed_port(), {"https_proxy": "http://127.0.0.1:%d" % proxy.port}

    def test_a_failed_warm_up_changes_nothing_in_the_first_answer(self):
        cases = {
            "unreachable host": lambda: ("https://127.0.0.1:%d" % closed_port(), {}),
            "unknown issuer": self.unknown_issuer,
            "pin mismatch": self.pin_mismatch,
            "proxy refusal": self.proxy_refusal,
        }
        for name, make in cases.items():
            with self.subTest(name):
                base, extra = make()
                answers = []
                for warm in (False, True):
                    s = self.session(base, warm=warm, GITHUB_TOKEN=TOKEN, **extra)
                    self.initialize(s)
                    time.sleep(THINK_S)
                    answers.append(self.call(s, *GET_REPO)[:2])
                    self.assertEqual(s.close(), (0, []))
                self.assertTrue(answers[0][0], answers[0])
                self.assertEqual(answers[1], answers[0])

    def test_ping_is_answered_while_the_handshake_is_held_up(self):
        # A plain peer that never answers the ClientHello holds the warm-up
        # in its handshake for the whole call deadline.
        p = self.raw_peer([["sleep", 60]], tls=False)
        s = self.session("https://localhost:%d" % p.port)
        self.initialize(s)
        self.assertEqual(until(lambda: p.accepts()), 1)
        t0 = time.perf_counter()
        self.assertEqual(s.exchange('{"jsonrpc":"2.0","id":2,"method":"ping"}'),
                         [b'{"id":2,"result":{},"jsonrpc":"2.0"}'])
        self.assertLess(time.perf_counter() - t0, 2.0)
        # Nor does the end of the session wait for it.
        t0 = time.perf_counter()
        self.assertEqual(s.close(), (0, []))
        self.assertLess(time.perf_counter() - t0, 5.0)


class RoundTrips(WarmTest):
    """On a simulated network: a loopback proxy delays every chunk by
    DELAY_MS each way."""

    DELAY_MS = 50
    CALLS = 4

    def setUp(self):
        super().setUp()
        self.gh = GitHubMock(_PKI, keep_alive=True)
        self.addCleanup(self.gh.stop)
        self.gh.route("GET", "/repos/o/r", Answer(200, REPO))
        self.proxy = DelayProxy(self.gh.port, self.DELAY_MS)
        self.addCleanup(self.proxy.stop)
        self.rt = 2 * self.DELAY_MS / 1000.0

    def first_and_later(self, warm, think=THINK_S):
        """Round trips of the first call and the median of the later ones of
        one session; and the connections it made."""
        before = self.proxy.accepts
        s = self.session("https://localhost:%d" % self.proxy.port, warm=warm)
        self.initialize(s)
        time.sleep(think)
        took = []
        for i in range(self.CALLS):
            err, text, secs = self.call(s, *GET_REPO, id_=i + 1)
            self.assertFalse(err, text)
            took.append(secs / self.rt)
        self.assertEqual(s.close(), (0, []))
        return took[0], statistics.median(took[1:]), self.proxy.accepts - before

    def test_the_first_call_costs_about_one_round_trip(self):
        # The median over three sessions: one busy moment on a shared machine
        # can add a round trip to a single call.
        warm = [self.first_and_later(True) for _ in range(3)]
        extra = statistics.median(first - later for first, later, _ in warm)
        self.assertLessEqual(extra, 0.5, warm)
        self.assertEqual([conns for _, _, conns in warm], [1, 1, 1])
        cold = [self.first_and_later(False) for _ in range(3)]
        self.assertGreaterEqual(statistics.median(first - later for first, later, _ in cold), 2.0, cold)

    def test_a_call_during_the_warm_up_waits_for_it_and_takes_its_connection(self):
        # The call follows initialize at once, while the warm-up is still in
        # the middle of its handshake.
        first, later, conns = self.first_and_later(True, think=0)
        self.assertEqual(conns, 1)
        self.assertEqual(len(self.gh.requests), self.CALLS)


if __name__ == "__main__":
    main()
