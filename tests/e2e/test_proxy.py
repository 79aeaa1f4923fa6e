"""Reaching GitHub and the toolkit's peers through an HTTP proxy: a real
tinyproxy on loopback (its configuration written per test, stopped by its
process id), CONNECT tunnels for TLS and plain targets, no_proxy
exceptions, Basic proxy credentials, the refusal of HTTP_PROXY under CGI,
proxies that fail in every way, and TLS checked against the origin inside
the tunnel."""
import json
import os
import subprocess
import time

from harness import WINE, ExeTest, closed_port, command, main, tls_failure, tool
from github_mock import Answer, GitHubMock
from http_get_tool import http_get
from node_peer import NodePeer
from raw_http import RawHttpPeer
from test_pki import ModulePki, pin_of
from tinyproxy_peer import TinyProxy
from tls_peer import TlsPeer
from ws_peer import WsPeer

TOKEN = "ghp_ProxyTestToken0123456789"
AUTH_407 = "proxy refused CONNECT: HTTP 407 (proxy authentication required)"
AUTH_401 = "proxy refused CONNECT: HTTP 401 (proxy authentication required)"
MSG_TOOL = tool("vt_msg_tool")
WS_TOOL = tool("vt_ws_echo")

_PKI = ModulePki()
setUpModule, tearDownModule = _PKI.make, _PKI.remove


def tool_request(i, name, arguments):
    return json.dumps({"jsonrpc": "2.0", "id": i, "method": "tools/call",
                       "params": {"name": name, "arguments": arguments}})


FIVE_CALLS = [
    ("github_get_repo", {"owner": "o", "repo": "r"}),
    ("github_list_issues", {"owner": "o", "repo": "r", "state": "all"}),
    ("github_create_issue", {"owner": "o", "repo": "r", "title": "Through the proxy", "body": "ü ✓"}),
    ("github_get_pull_request", {"owner": "o", "repo": "r", "number": 7}),
    ("github_search_code", {"query": "tunnel language:c"}),
]


class ProxyCase(ExeTest):
    def setUp(self):
        super().setUp()
        self.gh = GitHubMock(_PKI)
        self.addCleanup(self.gh.stop)
        # The server name each TLS client asked the mock for.
        self.sni = []
        self.gh._server.ssl_context.sni_callback = lambda sock, name, ctx: self.sni.append(name)
        self.gh.route("GET", "/repos/o/r", Answer(200, {"full_name": "o/r", "stargazers_count": 3}))
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, [{"number": 1, "title": "t", "state": "open",
                                                                "html_url": "u"}]))
        self.gh.route("POST", "/repos/o/r/issues", Answer(201, {"number": 2, "html_url": "u2", "state": "open"}))
        self.gh.route("GET", "/repos/o/r/pulls/7", Answer(200, {"title": "p", "state": "open"}))
        self.gh.route("GET", "/search/code", Answer(200, {"total_count": 0, "items": []}))

    def start_proxy(self, ports=None, auth=None, name="proxy"):
        p = TinyProxy(os.path.join(self.tmp, name), [self.gh.port] if ports is None else ports, auth)
        self.addCleanup(p.stop)
        return p

    def tool_env(self, **extra):
        env = dict(VT_CA_BUNDLE=self.gh.ca, GITHUB_API_BASE=self.gh.base, GITHUB_TOKEN=TOKEN)
        env.update(extra)
        return self.env(**env)

    def tools(self, calls, **env):
        """Runs the calls in one MCP session; returns [(isError, text)]."""
        lines = self.mcp([tool_request(i + 1, n, a) for i, (n, a) in enumerate(calls)], env=self.tool_env(**env))
        self.assertEqual(len(lines), len(calls))
        out = []
        for line in lines:
            res = json.loads(line)["result"]
            out.append((res["isError"], res["content"][0]["text"]))
        return out

    def tool(self, **env):
        """One github_get_repo call: (isError, text)."""
        return self.tools(FIVE_CALLS[:1], **env)[0]

    def seen(self):
        return [(r.method, r.target, r.header_lines, r.body) for r in self.gh.requests]

    def connect_line(self, port=None):
        return "CONNECT localhost:%d HTTP/1.1" % (port or self.gh.port)


