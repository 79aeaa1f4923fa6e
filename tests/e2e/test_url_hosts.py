"""Hosts written as IPv4 addresses in any spelling but four decimal numbers
(127.1, 0x7f.0.0.1, 2130706433, 127.0.0.010, ...) are refused wherever a URL
is read, before anything connects: resolvers and exception lists read those
spellings differently, so a token could otherwise go around the proxy to an
address nobody listed. Also the address ranges of no_proxy."""
import json
import os
import subprocess

from harness import ExeTest, closed_port, command, main, tool
from github_mock import Answer, GitHubMock
from http_get_tool import http_get
from raw_http import RawHttpPeer
from test_pki import ModulePki
from tinyproxy_peer import TinyProxy

TOKEN = "ghp_HostTestToken0123456789"
REFUSED = "IPv4 host must be four decimal numbers without leading zeros"
SPELLINGS = ["127.0.0.010", "127.1", "0x7f.0.0.1", "2130706433", "0177.0.0.1", "127.0.0.1."]
OK = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"

_PKI = ModulePki()
setUpModule, tearDownModule = _PKI.make, _PKI.remove


class Hosts(ExeTest):
    def setUp(self):
        super().setUp()
        self.target = RawHttpPeer([[["read_request"], ["send", OK]]], os.path.join(self.tmp, "target"))
        self.addCleanup(self.target.stop)
        self.proxy = TinyProxy(os.path.join(self.tmp, "proxy"), [self.target.port])
        self.addCleanup(self.proxy.stop)

    def assert_untouched(self):
        self.assertEqual(self.target.accepts(), 0)
        self.assertEqual(self.proxy.connections(), 0)

    def test_http_client_refuses_each_spelling_whatever_the_proxy_settings(self):
        port = self.target.port
        settings = [{}, {"http_proxy": self.proxy.url(), "no_proxy": "127.0.0.1"},
                    {"http_proxy": self.proxy.url(), "no_proxy": "127.0.0.10,127.0.0.8"},
                    {"http_proxy": self.proxy.url()}]
        for host in SPELLINGS:
            for extra in settings:
                with self.subTest(host=host, env=extra):
                    r = http_get("http://%s:%d/" % (host, port), "--bearer", TOKEN, env=self.env(**extra))
                    self.assertEqual((r.rc, r.error), (1, "url: " + REFUSED))
        self.assert_untouched()
        # The standard spelling still works, directly and through the proxy.
        r = http_get("http://127.0.0.1:%d/" % port, env=self.env())
        self.assertEqual((r.status, r.body), (200, b"ok"))
        r = http_get("http://127.0.0.1:%d/" % port, env=self.env(http_proxy=self.proxy.url()))
        self.assertEqual((r.status, r.body), (200, b"ok"))
        self.assertEqual(self.proxy.requests(), ["CONNECT 127.0.0.1:%d HTTP/1.1" % port])
        # Another standard address is taken as written: the proxy is asked
        # for it (and refuses the port, so nothing leaves the machine).
        other = closed_port()
        r = http_get("http://10.1.2.3:%d/" % other, env=self.env(http_proxy=self.proxy.url()))
        self.assertEqual(r.error, "open: proxy refused CONNECT: HTTP 403")
        self.assertEqual(self.proxy.requests()[1:], ["CONNECT 10.1.2.3:%d HTTP/1.1" % other])

    def test_proxy_url_with_each_spelling_is_refused(self):
        for host in SPELLINGS:
            with self.subTest(host=host):
                value = "http://%s:%d" % (host, self.proxy.port)
                r = http_get("http://127.0.0.1:%d/" % self.target.port, env=self.env(http_proxy=value))
                self.assertEqual((r.rc, r.error), (2, "open: bad proxy url"))
        self.assert_untouched()

    def test_websocket_and_node_urls(self):
        for host in SPELLINGS:
            with self.subTest(host=host):
                url = "ws://%s:%d/echo" % (host, self.target.port)
                p = subprocess.run(command(tool("vt_ws_echo"), url), input=b"close\n", capture_output=True,
                                   env=self.env(), timeout=60)
                self.assertEqual(p.stdout.decode(), "error connect: %s\n" % REFUSED)
                env = self.env(VT_NODE_API="http://%s:%d" % (host, self.target.port))
                p = subprocess.run(command(tool("vt_msg_tool"), "inbox", "u1", "hi"), capture_output=True,
                                   env=env, timeout=60)
                self.assertEqual(p.stdout.decode(), "error %s\n" % REFUSED)
        self.assert_untouched()

    def test_no_proxy_address_ranges(self):
        port = self.target.port
        rows = [("127.0.0.0/8", 0), (" 10.0.0.0/8 , 127.0.0.0/30", 0), ("127.0.0.1/32", 0),
                ("10.0.0.0/8", 1), ("127.0.0.2/32", 1), ("fd00::/8", 1), ("127.0.0.0/33", 1)]
        for listed, through in rows:
            with self.subTest(listed):
                before = len(self.proxy.requests())
                r = http_get("http://127.0.0.1:%d/" % port, env=self.env(http_proxy=self.proxy.url(), no_proxy=listed))
                self.assertEqual((r.status, r.body), (200, b"ok"))
                self.assertEqual(len(self.proxy.requests()) - before, through)


