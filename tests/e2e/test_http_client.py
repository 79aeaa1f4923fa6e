"""The HTTP client against raw local peers: request bytes on the wire,
counted, chunked and close-delimited bodies, malformed answers, deadlines,
refused request pieces, resets and the candidate-by-candidate connect."""
import os
import re
import shutil
import socket
import tempfile
import time
import unittest

import harness  # noqa: F401  (puts tests/peers on the import path)
from http_get_tool import http_get
from blackhole import Blackhole
from raw_http import RawHttpPeer

# The address family number as the program under test prints it: Winsock
# numbers IPv6 23, Linux 10 (IPv4 is 2 on both).
AF_INET6_OF_PROGRAM = 23 if harness.WINE else socket.AF_INET6

OK_HEAD = "HTTP/1.1 200 OK\r\n"
FIXED = "\r\nUser-Agent: vt-connector-sdk/1.0\r\nAccept: */*\r\nConnection: close\r\n"


class PeerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-http-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.env = harness.clean_env(os.path.join(self.tmp, "connector"))
        self.n = 0

    def peer(self, *connections, address="127.0.0.1"):
        self.n += 1
        p = RawHttpPeer(list(connections), os.path.join(self.tmp, "peer%d" % self.n), address)
        self.addCleanup(p.stop)
        return p

    def get(self, peer, path="/", *args, host="127.0.0.1", env=None):
        return http_get("http://%s:%d%s" % (host, peer.port, path), *args, env=env or self.env)

    def answer(self, text, *more):
        """A peer that reads one request and sends `text` (then more steps)."""
        return self.peer([["read_request"], ["send", text], *more])


