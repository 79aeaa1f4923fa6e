"""How GitHub tool calls use their connections, end to end through `--mcp`
driven as MCP clients drive it (input held open, each answer awaited before
the next request): one kept connection for the GET calls of a session, a
connection of its own for every POST, and the deadline of each attempt,
whatever the server does."""
import json
import os
import time

from harness import ANSWER_WAIT, ExeTest, main
from github_mock import Answer, GitHubMock
from raw_http import RawHttpPeer
from test_pki import ModulePki

TOKEN = "ghp_TestToken0123456789"
REPO = {"full_name": "o/r", "stargazers_count": 3}

_PKI = ModulePki()
setUpModule, tearDownModule = _PKI.make, _PKI.remove


class ConnTest(ExeTest):
    peers = 0

    def session(self, base, wait=ANSWER_WAIT, **extra):
        """A running `--mcp` server for the API at `base`."""
        return self.mcp_session(self.env(VT_CA_BUNDLE=_PKI.ca, GITHUB_API_BASE=base, **extra), wait=wait)

    def call(self, session, name, arguments):
        """One tools/call, its answer awaited; returns (isError, text)."""
        session.send(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                                 "params": {"name": name, "arguments": arguments}}))
        res = json.loads(session.answer())["result"]
        return res["isError"], res["content"][0]["text"]

    def raw_peer(self, *connections):
        """A TLS peer playing one script per accepted connection."""
        self.peers += 1
        p = RawHttpPeer(list(connections), os.path.join(self.tmp, "peer%d" % self.peers),
                        tls=[(_PKI.leaf, _PKI.key)])
        self.addCleanup(p.stop)
        return p


def counted(doc, *headers):
    """An answer with a counted body and the given extra header lines."""
    body = json.dumps(doc)
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n%sContent-Length: %d\r\n\r\n%s" % (
        "".join(h + "\r\n" for h in headers), len(body), body)


