"""Real MCP clients drive the executable: the official MCP TypeScript SDK
client of both major versions and the MCP Inspector's command-line mode,
each starting `--mcp`
itself and keeping the pipe open between requests, with the five tools
calling a local HTTPS mock of the GitHub API."""
import json
import os
import subprocess

from harness import EXE, SOURCE_DIR, ExeTest, command, main
from github_mock import Answer, GitHubMock
from test_pki import ModulePki

TOKEN = "ghp_ClientToken0123456789"
NODE_MODULES = os.path.join(SOURCE_DIR, ".deps", "node", "node_modules")
SDK_CLIENT = os.path.join(SOURCE_DIR, "tests", "clients", "mcp_sdk_client.js")
CLIENT_V2 = os.path.join(SOURCE_DIR, "tests", "clients", "mcp_client_v2.js")
INSPECTOR = os.path.join(NODE_MODULES, "@modelcontextprotocol", "inspector", "cli", "build", "cli.js")
TOOL_NAMES = ["github_get_repo", "github_list_issues", "github_create_issue",
              "github_get_pull_request", "github_search_code"]
# Longest run of one client process, sanitizers included.
CLIENT_WAIT = 120
# How long the mock holds back its slow answer.
SLOW_ANSWER_S = 3

_PKI = ModulePki()
setUpModule, tearDownModule = _PKI.make, _PKI.remove


class ClientTest(ExeTest):
    def setUp(self):
        super().setUp()
        self.gh = GitHubMock(_PKI)
        self.addCleanup(self.gh.stop)
        self.gh.route("GET", "/repos/o/r", Answer(200, {"full_name": "o/r", "stargazers_count": 12}))
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, [
            {"number": 3, "title": "Crash on start", "state": "open",
             "html_url": "https://github.com/o/r/issues/3"}]))
        self.gh.route("POST", "/repos/o/r/issues", Answer(201, {
            "number": 4, "html_url": "https://github.com/o/r/issues/4", "title": "From a client"}))
        self.gh.route("GET", "/repos/o/r/pulls/7", Answer(200, {
            "number": 7, "title": "Faster start", "state": "open", "user": {"login": "mona"},
            "head": {"ref": "fast"}, "base": {"ref": "main"}}))
        self.gh.route("GET", "/search/code", Answer(200, {
            "total_count": 1, "items": [{"path": "src/main.c", "repository": {"full_name": "o/r"}}]}))
        self.gh.route("GET", "/repos/o/slow", Answer(200, {"full_name": "o/slow"}, delay=SLOW_ANSWER_S))
        # /repos/o/gone has no route: the mock answers GitHub's 404.

    def client_env(self, **extra):
        # As users run it: the connection warms up after initialize.
        return self.env(VT_CA_BUNDLE=self.gh.ca, GITHUB_API_BASE=self.gh.base, GITHUB_TOKEN=TOKEN,
                        NODE_PATH=NODE_MODULES, VT_PRECONNECT=None, **extra)

    def direct_results(self, plan):
        """The same calls through our own lock-step driver: what every
        client must be shown."""
        s = self.mcp_session(self.client_env())
        results = []
        for i, call in enumerate(plan):
            s.send(json.dumps({"jsonrpc": "2.0", "id": i, "method": "tools/call", "params": call}))
            results.append(json.loads(s.answer())["result"])
        self.assertEqual(s.close(), (0, []))
        return results


class SdkClient(ClientTest):
    def test_connect_list_and_call_every_tool(self):
        plan = [
            {"name": "github_get_repo", "arguments": {"owner": "o", "repo": "r"}},
            {"name": "github_list_issues", "arguments": {"owner": "o", "repo": "r", "state": "all"}},
            {"name": "github_create_issue", "arguments": {"owner": "o", "repo": "r", "title": "From a client"}},
            {"name": "github_get_pull_request", "arguments": {"owner": "o", "repo": "r", "number": 7}},
            {"name": "github_search_code", "arguments": {"query": "main repo:o/r"}},
            {"name": "github_get_repo", "arguments": {"owner": "o", "repo": "gone"}},   # upstream 404
            {"name": "github_get_repo", "arguments": {"owner": "o", "repo": "slow"}},   # the client waits
            {"name": "github_get_repo", "arguments": {"owner": "o", "repo": "r"}},      # and goes on
        ]
        p = subprocess.run(["node", SDK_CLIENT, json.dumps(command(EXE)), json.dumps(plan)], capture_output=True,
                           env=self.client_env(), timeout=CLIENT_WAIT)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        steps = [json.loads(l) for l in p.stdout.splitlines()]
        self.assertEqual(steps[0], {"server": {"name": "plugin_github", "version": "1.0.1"}})
        self.assertEqual(steps[1], {"tools": TOOL_NAMES})
        self.assertEqual([s["call"] for s in steps[2:]], list(range(len(plan))))
        got = [s["result"] for s in steps[2:]]
        self.assertEqual([r["isError"] for r in got], [False] * 5 + [True, False, False])
        self.assertTrue(got[0]["content"][0]["text"].startswith("repository o/r\n"), got[0])
        self.assertIn("404", got[5]["content"][0]["text"])
        self.assertTrue(got[6]["content"][0]["text"].startswith("repository o/slow\n"), got[6])
        self.assertEqual([(r.method, r.path) for r in self.gh.requests], [
            ("GET", "/repos/o/r"), ("GET", "/repos/o/r/issues"), ("POST", "/repos/o/r/issues"),
            ("GET", "/repos/o/r/pulls/7"), ("GET", "/search/code"), ("GET", "/repos/o/gone"),
            ("GET", "/repos/o/slow"), ("GET", "/repos/o/r")])
        self.assertEqual(json.loads(self.gh.requests[2].body), {"title": "From a client"})
        # Word for word what our own driver is told for the same calls.
        self.assertEqual(got, self.direct_results(plan))