class RequestHead(PeerTest):
    def test_get_sends_exactly_the_fixed_head(self):
        p = self.answer(OK_HEAD + "Content-Length: 2\r\n\r\nok")
        r = self.get(p, "/repos/a?x=1&y=%20")
        self.assertEqual((r.rc, r.status, r.body), (0, 200, b"ok"))
        self.assertEqual(p.received(), ("GET /repos/a?x=1&y=%%20 HTTP/1.1\r\nHost: 127.0.0.1:%d" % p.port
                                        + FIXED + "\r\n").encode())

    def test_post_with_body_token_and_extra_headers(self):
        p = self.answer(OK_HEAD + "Content-Length: 0\r\n\r\n")
        r = self.get(p, "/issues", "-X", "POST", "--bearer", "ghp_abc", "-H", "X-GitHub-Api-Version: 2022-11-28",
                     "-d", '{"title":"t"}')
        self.assertEqual((r.rc, r.status, r.body), (0, 200, b""))
        self.assertEqual(p.received(), ("POST /issues HTTP/1.1\r\nHost: 127.0.0.1:%d" % p.port + FIXED
                                        + "Authorization: Bearer ghp_abc\r\nX-GitHub-Api-Version: 2022-11-28\r\n"
                                        + 'Content-Length: 13\r\n\r\n{"title":"t"}').encode())

    def test_post_without_body_has_no_content_length(self):
        p = self.answer(OK_HEAD + "Content-Length: 0\r\n\r\n")
        r = self.get(p, "/x", "-X", "POST", "--bearer", "")
        self.assertEqual(r.rc, 0)
        self.assertEqual(p.received(), ("POST /x HTTP/1.1\r\nHost: 127.0.0.1:%d" % p.port + FIXED + "\r\n").encode())

    def test_head_of_8191_characters_is_sent_and_one_more_is_refused(self):
        p = self.answer(OK_HEAD + "Content-Length: 0\r\n\r\n")
        fixed = len("GET  HTTP/1.1\r\nHost: 127.0.0.1:%d" % p.port + FIXED + "\r\n")
        target = "/" + "a" * (8191 - fixed - 1)
        r = self.get(p, "/", "--target", target)
        self.assertEqual((r.rc, r.status), (0, 200))
        self.assertEqual(len(p.received()), 8191)

        q = self.answer(OK_HEAD + "Content-Length: 0\r\n\r\n")
        r = self.get(q, "/", "--target", target + "a")
        self.assertEqual((r.rc, r.error), (3, "request: request too large"))
        self.assertEqual(q.received(), b"")

    def test_pieces_that_would_smuggle_a_line_are_refused_before_sending(self):
        cases = [
            (["--target", "/a b"], "request target contains a space or control character"),
            (["--target", "/a\\r\\nX-Evil: 1"], "request target contains a space or control character"),
            (["--target", "/a\\x7f"], "request target contains a space or control character"),
            (["--target", "/a\\tb"], "request target contains a space or control character"),
            (["--bearer", "ghp_abc\\n"], "bearer token contains a line break or control character"),
            (["--bearer", "ghp_abc\\r\\nX-Evil: 1"], "bearer token contains a line break or control character"),
            (["--raw-headers", "X-A: 1\\r\\n\\r\\nGET /evil HTTP/1.1\\r\\n"],
             'extra headers must be complete "Name: value" lines, each ending in CRLF'),
            (["--raw-headers", "X-A: 1\\n"], 'extra headers must be complete "Name: value" lines, each ending in CRLF'),
            (["--raw-headers", "X-A: 1"], 'extra headers must be complete "Name: value" lines, each ending in CRLF'),
            (["-H", "X-A: 1\\rX-B: 2"], 'extra headers must be complete "Name: value" lines, each ending in CRLF'),
            (["-H", " folded"], 'extra headers must be complete "Name: value" lines, each ending in CRLF'),
            (["-X", "GET /x HTTP/1.1\\r\\nX:"], "bad request method"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                p = self.answer(OK_HEAD + "Content-Length: 0\r\n\r\n")
                r = self.get(p, "/", *args)
                self.assertEqual((r.rc, r.error), (3, "request: " + message))
                self.assertEqual(p.received(), b"")

    def test_host_line_names_the_port_unless_it_is_the_default(self):
        p = self.answer(OK_HEAD + "Content-Length: 0\r\n\r\n")
        r = http_get("http://localhost:%d/" % p.port, env=self.env)
        self.assertEqual((r.rc, r.error, r.stderr), (0, None, ""))
        self.assertIn(b"\r\nHost: localhost:%d\r\n" % p.port, p.received())


class ResponseHead(PeerTest):
    def test_malformed_status_lines(self):
        for line in ["HTTP/2 200 OK", "HTTP/1.1200 OK", "http/1.1 200 OK", "ICY 200 OK", "HTTP/1.1\t200",
                     " HTTP/1.1 200 OK"]:
            with self.subTest(line=line):
                p = self.answer(line + "\r\nContent-Length: 0\r\n\r\n")
                r = self.get(p)
                self.assertEqual((r.rc, r.error), (3, "request: bad status line"))

    def test_status_numbers(self):
        for line, status in [("HTTP/1.0 404 Not Found", 404), ("HTTP/1.1   201", 201), ("HTTP/1.1 abc", 0)]:
            with self.subTest(line=line):
                p = self.answer(line + "\r\nContent-Length: 0\r\n\r\n")
                self.assertEqual(self.get(p).status, status)

    def test_interim_answers_are_skipped(self):
        p = self.peer([["read_request"], ["send", "HTTP/1.1 100 Continue\r\n\r\n"], ["sleep", 0.1],
                       ["send", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 201 Created\r\n"
                                "X-Id: 4\r\nContent-Length: 2\r\n\r\nok"]])
        r = self.get(p, "/", "--lookup", "Link")
        self.assertEqual((r.rc, r.status, r.headers, r.lookups, r.body),
                         (0, 201, ["X-Id: 4", "Content-Length: 2"], {"Link": None}, b"ok"))
        # An interim answer alone is no answer.
        q = self.answer("HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\n", ["close"])
        self.assertEqual(self.get(q).error, "request: timeout reading response headers")

    def test_close_before_the_head_ends(self):
        for text in ["", "HTTP/1.1 200 OK\r\nContent-", "HTTP/1.1 200 OK\r\n\r"]:
            with self.subTest(text=text):
                p = self.answer(text, ["close"])
                r = self.get(p)
                self.assertEqual((r.rc, r.error), (3, "request: timeout reading response headers"))

    def test_silence_past_the_deadline(self):
        p = self.answer("HTTP/1.1 200 OK\r\n", ["sleep", 20])
        start = time.monotonic()
        r = self.get(p, "/", "--timeout", "300")
        self.assertEqual((r.rc, r.error), (3, "request: timeout reading response headers"))
        self.assertLess(time.monotonic() - start, 10)

    def test_headers_are_collected_and_readable_after_close(self):
        p = self.answer(OK_HEAD + "Retry-After:\t 7 \r\nx-lower: a\r\nNoColonLine\r\nEmpty:\r\n"
                        "Content-Length: 3\r\nConnection: Close\r\n\r\nabc")
        r = self.get(p, "/", "--lookup", "Retry-After", "--lookup", "retry-after", "--lookup", "Empty",
                     "--lookup", "X-Lower", "--lookup", "Content-Length")
        self.assertEqual(r.headers, ["Retry-After: 7 ", "x-lower: a", "Empty: ", "Content-Length: 3",
                                     "Connection: Close"])
        self.assertEqual(r.lookups, {"Retry-After": "7 ", "retry-after": None, "Empty": "", "X-Lower": None,
                                     "Content-Length": "3"})

    def test_header_block_keeps_the_headers_that_fit(self):
        big = "X-Big: " + "b" * 8100 + "\r\n"
        p = self.answer(OK_HEAD + "X-A: 1\r\n" + big + big + "X-Z: 2\r\nContent-Length: 0\r\n\r\n")
        r = self.get(p, "/", "--lookup", "X-Z")
        self.assertEqual(r.rc, 0)
        self.assertEqual(len([h for h in r.headers if h.startswith("X-Big")]), 1)
        self.assertEqual(r.lookups["X-Z"], "2")

    def test_overlong_header_line_is_cut_not_fatal(self):
        p = self.answer(OK_HEAD + "X-Long: " + "l" * 20000 + "\r\nContent-Length: 2\r\n\r\nok")
        r = self.get(p)
        self.assertEqual((r.rc, r.body), (0, b"ok"))


class Bodies(PeerTest):
    def test_counted_body_stops_at_its_length(self):
        p = self.answer(OK_HEAD + "Content-Length: 5\r\n\r\nhelloTRAILING", ["sleep", 5])
        self.assertEqual(self.get(p).body, b"hello")

    def test_counted_body_that_ends_early_is_truncated(self):
        p = self.answer(OK_HEAD + "Content-Length: 10\r\n\r\nabcd", ["close"])
        r = self.get(p)
        self.assertEqual((r.rc, r.status, r.error, r.body), (4, 200, "body: truncated body", None))

    def test_chunked_wins_over_content_length(self):
        for framing in ["Content-Length: 3\r\nTransfer-Encoding: chunked\r\n",
                        "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n"]:
            with self.subTest(framing=framing):
                p = self.answer(OK_HEAD + framing + "\r\n5\r\nhello\r\n0\r\n\r\n", ["sleep", 5])
                self.assertEqual(self.get(p).body, b"hello")

    def test_close_delimited_body_and_capital_chunked(self):
        # Codings ignore letter case: only a body without framing runs to the
        # close as it is.
        for head, body in [("", b"5\r\nhello\r\n0\r\n\r\n"), ("Transfer-Encoding: CHUNKED\r\n", b"hello"),
                           ("Transfer-Encoding: Chunked\r\n", b"hello")]:
            with self.subTest(head=head):
                p = self.answer(OK_HEAD + head + "\r\n5\r\nhello\r\n0\r\n\r\n", ["close"])
                self.assertEqual(self.get(p).body, body)

    def test_204_has_no_body_even_if_the_server_lingers(self):
        p = self.answer("HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", ["sleep", 20])
        r = self.get(p, "/", "--timeout", "5000")
        self.assertEqual((r.rc, r.status, r.body), (0, 204, b""))

    def test_chunked_body_split_across_reads(self):
        p = self.peer([["read_request"], ["send", OK_HEAD + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhel"],
                       ["sleep", 0.1], ["send", "lo\r"], ["sleep", 0.1], ["send", "\n0x3;ext=1\r\nab"],
                       ["sleep", 0.1], ["send", "c\r\n 2\r\n\x00\xff\r\n0\r\nTrailer: x\r\n\r\n"], ["sleep", 5]])
        r = self.get(p)
        self.assertEqual((r.rc, r.body), (0, b"helloabc\x00\xff"))

    def test_chunked_failures(self):
        cases = [
            ("oversized chunk", "400001\r\n", "read failed"),
            ("size line of 32 characters", "0" * 31 + "5\r\nhello\r\n0\r\n\r\n", "read failed"),
            ("end of stream inside a chunk", "a\r\nabc", "truncated body"),
            ("end of stream before the last chunk", "3\r\nabc\r\n", "truncated body"),
            ("size that is not hexadecimal", "3\r\nabc\r\nzz\r\n0\r\n\r\n", "bad chunk size"),
        ]
        for name, body, msg in cases:
            with self.subTest(name):
                p = self.answer(OK_HEAD + "Transfer-Encoding: chunked\r\n\r\n" + body, ["close"])
                r = self.get(p)
                self.assertEqual((r.rc, r.status, r.error), (4, 200, "body: " + msg))

    def test_chunk_size_line_of_31_characters_is_accepted(self):
        p = self.answer(OK_HEAD + "Transfer-Encoding: chunked\r\n\r\n" + "0" * 30 + "5\r\nhello\r\n0\r\n\r\n",
                        ["sleep", 5])
        self.assertEqual(self.get(p).body, b"hello")

    def test_silent_body_fails_after_the_deadline_and_keeps_the_head(self):
        p = self.answer(OK_HEAD + "Content-Length: 10\r\nX-Id: 9\r\n\r\nabc", ["sleep", 20])
        r = self.get(p, "/", "--timeout", "300", "--lookup", "X-Id")
        self.assertEqual((r.rc, r.status, r.lookups["X-Id"]), (4, 200, "9"))

    def test_body_limit(self):
        kib = "k" * 1024
        p = self.peer([["read_request"], ["send", OK_HEAD + "Content-Length: 4194304\r\n\r\n"],
                       ["send_many", kib, 4096]])
        r = self.get(p)
        self.assertEqual((r.rc, len(r.body or b"")), (0, 4194304))

        q = self.peer([["read_request"], ["send", OK_HEAD + "Content-Length: 4194305\r\n\r\n"],
                       ["send_many", kib, 4096], ["send", "k"]])
        self.assertEqual(self.get(q).rc, 4)

        # Chunk framing counts towards the limit: 4 MiB of data in chunks fails.
        chunk = "10000\r\n" + "c" * 65536 + "\r\n"
        s = self.peer([["read_request"], ["send", OK_HEAD + "Transfer-Encoding: chunked\r\n\r\n"],
                       ["send_many", chunk, 64], ["send", "0\r\n\r\n"]])
        self.assertEqual(self.get(s).rc, 4)

    def test_lines(self):
        body = "first line\r\nsecond\nthis line is twenty!\n1234567\n123456\r\n\nlast"
        for framing in ["Content-Length: %d\r\n\r\n%s" % (len(body), body),
                        "Transfer-Encoding: chunked\r\n\r\n%x\r\n%s\r\n0\r\n\r\n" % (len(body), body)]:
            with self.subTest(framing=framing[:20]):
                p = self.answer(OK_HEAD + framing, ["sleep", 5])
                r = self.get(p, "/", "--lines", "8")
                self.assertEqual(r.lines, ["first l", "second", "this li", "1234567", "123456", "", "last"])
                self.assertEqual(r.lines_end, 0)


class Connections(PeerTest):
    def test_reset_during_a_send_is_an_error_not_a_signal(self):
        # A reset while the client waits to write, and a peer that half-closes
        # and then goes away (the case that raises SIGPIPE by default).
        for steps in ([["sleep", 0.3], ["reset"]], [["shutdown_write"], ["sleep", 0.3], ["close"]]):
            with self.subTest(steps=steps):
                p = self.peer(steps)
                r = self.get(p, "/", "-X", "PUT", "--body-size", "16000000", "--timeout", "10000")
                self.assertEqual((r.rc, r.error), (3, "request: send timeout"))

    def test_unreachable_port(self):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        r = http_get("http://127.0.0.1:%d/" % port, env=self.env)
        self.assertEqual((r.rc, r.error), (2, "open: connect to 127.0.0.1:%d failed" % port))
        self.assertEqual(r.stderr, "")

    def test_next_candidate_after_a_refusing_first_address(self):
        # localhost resolves to 127.0.0.1 alone on this machine, so the
        # resolver's list is given directly: ::1 first (nobody listens there),
        # then 127.0.0.1 where the peer is.
        p = self.answer(OK_HEAD + "Content-Length: 2\r\n\r\nok")
        env = dict(self.env, VT_VERBOSE="")
        r = http_get("http://localhost:%d/" % p.port, "--via", "::1,127.0.0.1", env=env)
        self.assertEqual((r.rc, r.body), (0, b"ok"))
        self.assertRegex(r.stderr, r"^vt_http_tls: connect localhost:%d family %d "
                                   r"(refused \(so_error \d+\)|failed up front \(wsa \d+\)), 1 candidate\(s\) left\n$"
                         % (p.port, AF_INET6_OF_PROGRAM))

    def test_every_candidate_gets_its_own_budget_after_the_deadline(self):
        b = Blackhole()
        self.addCleanup(b.stop)
        env = dict(self.env, VT_VERBOSE="1")
        r = http_get("http://localhost:%d/" % b.port, "--via", "127.0.0.1,127.0.0.1", "--timeout", "100", env=env)
        self.assertEqual((r.rc, r.error), (2, "open: connect to localhost:%d failed" % b.port))
        self.assertEqual(r.stderr.splitlines(), [
            "vt_http_tls: connect localhost:%d family %d timed out after 1500 ms (%d candidate(s) tried)"
            % (b.port, socket.AF_INET, n) for n in (1, 2)])

    def test_a_silent_first_address_costs_at_most_its_own_cap(self):
        # The name's first address (127.0.0.2) swallows the connect, the
        # second (127.0.0.1, same port) answers: the first is given up after
        # its 3 s share, not the whole 10 s connect deadline.
        p = self.answer(OK_HEAD + "Content-Length: 2\r\n\r\nok")
        b = Blackhole("127.0.0.2", p.port)
        self.addCleanup(b.stop)
        env = dict(self.env, VT_VERBOSE="1")
        start = time.monotonic()
        r = http_get("http://localhost:%d/" % p.port, "--via", "127.0.0.2,127.0.0.1", env=env)
        took = time.monotonic() - start
        self.assertEqual((r.rc, r.body), (0, b"ok"))
        self.assertEqual(r.stderr.splitlines(), [
            "vt_http_tls: connect localhost:%d family %d timed out after 3000 ms (1 candidate(s) tried)"
            % (p.port, socket.AF_INET)])
        self.assertGreaterEqual(took, 2.9)
        self.assertLess(took, 6)

    def test_url_refusals_reach_no_peer(self):
        for url, message in [("https://:8080/", "url has no host"), ("ftp://x/", "url must start with http(s):// or ws(s)://"),
                             ("http://a_b/", "host contains forbidden characters")]:
            with self.subTest(url=url):
                r = http_get(url, env=self.env)
                self.assertEqual((r.rc, r.error), (1, "url: " + message))


if __name__ == "__main__":
    unittest.main(verbosity=2)