class ThroughTheProxy(ProxyCase):
    def test_five_tools_send_the_same_requests_as_on_a_direct_connection(self):
        direct = self.tools(FIVE_CALLS)
        direct_seen, direct_sni = self.seen(), list(self.sni)
        self.gh.requests.clear()
        self.sni.clear()
        proxy = self.start_proxy()
        proxied = self.tools(FIVE_CALLS, https_proxy=proxy.url())
        self.assertEqual([e for e, _ in proxied], [False] * 5, proxied)
        self.assertEqual(proxied, direct)
        self.assertEqual(self.seen(), direct_seen)
        self.assertEqual(len(direct_seen), 5)
        for _, _, headers, _ in direct_seen:
            self.assertIn(("Authorization", "Bearer " + TOKEN), headers)
        # One tunnel per connection the direct run opened, each carrying one
        # TLS session that asked for the origin's name, never the proxy's.
        self.assertGreaterEqual(len(direct_sni), 1)
        self.assertEqual(self.sni, direct_sni)
        self.assertEqual(set(self.sni), {"localhost"})
        self.assertEqual(proxy.requests(), [self.connect_line()] * len(direct_sni))
        self.assertNotIn(TOKEN, proxy.log())

    def test_which_variable_applies(self):
        proxy = self.start_proxy()
        dead = "http://127.0.0.1:%d" % closed_port()
        dead_msg = "proxy connect to 127.0.0.1:%s failed" % dead.rsplit(":", 1)[1]
        cases = [
            ("upper-case HTTPS_PROXY", dict(HTTPS_PROXY=proxy.url()), None, 1),
            ("lower case wins", dict(https_proxy=proxy.url(), HTTPS_PROXY=dead), None, 1),
            ("empty lower case counts as unset", dict(https_proxy="", HTTPS_PROXY=proxy.url()), None, 1),
            ("value without a scheme", dict(https_proxy="127.0.0.1:%d" % proxy.port), None, 1),
            ("lower case is not passed over", dict(https_proxy=dead, HTTPS_PROXY=proxy.url()), dead_msg, 0),
            ("plain variables are not for https", dict(http_proxy=dead, HTTP_PROXY=dead), None, 0),
        ]
        for name, env, error, through in cases:
            if WINE and len({k.lower() for k in env}) < len(env) and len(set(env.values())) > 1:
                continue  # Windows has one variable for both letter cases of a name
            with self.subTest(name):
                before = len(proxy.requests())
                err, text = self.tool(**env)
                self.assertEqual(err, error is not None, text)
                if error:
                    self.assertEqual(text, error)
                self.assertEqual(len(proxy.requests()) - before, through)

    def test_no_proxy_exceptions(self):
        proxy = self.start_proxy()
        port = self.gh.port
        cases = [
            ("localhost", 0), ("LOCALHOST", 0), (".localhost", 0), (" other.example , localhost ", 0),
            ("localhost:%d" % port, 0), ("localhost:%d" % (port + 1), 1), ("*", 0),
            ("127.0.0.1", 1), ("host", 1), ("other.example", 1), ("", 1),
        ]
        for listed, through in cases:
            for var in ("no_proxy", "NO_PROXY"):
                with self.subTest(listed, var=var):
                    before, asked = len(proxy.requests()), len(self.gh.requests)
                    err, text = self.tool(https_proxy=proxy.url(), **{var: listed})
                    self.assertFalse(err, text)
                    self.assertEqual(len(proxy.requests()) - before, through)
                    self.assertEqual(len(self.gh.requests) - asked, 1)
        self.assertEqual(proxy.connections(), len(proxy.requests()))

    def test_no_proxy_localhost_keeps_the_proxy_out_of_it_entirely(self):
        proxy = self.start_proxy()
        err, text = self.tool(https_proxy=proxy.url(), NO_PROXY="localhost")
        self.assertFalse(err, text)
        self.assertEqual(len(self.gh.requests), 1)
        self.assertEqual(proxy.connections(), 0)
        self.assertEqual(proxy.requests(), [])

    def test_verbose_names_the_proxy_once_per_connection_and_never_the_credentials(self):
        proxy = self.start_proxy(auth=("alice", "p.ss"))
        rc, out, err = self.run_mcp((tool_request(1, *FIVE_CALLS[0]) + "\n").encode(),
                                    env=self.tool_env(https_proxy=proxy.url("alice:p%2Ess"), VT_VERBOSE="1"))
        self.assertFalse(json.loads(out)["result"]["isError"], out)
        err = err.decode()
        self.assertEqual([l for l in err.splitlines() if "proxy" in l],
                         ["vt_http_tls: proxy 127.0.0.1:%d for localhost:%d" % (proxy.port, self.gh.port)])
        for secret in ("alice", "p.ss", "p%2Ess", "YWxpY2U6cC5zcw=="):
            self.assertNotIn(secret, err + out.decode())

    def test_proxy_at_an_ipv6_address(self):
        proxy = TinyProxy(os.path.join(self.tmp, "proxy6"), [self.gh.port], listen="::1")
        self.addCleanup(proxy.stop)
        self.assertEqual(proxy.url(), "http://[::1]:%d" % proxy.port)
        rc, out, err = self.run_mcp((tool_request(1, *FIVE_CALLS[0]) + "\n").encode(),
                                    env=self.tool_env(https_proxy=proxy.url(), VT_VERBOSE="1"))
        self.assertFalse(json.loads(out)["result"]["isError"], out)
        self.assertIn("vt_http_tls: proxy [::1]:%d for localhost:%d\n" % (proxy.port, self.gh.port), err.decode())
        self.assertEqual(proxy.requests(), [self.connect_line()])
        port = closed_port()
        self.assertEqual(self.tool(https_proxy="http://[::1]:%d" % port),
                         (True, "proxy connect to [::1]:%d failed" % port))

    def test_refused_proxy_values_reach_nothing(self):
        proxy = self.start_proxy()
        cases = [
            ("https://127.0.0.1:%d" % proxy.port, "proxy scheme not supported: https"),
            ("socks5://127.0.0.1:%d" % proxy.port, "proxy scheme not supported: socks5"),
            ("http://127.0.0.1:port", "bad proxy url"),
            ("http://alice:se%%zzcret@127.0.0.1:%d" % proxy.port, "bad proxy url"),
            ("http://127.0.0.1:%d/some/path" % proxy.port, "bad proxy url"),
        ]
        for value, message in cases:
            with self.subTest(value):
                self.assertEqual(self.tool(https_proxy=value), (True, message))
        self.assertEqual(self.gh.requests, [])
        self.assertEqual(proxy.connections(), 0)


