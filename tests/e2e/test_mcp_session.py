"""What an MCP session negotiates and offers: the protocol revision each
client asks for, tool titles and annotations from 2025-03-26 on, batches,
and the switches that turn tools off (GITHUB_READ_ONLY, config.json's
"read_only", GITHUB_TOOLS). Tool calls go to a local HTTPS mock of GitHub,
which records every request that reaches it."""
import json
import os

from harness import ExeTest, main
from github_mock import Answer, GitHubMock
from test_pki import ModulePki

_PKI = ModulePki()
setUpModule, tearDownModule = _PKI.make, _PKI.remove

REVISIONS = ["2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"]
TOOL_NAMES = ["github_get_repo", "github_list_issues", "github_create_issue",
              "github_get_pull_request", "github_search_code"]
READ = lambda title: {"title": title, "readOnlyHint": True, "openWorldHint": True}
ANNOTATIONS = {
    "github_get_repo": READ("Get repository"),
    "github_list_issues": READ("List issues"),
    "github_create_issue": {"title": "Create issue", "readOnlyHint": False, "destructiveHint": False,
                            "idempotentHint": False, "openWorldHint": True},
    "github_get_pull_request": READ("Get pull request"),
    "github_search_code": READ("Search code"),
}
READ_ONLY_REFUSAL = "github_create_issue is turned off: this connector is read-only"
CREATE = {"name": "github_create_issue", "arguments": {"owner": "o", "repo": "r", "title": "t"}}
GET_REPO = {"name": "github_get_repo", "arguments": {"owner": "o", "repo": "r"}}


def request(rid, method, params=None):
    r = {"jsonrpc": "2.0", "id": rid, "method": method}
    if params is not None:
        r["params"] = params
    return json.dumps(r)


class Session(ExeTest):
    def setUp(self):
        super().setUp()
        self.gh = GitHubMock(_PKI)
        self.addCleanup(self.gh.stop)
        self.gh.route("GET", "/repos/o/r", Answer(200, {"full_name": "o/r"}))
        self.gh.route("POST", "/repos/o/r/issues", Answer(201, {"number": 1, "html_url": "https://x/1"}))

    def session_env(self, **extra):
        return self.env(VT_CA_BUNDLE=self.gh.ca, GITHUB_API_BASE=self.gh.base, GITHUB_TOKEN="ghp_Session0123456",
                        **extra)

    def ask(self, s, line):
        """One request line and its single answer, parsed."""
        got = s.exchange(line)
        self.assertEqual(len(got), 1, got)
        return json.loads(got[0])

    def listed(self, s, rid=50):
        return self.ask(s, request(rid, "tools/list"))["result"]["tools"]

    def call(self, s, params, rid=60):
        return self.ask(s, request(rid, "tools/call", params))["result"]


class Revisions(Session):
    def test_each_client_gets_its_revision_and_the_tools_capability(self):
        cases = [({"protocolVersion": v}, v) for v in REVISIONS] + [
            ({"protocolVersion": "2099-01-01"}, "2025-11-25"),
            ({"protocolVersion": ""}, "2025-11-25"),
            ({"protocolVersion": "2025-03-26 "}, "2025-11-25"),
            ({}, "2024-11-05"),
            ({"protocolVersion": 20250326}, "2024-11-05"),
            ({"protocolVersion": None}, "2024-11-05"),
            (None, "2024-11-05"),
        ]
        s = self.mcp_session(self.session_env())
        for params, want in cases:
            with self.subTest(params=params):
                result = self.ask(s, request(1, "initialize", params))["result"]
                self.assertEqual(result["protocolVersion"], want)
                self.assertEqual(result["capabilities"], {"tools": {}})
        self.assertEqual(s.close(), (0, []))

    def test_oldest_revision_lists_the_schema_documents_bytes(self):
        """At 2024-11-05, and before any initialize, tools/list is the tool
        list of the schema document, byte for byte."""
        rc, schema, _ = self.run_exe(["--schema"])
        self.assertEqual(rc, 0)
        want = b'{"id":5,"result":' + schema.rstrip(b"\n") + b',"jsonrpc":"2.0"}'
        s = self.mcp_session(self.session_env())
        self.assertEqual(s.exchange(request(5, "tools/list")), [want])
        self.ask(s, request(1, "initialize", {"protocolVersion": "2024-11-05"}))
        self.assertEqual(s.exchange(request(5, "tools/list")), [want])
        self.assertNotIn(b"annotations", schema)

    def test_later_revisions_carry_titles_and_annotations(self):
        s = self.mcp_session(self.session_env())
        for version in REVISIONS[1:]:
            with self.subTest(version=version):
                self.ask(s, request(1, "initialize", {"protocolVersion": version}))
                tools = self.listed(s)
                self.assertEqual([t["name"] for t in tools], TOOL_NAMES)
                self.assertEqual({t["name"]: t["annotations"] for t in tools}, ANNOTATIONS)
                self.assertEqual([t["title"] for t in tools], [ANNOTATIONS[n]["title"] for n in TOOL_NAMES])
                self.assertEqual(list(tools[0]), ["name", "title", "description", "inputSchema", "annotations"])
        # The last initialize governs: a client that starts over at the
        # oldest revision sees the oldest list again.
        self.ask(s, request(1, "initialize", {"protocolVersion": "2024-11-05"}))
        self.assertTrue(all("annotations" not in t and "title" not in t for t in self.listed(s)))

    def test_discover_is_not_found_at_once(self):
        s = self.mcp_session(self.session_env())
        self.assertEqual(s.exchange(request(1, "server/discover", {})),
                         [b'{"id":1,"error":{"code":-32601,"message":"method not found"},"jsonrpc":"2.0"}'])