class ApiBase(ExeTest):
    def test_settings_page_refuses_each_spelling_and_stores_nothing(self):
        target = RawHttpPeer([[["read_request"], ["send", OK]]], os.path.join(self.tmp, "target"))
        self.addCleanup(target.stop)
        for host in SPELLINGS:
            with self.subTest(host=host):
                body = json.dumps({"api_base": "https://%s:%d" % (host, target.port), "token": TOKEN}).encode()
                env = self.env(GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="POST", QUERY_STRING="action=save",
                               CONTENT_TYPE="application/json", CONTENT_LENGTH=str(len(body)))
                rc, out, err = self.run_exe([], body, env)
                head, _, answer = out.partition(b"\r\n\r\n")
                self.assertIn(b"Status: 400", head)
                self.assertEqual(json.loads(answer), {
                    "ok": False, "error": "api base must be an http(s) URL without a query or credentials"})
                self.assertFalse(os.path.exists(os.path.join(self.connector_dir, "config.json")))
        self.assertEqual(target.accepts(), 0)

    def test_environment_base_with_an_odd_spelling_is_not_used(self):
        # The stored base stays in force, as for any base the environment
        # gets wrong; the token never reaches the address the odd text names.
        gh = GitHubMock(_PKI)
        self.addCleanup(gh.stop)
        gh.route("GET", "/repos/o/r", Answer(200, {"full_name": "o/r", "stargazers_count": 1}))
        target = RawHttpPeer([[["read_request"], ["send", OK]]], os.path.join(self.tmp, "target"))
        self.addCleanup(target.stop)
        os.makedirs(self.connector_dir, exist_ok=True)
        with open(os.path.join(self.connector_dir, "config.json"), "w") as f:
            json.dump({"api_base": gh.base, "token": TOKEN, "updated_utc": "2026-12-12T00:00:00Z"}, f)
        for host in SPELLINGS:
            with self.subTest(host=host):
                env = self.env(VT_CA_BUNDLE=_PKI.ca, GITHUB_API_BASE="https://%s:%d" % (host, target.port))
                lines = self.mcp([json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {
                    "name": "github_get_repo", "arguments": {"owner": "o", "repo": "r"}}})], env=env)
                res = json.loads(lines[0])["result"]
                self.assertEqual((res["isError"], res["content"][0]["text"].split("\n")[0]), (False, "repository o/r"))
        self.assertEqual(len(gh.requests), len(SPELLINGS))
        self.assertEqual(target.accepts(), 0)


if __name__ == "__main__":
    main()