class ProxyAuthentication(ProxyCase):
    def test_basic_credentials(self):
        proxy = self.start_proxy(auth=("alice", "p.ss"))
        cases = [
            ("no credentials", "", AUTH_407),
            ("percent-encoded credentials", "al%69ce:p%2Ess", None),
            ("plain credentials", "alice:p.ss", None),
            # tinyproxy answers credentials it does not know with 401.
            ("wrong password", "alice:wrong", AUTH_401),
            ("user only", "alice", AUTH_401),
        ]
        for name, userinfo, error in cases:
            with self.subTest(name):
                asked = len(self.gh.requests)
                env = self.tool_env(https_proxy=proxy.url(userinfo), VT_VERBOSE="1")
                rc, out, err = self.run_mcp((tool_request(1, *FIVE_CALLS[0]) + "\n").encode(), env=env)
                res = json.loads(out)["result"]
                text = res["content"][0]["text"]
                self.assertEqual(res["isError"], error is not None, text)
                if error:
                    self.assertEqual(text, error)
                self.assertEqual(len(self.gh.requests) - asked, 0 if error else 1)
                shown = out.decode() + err.decode()
                for secret in ("p.ss", "p%2Ess", "wrong", "al%69ce", "alice", "YWxpY2U6"):
                    self.assertNotIn(secret, shown)
        self.assertEqual(proxy.requests(), [self.connect_line()] * len(cases))