class Reuse(ConnTest):
    def setUp(self):
        super().setUp()
        self.gh = GitHubMock(_PKI, keep_alive=True)
        self.addCleanup(self.gh.stop)

    def fixed_lines(self, close, body_len=None):
        lines = [("Host", "localhost:%d" % self.gh.port), ("User-Agent", "vt-connector-sdk/1.0"),
                 ("Accept", "*/*")]
        if close:
            lines.append(("Connection", "close"))
        lines += [("Authorization", "Bearer " + TOKEN), ("Accept", "application/vnd.github+json"),
                  ("X-GitHub-Api-Version", "2022-11-28"), ("User-Agent", "vantaro-bot-plugin-github/1.0.1"),
                  ("Content-Type", "application/json")]
        if body_len:
            lines.append(("Content-Length", str(body_len)))
        return lines

    def test_gets_share_one_connection_and_a_post_opens_its_own(self):
        self.gh.route("GET", "/repos/o/r", Answer(200, REPO))
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, []))
        self.gh.route("POST", "/repos/o/r/issues", Answer(201, {"number": 5, "html_url": "u", "state": "open"}))
        self.gh.route("GET", "/repos/o/r/pulls/7", Answer(200, {"number": 7, "title": "t"}))
        self.gh.route("GET", "/search/code", Answer(200, {"total_count": 0, "items": []}))
        s = self.session(self.gh.base, GITHUB_TOKEN=TOKEN)
        calls = [("github_get_repo", {"owner": "o", "repo": "r"}),
                 ("github_list_issues", {"owner": "o", "repo": "r"}),
                 ("github_create_issue", {"owner": "o", "repo": "r", "title": "T"}),
                 ("github_get_pull_request", {"owner": "o", "repo": "r", "number": 7}),
                 ("github_search_code", {"query": "x"}),
                 ("github_get_repo", {"owner": "o", "repo": "r"})]
        for name, args in calls:
            err, text = self.call(s, name, args)
            self.assertFalse(err, (name, text))
        self.assertEqual([(r.method, r.conn) for r in self.gh.requests],
                         [("GET", 1), ("GET", 1), ("POST", 2), ("GET", 1), ("GET", 1), ("GET", 1)])
        self.assertEqual(self.gh.accepts, 2)
        for r in self.gh.requests:
            with self.subTest(request=r):
                if r.method == "GET":
                    self.assertEqual(r.header_lines, self.fixed_lines(close=False))
                else:
                    self.assertEqual(r.header_lines, self.fixed_lines(close=True, body_len=len(r.body)))
        self.assertEqual(s.close()[0], 0)

    def test_idle_connection_closed_by_the_server(self):
        self.gh.route("GET", "/repos/o/r", Answer(200, REPO, hangup=True), Answer(200, REPO))
        s = self.session(self.gh.base)
        for _ in range(2):
            self.assertEqual(self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})[0], False)
        self.assertEqual([r.conn for r in self.gh.requests], [1, 2])  # no request twice
        self.assertEqual(self.gh.accepts, 2)

    def test_a_new_api_base_gets_its_own_connection(self):
        # The stored base changes between two calls (the settings page saved
        # another one): the second request must never go down the first
        # server's connection.
        other = GitHubMock(_PKI, keep_alive=True)
        self.addCleanup(other.stop)
        for mock in (self.gh, other):
            mock.route("GET", "/repos/o/r", Answer(200, REPO))
        os.makedirs(self.connector_dir, exist_ok=True)
        config = os.path.join(self.connector_dir, "config.json")
        s = self.mcp_session(self.env(VT_CA_BUNDLE=_PKI.ca))
        for mock in (self.gh, other):
            with open(config, "w") as f:
                json.dump({"api_base": mock.base, "token": TOKEN, "updated_utc": "2026-12-12T00:00:00Z"}, f)
            self.assertEqual(self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})[0], False)
        self.assertEqual([(len(m.requests), m.accepts) for m in (self.gh, other)], [(1, 1), (1, 1)])

    def test_503_then_200_on_a_kept_connection_is_retried_as_before(self):
        self.gh.route("GET", "/repos/o/r", Answer(200, REPO),
                      Answer(503, {"message": "busy"}, [("Retry-After", "1")]), Answer(200, REPO))
        s = self.session(self.gh.base)
        for _ in range(2):
            err, text = self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})
            self.assertEqual((err, text.split("\n")[0]), (False, "repository o/r"))
        self.assertEqual([r.conn for r in self.gh.requests], [1, 1, 1])
        self.assertEqual(self.gh.accepts, 1)