class ClientV2(ClientTest):
    """The current major version of the official client: it negotiates the
    newest revision, and asks for tools only from a server that declares
    them (otherwise it warns and shows none)."""
    PLAN = [
        {"name": "github_get_repo", "arguments": {"owner": "o", "repo": "r"}},
        {"name": "github_list_issues", "arguments": {"owner": "o", "repo": "r"}},
        {"name": "github_create_issue", "arguments": {"owner": "o", "repo": "r", "title": "From a client"}},
        {"name": "github_get_pull_request", "arguments": {"owner": "o", "repo": "r", "number": 7}},
        {"name": "github_search_code", "arguments": {"query": "main repo:o/r"}},
    ]

    def run_client(self, plan, **env):
        p = subprocess.run(["node", CLIENT_V2, json.dumps(command(EXE)), json.dumps(plan)], capture_output=True,
                           env=self.client_env(**env), timeout=CLIENT_WAIT)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        return [json.loads(l) for l in p.stdout.splitlines()]

    def test_connect_list_and_call_every_tool(self):
        steps = self.run_client(self.PLAN)
        self.assertEqual(steps[0], {"server": {"name": "plugin_github", "version": "1.0.1"},
                                    "protocol": "2025-11-25", "capabilities": {"tools": {}}})
        tools = steps[1]["tools"]
        self.assertEqual([t["name"] for t in tools], TOOL_NAMES)
        self.assertEqual([t["title"] for t in tools],
                         ["Get repository", "List issues", "Create issue", "Get pull request", "Search code"])
        self.assertEqual([t["annotations"]["readOnlyHint"] for t in tools], [True, True, False, True, True])
        self.assertEqual(tools[2]["annotations"], {"title": "Create issue", "readOnlyHint": False,
                                                   "destructiveHint": False, "idempotentHint": False,
                                                   "openWorldHint": True})
        got = [s["result"] for s in steps[2:]]
        self.assertEqual([r["isError"] for r in got], [False] * 5, got)
        self.assertEqual([(r.method, r.path) for r in self.gh.requests], [
            ("GET", "/repos/o/r"), ("GET", "/repos/o/r/issues"), ("POST", "/repos/o/r/issues"),
            ("GET", "/repos/o/r/pulls/7"), ("GET", "/search/code")])
        self.assertEqual(got, self.direct_results(self.PLAN))

    def test_read_only_leaves_out_the_writing_tool(self):
        steps = self.run_client(self.PLAN[2:3], GITHUB_READ_ONLY="true")
        self.assertNotIn("github_create_issue", [t["name"] for t in steps[1]["tools"]])
        self.assertEqual(steps[2]["result"], {"content": [{"type": "text", "text":
                         "github_create_issue is turned off: this connector is read-only"}], "isError": True})
        self.assertEqual(self.gh.requests, [])


class InspectorCli(ClientTest):
    def inspector(self, *method_args):
        p = subprocess.run(["node", INSPECTOR, "--cli", *command(EXE), "--mcp", *method_args], capture_output=True,
                           env=self.client_env(), timeout=CLIENT_WAIT)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        return json.loads(p.stdout)

    def test_lists_the_tools_and_calls_one(self):
        listed = self.inspector("--method", "tools/list")
        self.assertEqual([t["name"] for t in listed["tools"]], TOOL_NAMES)
        self.assertEqual(listed["tools"][3]["inputSchema"]["required"], ["owner", "repo", "number"])
        called = self.inspector("--method", "tools/call", "--tool-name", "github_get_repo",
                                "--tool-arg", "owner=o", "repo=r")
        self.assertFalse(called["isError"], called)
        self.assertTrue(called["content"][0]["text"].startswith("repository o/r\n"), called)
        self.assertEqual([(r.method, r.path, r.headers("Authorization")) for r in self.gh.requests],
                         [("GET", "/repos/o/r", ["Bearer " + TOKEN])])


if __name__ == "__main__":
    main()