class UnderCgi(ProxyCase):
    def cgi(self, action, **extra):
        env = self.env(GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="GET", QUERY_STRING="action=" + action,
                       GITHUB_TOKEN=TOKEN, **extra)
        rc, out, err = self.run_exe([], b"", env)
        self.assertEqual(rc, 0, err)
        head, _, body = out.partition(b"\r\n\r\n")
        self.assertIn(b"Content-Type: application/json", head)
        return json.loads(body)

    def test_settings_test_and_status_go_through_the_proxy(self):
        self.gh.route("GET", "/user", Answer(200, {"login": "mona", "type": "User"}))
        proxy = self.start_proxy()
        env = dict(VT_CA_BUNDLE=self.gh.ca, GITHUB_API_BASE=self.gh.base, https_proxy=proxy.url())
        answer = self.cgi("test", **env)
        self.assertEqual((answer["ok"], answer["user"]), (True, "mona"), answer)
        self.cgi("status", **env)
        self.assertEqual([r.target for r in self.gh.requests], ["/user", "/user"])
        self.assertEqual(proxy.requests(), [self.connect_line()] * 2)
        # A proxy that will not tunnel to the port is the test's answer.
        closed = self.start_proxy(ports=[self.gh.port + 1], name="other-ports")
        answer = self.cgi("test", **dict(env, https_proxy=closed.url()))
        self.assertEqual((answer["ok"], answer["error"]), (False, "proxy refused CONNECT: HTTP 403"), answer)
        self.assertEqual(len(self.gh.requests), 2)

    def test_http_proxy_from_a_request_header_is_never_used(self):
        plain = GitHubMock(tls=False)
        self.addCleanup(plain.stop)
        plain.route("GET", "/user", Answer(200, {"login": "mona", "type": "User"}))
        proxy = self.start_proxy(ports=[plain.port])

        def cgi(action, **extra):
            return self.cgi(action, GITHUB_API_BASE=plain.base, **extra)

        # What a visitor's "Proxy:" header becomes under CGI.
        for action in ("test", "status"):
            with self.subTest(action):
                answer = cgi(action, HTTP_PROXY=proxy.url())
                if action == "test":
                    self.assertEqual((answer["ok"], answer["user"]), (True, "mona"), answer)
                self.assertEqual(proxy.connections(), 0)
        self.assertEqual([r.target for r in plain.requests], ["/user", "/user"])
        self.assertEqual(plain.requests[0].headers("Authorization"), ["Bearer " + TOKEN])
        if WINE:
            return  # Windows has one variable for http_proxy and HTTP_PROXY
        # The operator's own lower-case http_proxy is honoured, through a tunnel.
        answer = cgi("test", HTTP_PROXY="http://127.0.0.1:%d" % closed_port(), http_proxy=proxy.url())
        self.assertEqual((answer["ok"], answer["user"]), (True, "mona"), answer)
        self.assertEqual(proxy.requests(), ["CONNECT localhost:%d HTTP/1.1" % plain.port])
        self.assertEqual(plain.requests[-1].target, "/user")