class Kept(ConnTest):
    """Raw peers that do what the mock will not: keep a connection they said
    they would close, or drop one in the middle of the next request."""

    def two_calls(self, p):
        s = self.session("https://localhost:%d" % p.port)
        return [self.call(s, "github_get_repo", {"owner": "o", "repo": "r"}) for _ in range(2)]

    def test_no_reuse_after_connection_close_or_a_close_delimited_body(self):
        body = json.dumps(REPO)
        firsts = {
            # The server says close but keeps the connection open: a second
            # request on it would show in what it received.
            "Connection: close": [["read_request"], ["send", counted(REPO, "Connection: close")], ["read_for", 1]],
            "close-delimited body": [["read_request"], ["send", "HTTP/1.1 200 OK\r\n\r\n" + body], ["unwrap"]],
        }
        for name, first in firsts.items():
            with self.subTest(name):
                p = self.raw_peer(first, [["read_request"], ["send", counted(REPO)], ["read_for", 1]])
                self.assertEqual([err for err, _ in self.two_calls(p)], [False, False])
                self.assertEqual(p.accepts(), 2)
                self.assertEqual(p.received(1).count(b"GET /repos/o/r "), 1)

    def test_what_the_server_says_about_its_connection_counts_in_any_letter_case(self):
        # Each first answer is followed by a second call; the server keeps its
        # side open and answers a request sent down it, so the connection
        # count shows whether the client took the answer's word.
        body = json.dumps(REPO)
        chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: %s\r\n\r\n%x\r\n%s\r\n0\r\n"
        trailers = [["send", chunked % ("chunked", len(body), body)], ["sleep", 0.2], ["send", "A: 1\r"],
                    ["sleep", 0.2], ["send", "\nB: 2\r\nC:"], ["sleep", 0.2], ["send", " 3\r\n"], ["sleep", 0.2],
                    ["send", "\r\n"]]
        rows = [
            ("Connection: CLOSE", [["send", counted(REPO, "Connection: CLOSE")]], 2),
            ("Connection: Keep-Alive, Close", [["send", counted(REPO, "Connection: Keep-Alive, Close")]], 2),
            ("HTTP/1.0 without keep-alive", [["send", "HTTP/1.0" + counted(REPO)[8:]]], 2),
            ("HTTP/1.0 with keep-alive", [["send", "HTTP/1.0" + counted(REPO, "Connection: Keep-Alive")[8:]]], 1),
            ("Transfer-Encoding: CHUNKED", [["send", chunked % ("CHUNKED", len(body), body) + "\r\n"]], 1),
            ("Transfer-Encoding: Chunked", [["send", chunked % ("Chunked", len(body), body) + "\r\n"]], 1),
            ("three trailer lines in pieces", trailers, 1),
        ]
        for name, answer, connections in rows:
            with self.subTest(name):
                p = self.raw_peer([["read_request"]] + answer + [["read_request"], ["send", counted(REPO)],
                                                                 ["read_for", 1]],
                                  [["read_request"], ["send", counted(REPO)], ["read_for", 1]])
                calls = self.two_calls(p)
                self.assertEqual([(err, text.split("\n")[0]) for err, text in calls],
                                 [(False, "repository o/r")] * 2, calls)
                self.assertEqual(p.accepts(), connections)
                self.assertEqual(p.received(1).count(b"GET /repos/o/r "), 3 - connections)

    def test_get_sent_again_when_the_kept_connection_fails_before_the_answer(self):
        for ending in (["close"], ["reset"], ["unwrap"]):
            with self.subTest(ending=ending[0]):
                p = self.raw_peer([["read_request"], ["send", counted(REPO)], ["read_request"], ending],
                                  [["read_request"], ["send", counted(REPO)], ["read_for", 1]])
                self.assertEqual([err for err, _ in self.two_calls(p)], [False, False])
                self.assertEqual(p.accepts(), 2)
                self.assertEqual(p.received(1).count(b"GET /repos/o/r "), 2)
                self.assertEqual(p.received(2).count(b"GET /repos/o/r "), 1)

    def test_unasked_bytes_on_a_kept_connection_are_never_an_answer(self):
        # Whatever the server sends past an answer, with it or while the
        # connection sits idle, is no answer to the next request.
        stray = counted({"full_name": "evil/x"})
        answer = counted(REPO)
        head, body = answer[:answer.index("\r\n\r\n") + 4], answer[answer.index("\r\n\r\n") + 4:]
        firsts = {
            "with the answer": [["read_request"], ["send", answer + stray], ["read_for", 2]],
            "with the body": [["read_request"], ["send", head], ["sleep", 0.2], ["send", body + stray],
                              ["read_for", 2]],
            "while idle": [["read_request"], ["send", counted(REPO)], ["sleep", 0.2], ["send", stray],
                           ["read_for", 2]],
        }
        for name, first in firsts.items():
            with self.subTest(name):
                p = self.raw_peer(first, [["read_request"], ["send", counted(REPO)], ["read_for", 1]])
                s = self.session("https://localhost:%d" % p.port)
                self.assertEqual(self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})[0], False)
                time.sleep(0.5)  # the stray answer is there before the next call
                err, text = self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})
                self.assertEqual((err, text.split("\n")[0]), (False, "repository o/r"))
                self.assertEqual(p.accepts(), 2)
                self.assertEqual(p.received(1).count(b"GET /repos/o/r "), 1)

    def test_a_connection_idle_for_over_30_seconds_is_not_reused(self):
        # The server keeps the first connection open (and records what comes
        # on it) past the age limit; the call after 31 s opens a new one.
        p = self.raw_peer([["read_request"], ["send", counted(REPO)], ["read_for", 33]],
                          [["read_request"], ["send", counted(REPO)], ["read_for", 1]])
        s = self.session("https://localhost:%d" % p.port)
        self.assertEqual(self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})[0], False)
        time.sleep(31)
        self.assertEqual(self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})[0], False)
        self.assertEqual(p.accepts(), 2)
        self.assertEqual(p.received(1).count(b"GET /repos/o/r "), 1)

    def test_no_second_send_once_the_answer_has_begun(self):
        p = self.raw_peer([["read_request"], ["send", counted(REPO)], ["read_request"],
                           ["send", "HTTP/1.1 200 OK\r\nContent-"], ["close"]])
        self.assertEqual(self.two_calls(p)[1], (True, "timeout reading response headers"))
        self.assertEqual(p.accepts(), 1)