class Batches(Session):
    def test_batch_lines(self):
        INVALID = {"id": None, "error": {"code": -32600, "message": "invalid request"}, "jsonrpc": "2.0"}
        cases = [
            ("requests and notifications",
             [{"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": "2025-06-18"}},
              {"jsonrpc": "2.0", "method": "notifications/initialized"},
              {"jsonrpc": "2.0", "id": "p", "method": "ping"},
              {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": GET_REPO},
              {"jsonrpc": "2.0", "id": 3, "method": "resources/list"}],
             ["init", {"id": "p", "result": {}, "jsonrpc": "2.0"}, "call",
              {"id": 3, "error": {"code": -32601, "message": "method not found"}, "jsonrpc": "2.0"}]),
            ("only notifications",
             [{"jsonrpc": "2.0", "method": "notifications/initialized"},
              {"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 9}}],
             None),
            ("invalid elements", [1, "x", [], {"jsonrpc": "2.0", "id": 4, "method": "ping"}, None],
             [INVALID, INVALID, INVALID, {"id": 4, "result": {}, "jsonrpc": "2.0"}, INVALID]),
        ]
        s = self.mcp_session(self.session_env())
        for name, batch, want in cases:
            with self.subTest(name):
                got = s.exchange(json.dumps(batch))
                if want is None:
                    self.assertEqual(got, [])
                    continue
                self.assertEqual(len(got), 1, got)
                answers = json.loads(got[0])
                self.assertEqual(len(answers), len(want), answers)
                for answer, expected in zip(answers, want):
                    if expected == "init":
                        self.assertEqual(answer["result"]["protocolVersion"], "2025-06-18")
                    elif expected == "call":
                        self.assertEqual((answer["id"], answer["result"]["isError"]), (2, False), answer)
                    else:
                        self.assertEqual(answer, expected)
        # The empty batch: one error, outside any array.
        self.assertEqual(s.exchange("[]"),
                         [b'{"id":null,"error":{"code":-32600,"message":"invalid request"},"jsonrpc":"2.0"}'])
        # An initialize inside a batch governs the lines after it.
        self.assertIn("annotations", self.listed(s)[0])
        self.assertEqual(s.close(), (0, []))
        self.assertEqual([(r.method, r.path) for r in self.gh.requests], [("GET", "/repos/o/r")])


class ReadOnly(Session):
    def assert_read_only(self, env, stored=None):
        if stored is not None:
            os.makedirs(self.connector_dir, exist_ok=True)
            with open(os.path.join(self.connector_dir, "config.json"), "w") as f:
                json.dump({"api_base": self.gh.base, "token": "", "read_only": stored}, f)
        s = self.mcp_session(self.session_env(**env))
        names = []
        for version in ("2024-11-05", "2025-11-25"):
            self.ask(s, request(1, "initialize", {"protocolVersion": version}))
            names.append([t["name"] for t in self.listed(s)])
        result = self.call(s, CREATE)
        self.assertEqual(s.close(), (0, []))
        return names, result

    def test_switch_values(self):
        on = [({"GITHUB_READ_ONLY": v}, None) for v in ("1", "true", "TRUE", "Yes", "on", "oN")] + [
            ({}, True), ({"GITHUB_READ_ONLY": ""}, True), ({"GITHUB_READ_ONLY": "yes"}, False)]
        off = [({"GITHUB_READ_ONLY": v}, None) for v in ("0", "false", "No", "OFF", "")] + [
            ({}, None), ({}, False), ({"GITHUB_READ_ONLY": "0"}, True), ({"GITHUB_READ_ONLY": "false"}, True)]
        for env, stored in on:
            with self.subTest(env=env, stored=stored, want="on"):
                self.gh.requests.clear()
                names, result = self.assert_read_only(env, stored)
                without = [n for n in TOOL_NAMES if n != "github_create_issue"]
                self.assertEqual(names, [without, without])
                self.assertEqual(result, {"content": [{"type": "text", "text": READ_ONLY_REFUSAL}],
                                          "isError": True})
                self.assertEqual(self.gh.requests, [])
        for env, stored in off:
            with self.subTest(env=env, stored=stored, want="off"):
                self.gh.requests.clear()
                names, result = self.assert_read_only(env, stored)
                self.assertEqual(names, [TOOL_NAMES, TOOL_NAMES])
                self.assertFalse(result["isError"], result)
                self.assertEqual([(r.method, r.path) for r in self.gh.requests], [("POST", "/repos/o/r/issues")])

    def test_a_switch_saved_during_a_session_holds_from_the_next_call(self):
        s = self.mcp_session(self.session_env())
        self.assertIn("github_create_issue", [t["name"] for t in self.listed(s)])
        os.makedirs(self.connector_dir, exist_ok=True)
        with open(os.path.join(self.connector_dir, "config.json"), "w") as f:
            json.dump({"read_only": True}, f)
        self.assertEqual(self.call(s, CREATE)["content"][0]["text"], READ_ONLY_REFUSAL)
        self.assertNotIn("github_create_issue", [t["name"] for t in self.listed(s)])
        self.assertEqual(self.gh.requests, [])

    def test_a_value_that_is_no_switch_stops_the_server_before_input(self):
        for value in ("2", "enabled", "truee", " true", "on\n"):
            with self.subTest(value=value):
                rc, out, err = self.run_exe(["--mcp"], stdin=(request(1, "ping") + "\n").encode(),
                                            env=self.session_env(GITHUB_READ_ONLY=value))
                self.assertEqual((rc, out), (2, b""))
                self.assertIn(b"GITHUB_READ_ONLY", err)


class EnabledTools(Session):
    def test_listed_tools_only(self):
        cases = [
            ("github_get_repo,github_search_code", {}, ["github_get_repo", "github_search_code"]),
            (" github_search_code ,\tgithub_get_repo , ", {}, ["github_get_repo", "github_search_code"]),
            ("github_create_issue,github_get_repo", {"GITHUB_READ_ONLY": "1"}, ["github_get_repo"]),
            ("", {}, TOOL_NAMES),
        ]
        for value, extra, want in cases:
            with self.subTest(value=value, extra=extra):
                self.gh.requests.clear()
                s = self.mcp_session(self.session_env(GITHUB_TOOLS=value, **extra))
                self.assertEqual([t["name"] for t in self.listed(s)], want)
                refused = [n for n in TOOL_NAMES if n not in want]
                for name in refused:
                    result = self.call(s, {"name": name, "arguments": {"owner": "o", "repo": "r", "title": "t"}})
                    text = READ_ONLY_REFUSAL if name == "github_create_issue" and extra else \
                        name + " is not enabled on this server"
                    self.assertEqual(result, {"content": [{"type": "text", "text": text}], "isError": True})
                self.assertFalse(self.call(s, GET_REPO)["isError"])
                self.assertEqual([(r.method, r.path) for r in self.gh.requests], [("GET", "/repos/o/r")])
                # A name no tool has fails as before.
                self.assertEqual(self.call(s, {"name": "nope"})["content"][0]["text"], "tool failed")
                self.assertEqual(s.close(), (0, []))

    def test_an_unknown_name_stops_the_server_before_input(self):
        for value in ("github_get_repo,github_delete_repo", "GITHUB_GET_REPO", "github_get_repo github_search_code"):
            with self.subTest(value=value):
                rc, out, err = self.run_exe(["--mcp"], stdin=(request(1, "ping") + "\n").encode(),
                                            env=self.session_env(GITHUB_TOOLS=value))
                self.assertEqual((rc, out), (2, b""))
                self.assertIn(b"GITHUB_TOOLS", err)
                self.assertIn(value.split(",")[-1].encode(), err)

    def test_schema_and_meta_ignore_the_switches(self):
        base_env = self.session_env()
        for args in (["--schema"], ["--meta"]):
            rc, want, _ = self.run_exe(args, env=base_env)
            rc2, got, _ = self.run_exe(args, env=self.session_env(GITHUB_READ_ONLY="1",
                                                                  GITHUB_TOOLS="github_get_repo"))
            self.assertEqual((rc, rc2, got), (0, 0, want))


if __name__ == "__main__":
    main()