class BrokenProxies(ExeTest):
    """Proxies that fail, driven through the client with a short time-out."""

    def raw_proxy(self, steps):
        peer = RawHttpPeer([steps], os.path.join(self.tmp, "raw%d" % len(getattr(self, "_raw", []))))
        self._raw = getattr(self, "_raw", []) + [peer]
        self.addCleanup(peer.stop)
        return peer

    def get(self, proxy_port, url="https://localhost:4431/", timeout="1500", bearer=TOKEN):
        env = self.env(https_proxy="http://127.0.0.1:%d" % proxy_port, http_proxy="http://127.0.0.1:%d" % proxy_port)
        start = time.monotonic()
        r = http_get(url, "--timeout", timeout, "--bearer", bearer, env=env)
        return r, time.monotonic() - start

    def test_each_failure_has_its_message(self):
        cases = [
            ("garbage", [["read_request"], ["send", "garbage\r\n\r\n"], ["close"]], "bad status line from proxy"),
            ("hang-up", [["read_request"], ["close"]], "proxy closed the connection"),
            ("hang-up inside the head", [["read_request"], ["send", "HTTP/1.1 200 Connection established\r\n"],
                                         ["close"]], "proxy closed the connection"),
            ("reset", [["read_request"], ["reset"]], "proxy closed the connection"),
            ("refusal", [["read_request"], ["send", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"],
                         ["drain"]], "proxy refused CONNECT: HTTP 403"),
            ("authentication", [["read_request"],
                                ["send", "HTTP/1.0 407 Proxy Authentication Required\r\n"
                                         "Proxy-Authenticate: Basic realm=\"corp\"\r\n\r\n"], ["drain"]], AUTH_407),
            ("bytes before the client spoke", [["read_request"], ["send", "HTTP/1.1 200 OK\r\n\r\nearly"],
                                               ["drain"]], "bad status line from proxy"),
        ]
        for name, steps, message in cases:
            with self.subTest(name):
                peer = self.raw_proxy(steps)
                r, _ = self.get(peer.port)
                self.assertEqual(r.rc, 2, r.stdout)
                self.assertEqual(r.error, "open: " + message)
                # Only the CONNECT went to the proxy: the token stays home.
                self.assertEqual(peer.received(), b"CONNECT localhost:4431 HTTP/1.1\r\nHost: localhost:4431\r\n\r\n")

    def test_unreachable_proxy(self):
        port = closed_port()
        r, _ = self.get(port)
        self.assertEqual(r.error, "open: proxy connect to 127.0.0.1:%d failed" % port)

    def test_silent_proxy_ends_at_the_deadline(self):
        peer = self.raw_proxy([["read_request"], ["sleep", 30]])
        r, took = self.get(peer.port, timeout="1500")
        self.assertEqual(r.error, "open: timeout reading response headers")
        self.assertGreaterEqual(took, 1.4)
        self.assertLess(took, 10)

    def test_plain_target_goes_through_the_tunnel_in_origin_form(self):
        peer = self.raw_proxy([["read_request"], ["send", "HTTP/1.1 200 Connection established\r\n\r\n"],
                               ["read_for", 1.0],
                               ["send", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"],
                               ["close"]])
        r, _ = self.get(peer.port, url="http://ghe.example:8080/api/v3/user?x=1")
        self.assertIsNone(r.error, r.stdout)
        self.assertEqual((r.status, r.body), (200, b"hello"))
        connect, _, inner = peer.received().partition(b"\r\n\r\n")
        self.assertEqual(connect, b"CONNECT ghe.example:8080 HTTP/1.1\r\nHost: ghe.example:8080")
        self.assertTrue(inner.startswith(b"GET /api/v3/user?x=1 HTTP/1.1\r\nHost: ghe.example:8080\r\n"), inner)
        self.assertIn(b"Authorization: Bearer " + TOKEN.encode(), inner)


class TlsInsideTheTunnel(ExeTest):
    """Certificate checks run against the origin, through the tunnel."""

    def peer(self, cert, key=None):
        p = TlsPeer(os.path.join(self.tmp, "peer"), cert, key or _PKI.key)
        self.addCleanup(p.stop)
        proxy = TinyProxy(os.path.join(self.tmp, "proxy"), [p.port])
        self.addCleanup(proxy.stop)
        return p, proxy

    def get(self, peer, proxy, **env):
        return http_get(peer.url(), env=self.env(VT_CA_BUNDLE=_PKI.ca, https_proxy=proxy.url(), **env))

    def test_trusted_chain_checked_against_the_origin_name(self):
        p, proxy = self.peer(_PKI.leaf)
        r = self.get(p, proxy, VT_VERBOSE="1")
        self.assertIsNone(r.error, r.stdout)
        self.assertEqual((r.status, r.body), (200, p.body))
        self.assertEqual(r.tls, {"trusted": "1", "pinned": "0", "pin": pin_of(_PKI.leaf)})
        self.assertIn("vt_http_tls: peer pin %s for localhost" % pin_of(_PKI.leaf), r.stderr)
        self.assertEqual(proxy.requests(), ["CONNECT localhost:%d HTTP/1.1" % p.port])

    def test_certificate_failures(self):
        for name, cert, code in (("unknown issuer", _PKI.self_signed, 62), ("wrong name", _PKI.wrong_name, 56)):
            with self.subTest(name):
                p, proxy = self.peer(cert)
                r = self.get(p, proxy)
                self.assertEqual(r.error, tls_failure(code))
                self.assertEqual(proxy.requests(), ["CONNECT localhost:%d HTTP/1.1" % p.port])
                p.stop()
                proxy.stop()

    def test_pinned_key_reconnects_through_the_proxy(self):
        p, proxy = self.peer(_PKI.self_signed)
        r = self.get(p, proxy, VT_TLS_PIN=pin_of(_PKI.self_signed))
        self.assertIsNone(r.error, r.stdout)
        self.assertEqual(r.tls, {"trusted": "0", "pinned": "1", "pin": pin_of(_PKI.self_signed)})
        self.assertEqual(p.accepts(), 2)
        self.assertEqual(proxy.requests(), ["CONNECT localhost:%d HTTP/1.1" % p.port] * 2)
        # A pin of another key does not help, through the tunnel as directly.
        r = self.get(p, proxy, VT_TLS_PIN=pin_of(_PKI.ec_self_signed))
        self.assertEqual(r.error, tls_failure(62))


class ToolkitClients(ExeTest):
    """The WebSocket client and the node client take the same road."""

    def test_websocket_plain_and_tls(self):
        for scheme, var, peer_args, extra in (("ws", "http_proxy", {}, {}),
                                              ("wss", "https_proxy", {"tls_cert": _PKI.leaf, "tls_key": _PKI.key},
                                               {"VT_CA_BUNDLE": _PKI.ca})):
            with self.subTest(scheme):
                peer = WsPeer(**peer_args)
                self.addCleanup(peer.stop)
                proxy = TinyProxy(os.path.join(self.tmp, "proxy-" + scheme), [peer.port])
                self.addCleanup(proxy.stop)
                host = "127.0.0.1" if scheme == "ws" else "localhost"
                url = "%s://%s:%d/echo" % (scheme, host, peer.port)
                env = self.env(**{var: proxy.url()}, **extra)
                p = subprocess.run(command(WS_TOOL, url), input=b"echo-text 5\nclose\n", capture_output=True, env=env,
                                   timeout=60)
                self.assertEqual(p.stdout.decode().splitlines(), ["open", "echo 5 ok", "closed"],
                                 p.stderr.decode(errors="replace"))
                self.assertEqual(proxy.requests(), ["CONNECT %s:%d HTTP/1.1" % (host, peer.port)])
                # HTTP_PROXY never counts, for plain targets either (on
                # Windows it is http_proxy itself, so there only under CGI).
                if scheme == "ws" and not WINE:
                    env = self.env(HTTP_PROXY=proxy.url())
                    p = subprocess.run(command(WS_TOOL, url), input=b"close\n", capture_output=True, env=env, timeout=60)
                    self.assertEqual(p.stdout.decode().splitlines(), ["open", "closed"])
                    self.assertEqual(len(proxy.requests()), 1)

    def test_node_calls_and_event_stream(self):
        node = NodePeer(self.tmp)
        self.addCleanup(node.stop)
        proxy = TinyProxy(os.path.join(self.tmp, "proxy"), [node.port])
        self.addCleanup(proxy.stop)

        def run(*args, **env):
            e = self.env(VT_NODE_API=node.base, http_proxy=proxy.url(), **env)
            p = subprocess.run(command(MSG_TOOL, *args), capture_output=True, env=e, timeout=60)
            self.assertIn(p.returncode, (0, 3), p.stderr.decode(errors="replace"))
            return p.stdout.decode().splitlines()

        self.assertEqual(run("inbox", "u1", "via proxy"), ["ok"])
        self.assertTrue(run("conversation", "c1", "0", "5")[0].startswith("body "))
        self.assertEqual(run("sse", "events", "0", "3000", "1")[:2][0], "open")
        self.assertEqual(proxy.requests(), ["CONNECT 127.0.0.1:%d HTTP/1.1" % node.port] * 3)
        # A user keeps the local node direct with no_proxy.
        self.assertEqual(run("inbox", "u2", "direct", no_proxy="127.0.0.1"), ["ok"])
        self.assertEqual(run("sse", "events", "0", "3000", "1")[0], "open")
        self.assertEqual(run("sse", "events", "0", "3000", "1", NO_PROXY="127.0.0.1:%d" % node.port)[0], "open")
        self.assertEqual(len(proxy.requests()), 4)
        self.assertEqual([r["raw_query"] for r in node.requests()],
                         ["id=u1", "id=c1&after=0&limit=5", "id=events", "id=u2", "id=events", "id=events"])


if __name__ == "__main__":
    main()