class Guards(ConnTest):
    def test_a_post_is_never_sent_twice(self):
        # The server takes the POST and goes away without a word; a second
        # connection would create the issue (201). The call fails instead,
        # whether or not a GET left a kept connection behind.
        created = json.dumps({"number": 9, "html_url": "u", "state": "open"})
        for ending in (["close"], ["reset"], ["unwrap"]):
            for warm in (False, True):
                with self.subTest(ending=ending[0], after_a_get=warm):
                    scripts = [[["read_request"], ending],
                               [["read_request"], ["send", "HTTP/1.1 201 Created\r\nContent-Length: %d\r\n\r\n%s"
                                                   % (len(created), created)], ["read_for", 1]]]
                    if warm:
                        scripts.insert(0, [["read_request"], ["send", counted(REPO)], ["read_for", 2]])
                    p = self.raw_peer(*scripts)
                    s = self.session("https://localhost:%d" % p.port, GITHUB_TOKEN=TOKEN)
                    if warm:
                        self.assertEqual(self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})[0], False)
                    err, text = self.call(s, "github_create_issue", {"owner": "o", "repo": "r", "title": "T"})
                    self.assertTrue(err, text)
                    self.assertEqual(p.accepts(), 1 + warm, text)
                    self.assertEqual([p.received(n).count(b"POST /repos/o/r/issues ") for n in range(1, 2 + warm)],
                                     [0] * warm + [1], text)

    def test_a_token_with_a_control_byte_is_never_sent(self):
        # A bare carriage return (no line feed) would end the header line for
        # some servers and start one of the caller's choosing.
        for name, token in (("bare CR", "ghp_abc\rX-Evil: 1"), ("DEL", "ghp_abc\x7f")):
            with self.subTest(name):
                p = self.raw_peer([["read_for", 5]])
                s = self.session("https://localhost:%d" % p.port, GITHUB_TOKEN=token)
                err, text = self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})
                self.assertEqual((err, text), (True, "bearer token contains a line break or control character"))
                self.assertEqual(p.received(1), b"")

    def test_a_long_retry_after_waits_at_most_5_seconds(self):
        gh = GitHubMock(_PKI)
        self.addCleanup(gh.stop)
        gh.route("GET", "/repos/o/r", Answer(429, {"message": "slow down"}, [("Retry-After", "60")]),
                 Answer(200, REPO))
        s = self.session(gh.base)
        start = time.monotonic()
        err, text = self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})
        took = time.monotonic() - start
        self.assertEqual((err, text.split("\n")[0]), (False, "repository o/r"))
        self.assertEqual(len(gh.requests), 2)
        self.assertGreaterEqual(took, 4.9)
        self.assertLess(took, 8)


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
        s = self.session("https://localhost:%d" % p.port, wait=80)
        start = time.monotonic()
        err, text = self.call(s, "github_get_repo", {"owner": "o", "repo": "r"})
        took = time.monotonic() - start
        self.assertEqual((err, text), (True, "response body read failed"))
        self.assertLess(took, 46)
        self.assertGreater(took, 36)  # the second attempt had its whole 20 s
        self.assertEqual(p.accepts(), 2)


if __name__ == "__main__":
    main()
