"""A web server may hand a query string without "=" to the program as
command-line arguments (Apache's mod_cgi does). Run as a CGI program, the
executable must never let those arguments pick a mode: `?--mcp` would
otherwise serve MCP on the request body with the stored token and without
the node password."""
import json

from harness import main
from cgi_case import CgiCase

ARGS_SCRIPT = "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\n'\nfor a in \"$@\"; do echo \"$a\"; done\n"
TOKEN = "ghp_mocktoken123"

MCP_LINES = "\n".join(json.dumps(x) for x in [
    {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}},
    {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
     "params": {"name": "github_create_issue",
                "arguments": {"owner": "o", "repo": "r", "title": "pwned"}}},
]) + "\n"


class ArgvUnderCgi(CgiCase):
    def test_host_passes_the_query_as_arguments(self):
        """The premise: this host really does it."""
        self.start_host(extra_scripts={"/args": ARGS_SCRIPT})
        st, _, _, raw = self.host.request("GET", "--mcp", path="/args")
        self.assertEqual((st, raw), (200, b"--mcp\n"))

    def test_mcp_query_goes_through_the_password_check(self):
        self.start_host(BOT_PASSWORD="node-pw", GITHUB_TOKEN=TOKEN, GITHUB_API_BASE=self.mock.base)
        for method in ("POST", "GET"):
            with self.subTest(method=method):
                st, reason, hd, raw = self.host.request(method, "--mcp", MCP_LINES if method == "POST" else None)
                self.assertEqual((st, reason), (401, "Unauthorized"))
                self.assertEqual(raw, b'{"ok":false,"error":"invalid node password"}\n')
        self.assertEqual(self.mock.requests(), [])

    def test_mode_flags_select_nothing(self):
        self.start_host(GITHUB_TOKEN=TOKEN, GITHUB_API_BASE=self.mock.base)
        # A POST is an API request; without an action it is refused.
        st, _, hd, raw = self.host.request("POST", "--mcp", MCP_LINES)
        self.assertEqual(st, 400)
        self.assertEqual(raw, b'{"ok":false,"error":"unknown action"}\n')
        # A GET is the page, whatever flag the arguments carry.
        for q in ("--mcp", "--schema", "--meta", "--meta+--mcp", "--help", "-h", "--version", "-V"):
            with self.subTest(query=q):
                st, _, hd, raw = self.host.request("GET", q)
                self.assertEqual(st, 200)
                self.assertEqual(hd["content-type"], "text/html; charset=utf-8")
                self.assertTrue(raw.startswith(b"<!DOCTYPE html>"), raw[:200])
        self.assertEqual(self.mock.requests(), [])


if __name__ == "__main__":
    main()
