"""The five GitHub tools over MCP, end to end: the built executable talks
HTTPS to a local mock of the GitHub REST API whose certificate comes from a
CA made at test time (VT_CA_BUNDLE)."""
import json
import os
import subprocess
import time
import urllib.parse

from harness import WINE, ExeTest, command, main, tool
from github_mock import Answer, GitHubMock
from raw_http import RawHttpPeer
from test_pki import ModulePki

TOKEN = "ghp_TestToken0123456789"
ROWS_MAX = 48000


def json_str(s):
    """The request-body escaping of string values."""
    out = ['"']
    for ch in s:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def cut_utf8(b, n):
    """`b` cut to at most n bytes without splitting a character."""
    return b[:n].decode("utf-8", errors="ignore").encode()


_PKI = ModulePki()
setUpModule, tearDownModule = _PKI.make, _PKI.remove


class ToolTest(ExeTest):
    def setUp(self):
        super().setUp()
        self.gh = GitHubMock(_PKI)
        self.addCleanup(self.gh.stop)

    def tool_env(self, token=None, base=None, **extra):
        env = dict(VT_CA_BUNDLE=self.gh.ca,
                   GITHUB_API_BASE=self.gh.base if base is None else base)
        if token:
            env["GITHUB_TOKEN"] = token
        env.update(extra)
        return self.env(**env)

    def call(self, name, arguments, env=None):
        """Runs one tools/call; returns (isError, text)."""
        req = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
               "params": {"name": name, "arguments": arguments}}
        lines = self.mcp([json.dumps(req)], env=env if env is not None else self.tool_env())
        self.assertEqual(len(lines), 1)
        res = json.loads(lines[0])["result"]
        self.assertEqual(len(res["content"]), 1)
        self.assertEqual(res["content"][0]["type"], "text")
        return res["isError"], res["content"][0]["text"]

    def ok(self, name, arguments, env=None):
        err, text = self.call(name, arguments, env)
        self.assertFalse(err, text)
        return text

    def fails(self, name, arguments, env=None):
        err, text = self.call(name, arguments, env)
        self.assertTrue(err, text)
        return text

    def expected_headers(self, token=None, body_len=None, close=True):
        """The header lines of a request; `close`: with "Connection: close",
        which a GET of the MCP server leaves out to keep its connection."""
        lines = [("Host", "localhost:%d" % self.gh.port),
                 ("User-Agent", "vt-connector-sdk/1.0"),
                 ("Accept", "*/*")]
        if close:
            lines.append(("Connection", "close"))
        if token:
            lines.append(("Authorization", "Bearer " + token))
        lines += [("Accept", "application/vnd.github+json"),
                  ("X-GitHub-Api-Version", "2022-11-28"),
                  ("User-Agent", "vantaro-bot-plugin-github/1.0.1"),
                  ("Content-Type", "application/json")]
        if body_len:
            lines.append(("Content-Length", str(body_len)))
        return lines

    def only_request(self):
        self.assertEqual(len(self.gh.requests), 1, self.gh.requests)
        return self.gh.requests[0]


REPO = {
    "id": 1296269, "node_id": "MDEwOlJlcG9zaXRvcnkxMjk2MjY5", "name": "hello-world",
    "full_name": "octo-org/hello-world", "private": False,
    "owner": {"login": "octo-org", "id": 1, "type": "Organization", "site_admin": False},
    "html_url": "https://github.com/octo-org/hello-world",
    "description": "Grüße aus Köln — 日本語 ✓ \"quoted\"",
    "fork": False, "url": "https://api.github.com/repos/octo-org/hello-world",
    "homepage": None, "size": 108, "stargazers_count": 1234, "watchers_count": 1234,
    "language": "C", "has_issues": True, "forks_count": 56, "mirror_url": None,
    "archived": False, "disabled": False, "open_issues_count": 7,
    "license": {"key": "mit", "name": "MIT License", "spdx_id": "MIT",
                "url": "https://api.github.com/licenses/mit", "node_id": "MDc6TGljZW5zZTEz"},
    "topics": ["octocat", "api"], "visibility": "public", "default_branch": "main",
    "pushed_at": "2026-12-01T10:00:00Z", "created_at": "2011-01-26T19:01:12Z",
    "updated_at": "2026-12-01T10:00:05Z", "permissions": {"admin": False, "push": False, "pull": True},
}


class GetRepo(ToolTest):
    def test_full_repository(self):
        self.gh.route("GET", "/repos/octo-org/hello-world", Answer(200, REPO))
        text = self.ok("github_get_repo", {"owner": "octo-org", "repo": "hello-world"})
        self.assertEqual(text,
                         "repository octo-org/hello-world\n"
                         "full_name: octo-org/hello-world\n"
                         "description: Grüße aus Köln — 日本語 ✓ \"quoted\"\n"
                         "html_url: https://github.com/octo-org/hello-world\n"
                         "default_branch: main\n"
                         "language: C\n"
                         "license: MIT\n"
                         "visibility: public\n"
                         "stars: 1234\n"
                         "forks: 56\n"
                         "open_issues: 7\n"
                         "archived: no\n"
                         "pushed_at: 2026-12-01T10:00:00Z\n")
        req = self.only_request()
        self.assertEqual((req.method, req.target, req.body), ("GET", "/repos/octo-org/hello-world", b""))
        self.assertEqual(req.header_lines, self.expected_headers(close=False))

    def test_sparse_repository_and_names_as_given(self):
        sparse = {"full_name": "Octo/X.y", "description": None, "language": None, "license": None,
                  "html_url": "", "visibility": 5, "forks_count": "9", "archived": True,
                  "default_branch": {"name": "main"}}
        self.gh.route("GET", "/repos/Octo/X.y", Answer(200, sparse))
        text = self.ok("github_get_repo", {"owner": "Octo", "repo": "X.y"},
                       env=self.tool_env(token=TOKEN))
        self.assertEqual(text, "repository Octo/X.y\nfull_name: Octo/X.y\nstars: 0\nforks: 0\n"
                               "open_issues: 0\narchived: yes\npushed_at: \n")
        self.assertEqual(self.only_request().header_lines, self.expected_headers(TOKEN, close=False))

    def test_license_without_spdx_and_archived_not_true(self):
        body = {"license": {"key": "other", "spdx_id": None}, "archived": "true", "pushed_at": None}
        self.gh.route("GET", "/repos/o/r", Answer(200, body))
        self.assertEqual(self.ok("github_get_repo", {"owner": "o", "repo": "r"}),
                         "repository o/r\nstars: 0\nforks: 0\nopen_issues: 0\narchived: no\npushed_at: \n")

    def test_integer_names_are_taken_as_text(self):
        self.gh.route("GET", "/repos/42/-3", Answer(200, {}))
        self.assertTrue(self.ok("github_get_repo", {"owner": 42, "repo": -3}).startswith("repository 42/-3\n"))


def issue(number, title, state="open", **more):
    d = {"url": "https://api.github.com/repos/o/r/issues/%d" % number,
         "html_url": "https://github.com/o/r/issues/%d" % number, "id": 1000 + number,
         "number": number, "title": title, "state": state, "locked": False,
         "user": {"login": "mona", "id": 7}, "labels": [{"name": "bug", "color": "d73a4a"}],
         "assignee": None, "comments": 3, "body": None, "created_at": "2026-12-0%dT00:00:00Z" % (number % 9 + 1)}
    d.update(more)
    return d


class ListIssues(ToolTest):
    QUERY = "state=%s&per_page=30&sort=created&direction=desc"

    def test_rows_skip_pull_requests_and_stay_on_one_line(self):
        items = [
            issue(42, "Crash when\tsaving\nfile\r"),
            issue(41, "Add feature", pull_request={"url": "https://api.github.com/repos/o/r/pulls/41"}),
            issue(40, "Ünïcode títle ✓ 日本"),
            issue(39, None, pull_request=None),
            issue(38, "del\x7fchar\x01x\x1fy", state="closed"),
            5,
            {"title": "no number"},
            issue(37, "é" * 400),
        ]
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, items))
        text = self.ok("github_list_issues", {"owner": "o", "repo": "r"})
        self.assertEqual(text,
                         "issues (open) in o/r\n"
                         "#42\tCrash when saving file \topen\thttps://github.com/o/r/issues/42\n"
                         "#40\tÜnïcode títle ✓ 日本\topen\thttps://github.com/o/r/issues/40\n"
                         "#38\tdel char x y\tclosed\thttps://github.com/o/r/issues/38\n"
                         "#0\t\t\t\n"
                         "#0\tno number\t\t\n"
                         "#37\t" + "é" * 149 + "\topen\thttps://github.com/o/r/issues/37\n")
        req = self.only_request()
        self.assertEqual((req.method, req.path, req.query), ("GET", "/repos/o/r/issues", self.QUERY % "open"))
        self.assertEqual(req.header_lines, self.expected_headers(close=False))

    def test_states(self):
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, []))
        for state in ("closed", "all", "open", ""):
            text = self.ok("github_list_issues", {"owner": "o", "repo": "r", "state": state})
            self.assertEqual(text, "issues (%s) in o/r\n(none)\n" % (state or "open"))
            self.assertEqual(self.gh.requests[-1].query, self.QUERY % (state or "open"))
        for bad in ("OPEN", "merged", "open "):
            self.assertEqual(self.fails("github_list_issues", {"owner": "o", "repo": "r", "state": bad}),
                             "state must be open, closed or all")
        # The state is checked before the names.
        self.assertEqual(self.fails("github_list_issues", {"owner": "a b", "repo": "r", "state": "x"}),
                         "state must be open, closed or all")
        self.assertEqual(len(self.gh.requests), 4)

    def test_only_pull_requests_gives_none(self):
        self.gh.route("GET", "/repos/o/r/issues",
                      Answer(200, [issue(1, "pr", pull_request={}), issue(2, "pr2", pull_request={"url": "x"})]))
        self.assertEqual(self.ok("github_list_issues", {"owner": "o", "repo": "r", "state": "all"}),
                         "issues (all) in o/r\n(none)\n")

    def test_rows_stop_after_the_row_that_passes_48000_bytes(self):
        items = [issue(n, "title %d" % n, html_url="https://github.com/o/r/issues/%d?%s" % (n, "x" * 2000))
                 for n in range(30, 0, -1)]
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, items))
        text = self.ok("github_list_issues", {"owner": "o", "repo": "r"})
        expected = "issues (open) in o/r\n"
        for it in items:
            expected += "#%d\t%s\t%s\t%s\n" % (it["number"], it["title"], it["state"], it["html_url"])
            if len(expected.encode()) > ROWS_MAX:
                break
        self.assertEqual(text, expected)
        self.assertLess(expected.count("\n"), 31)
        self.assertGreater(len(expected), ROWS_MAX)

    def test_not_an_array(self):
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, {"message": "odd"}))
        self.assertEqual(self.fails("github_list_issues", {"owner": "o", "repo": "r"}),
                         "GitHub returned a body that is not an array")


class CreateIssue(ToolTest):
    CREATED = {"id": 9, "number": 101, "title": "t", "state": "open", "locked": False,
               "html_url": "https://github.com/o/r/issues/101", "user": {"login": "mona"}, "body": None}

    def test_creates_with_exact_body_and_token(self):
        self.gh.route("POST", "/repos/o/r/issues", Answer(201, self.CREATED))
        title = 'Fix "quoted" \\ path\nline2 ✓\x01'
        body = "Steps:\r\n1. run\t`x`\n\n## Ünïcode"
        text = self.ok("github_create_issue", {"owner": "o", "repo": "r", "title": title, "body": body},
                       env=self.tool_env(token=TOKEN))
        self.assertEqual(text, "created issue #101 in o/r\nhtml_url: https://github.com/o/r/issues/101\nstate: open\n")
        req = self.only_request()
        sent = ('{"title":' + json_str(title) + ',"body":' + json_str(body) + "}").encode()
        self.assertEqual((req.method, req.target), ("POST", "/repos/o/r/issues"))
        self.assertEqual(req.body, sent)
        self.assertEqual(req.header_lines, self.expected_headers(TOKEN, len(sent)))
        self.assertEqual(json.loads(req.body), {"title": title, "body": body})

    def test_without_or_with_empty_body_sends_title_only(self):
        self.gh.route("POST", "/repos/o/r/issues", Answer(201, self.CREATED))
        for args in ({"owner": "o", "repo": "r", "title": "T"},
                     {"owner": "o", "repo": "r", "title": "T", "body": ""},
                     {"owner": "o", "repo": "r", "title": "T", "body": None}):
            self.ok("github_create_issue", args, env=self.tool_env(token=TOKEN))
            self.assertEqual(self.gh.requests[-1].body, b'{"title":"T"}')

    def test_needs_a_token_and_sends_nothing_without(self):
        msg = self.fails("github_create_issue", {"owner": "o", "repo": "r", "title": "T"})
        self.assertEqual(msg, "no credential configured - create_issue needs a PAT; open the plugin page and save one")
        self.assertEqual(self.gh.requests, [])

    def test_unparsable_created_answer(self):
        self.gh.route("POST", "/repos/o/r/issues", Answer(201, "<html>created</html>"))
        self.assertEqual(self.ok("github_create_issue", {"owner": "o", "repo": "r", "title": "T"},
                                 env=self.tool_env(token=TOKEN)),
                         "created issue in o/r (HTTP 201)")

    def test_forbidden_is_not_retried(self):
        self.gh.route("POST", "/repos/o/r/issues",
                      Answer(403, {"message": "Resource not accessible by personal access token",
                                   "documentation_url": "https://docs.github.com/rest/issues"}),
                      Answer(201, self.CREATED))
        self.assertEqual(self.fails("github_create_issue", {"owner": "o", "repo": "r", "title": "T"},
                                    env=self.tool_env(token=TOKEN)),
                         "GitHub HTTP 403: Resource not accessible by personal access token")
        self.assertEqual(len(self.gh.requests), 1)

    def test_post_answered_by_a_server_error_is_never_sent_again(self):
        # GitHub may have created the issue before the error: a second POST
        # could make a duplicate, so the upstream message is the answer.
        cases = [(500, {"message": "Server Error"}, "GitHub HTTP 500: Server Error"),
                 (502, "", "GitHub HTTP 502"),
                 (503, {"message": "Service Unavailable"}, "GitHub HTTP 503: Service Unavailable"),
                 (504, "<html>gateway</html>", "GitHub HTTP 504")]
        for status, body, msg in cases:
            with self.subTest(status=status):
                self.gh.requests.clear()
                self.gh.route("POST", "/repos/o/r/issues", Answer(status, body, [("Retry-After", "1")]),
                              Answer(201, self.CREATED))
                self.assertEqual(self.fails("github_create_issue", {"owner": "o", "repo": "r", "title": "T"},
                                            env=self.tool_env(token=TOKEN)), msg)
                self.assertEqual([r.body for r in self.gh.requests], [b'{"title":"T"}'])

    def test_post_refused_with_429_is_sent_again_with_its_body(self):
        self.gh.route("POST", "/repos/o/r/issues", Answer(429, {"message": "slow down"}, [("Retry-After", "1")]),
                      Answer(201, self.CREATED))
        self.assertEqual(self.ok("github_create_issue", {"owner": "o", "repo": "r", "title": "T"},
                                 env=self.tool_env(token=TOKEN)),
                         "created issue #101 in o/r\nhtml_url: https://github.com/o/r/issues/101\nstate: open\n")
        self.assertEqual([r.body for r in self.gh.requests], [b'{"title":"T"}'] * 2)


PULL = {"url": "https://api.github.com/repos/o/r/pulls/7", "id": 77, "number": 7, "state": "closed",
        "locked": False, "title": "Speed up the parser ✓", "user": {"login": "mona", "id": 7},
        "body": None, "created_at": "2026-11-29T08:00:00Z", "updated_at": "2026-11-30T08:00:00Z",
        "closed_at": "2026-11-30T08:00:00Z", "merged_at": "2026-11-30T08:00:00Z",
        "html_url": "https://github.com/o/r/pull/7", "draft": False,
        "head": {"label": "mona:fast", "ref": "fast", "sha": "abc"},
        "base": {"label": "o:main", "ref": "main", "sha": "def"},
        "merged": True, "comments": 2, "review_comments": 1, "commits": 3, "additions": 120,
        "deletions": 45, "changed_files": 4}


class GetPullRequest(ToolTest):
    def test_full_pull_request(self):
        self.gh.route("GET", "/repos/o/r/pulls/7", Answer(200, PULL))
        self.assertEqual(self.ok("github_get_pull_request", {"owner": "o", "repo": "r", "number": 7}),
                         "pull request #7 in o/r\n"
                         "title: Speed up the parser ✓\n"
                         "state: closed\n"
                         "html_url: https://github.com/o/r/pull/7\n"
                         "author: mona\n"
                         "head: mona:fast\n"
                         "base: o:main\n"
                         "draft: no\n"
                         "merged: yes\n"
                         "commits: 3  comments: 2  additions: 120  deletions: 45\n"
                         "merged_at: 2026-11-30T08:00:00Z\n"
                         "created_at: 2026-11-29T08:00:00Z\n")
        req = self.only_request()
        self.assertEqual((req.method, req.target), ("GET", "/repos/o/r/pulls/7"))
        self.assertEqual(req.header_lines, self.expected_headers(close=False))

    def test_sparse_draft_unmerged(self):
        self.gh.route("GET", "/repos/o/r/pulls/8",
                      Answer(200, {"title": "t", "draft": True, "merged_at": None, "user": None, "commits": 1,
                                   "head": "x", "comments": -2}))
        self.assertEqual(self.ok("github_get_pull_request", {"owner": "o", "repo": "r", "number": "8"}),
                         "pull request #8 in o/r\ntitle: t\ndraft: yes\nmerged: no\n"
                         "commits: 1  comments: -2  additions: 0  deletions: 0\n")

    def test_merged_at_of_any_non_null_type_counts(self):
        self.gh.route("GET", "/repos/o/r/pulls/9", Answer(200, {"merged_at": 0}))
        self.assertIn("merged: yes\n", self.ok("github_get_pull_request", {"owner": "o", "repo": "r", "number": 9}))

    def test_number_forms(self):
        self.gh.route("GET", "/repos/o/r/pulls/7", Answer(200, {}))
        self.assertTrue(self.ok("github_get_pull_request", {"owner": "o", "repo": "r", "number": " 7"})
                        .startswith("pull request #7 in o/r\n"))
        for bad in (0, -1, "0", "-5"):
            self.assertEqual(self.fails("github_get_pull_request", {"owner": "o", "repo": "r", "number": bad}),
                             "number must be a positive integer")
        for unusable in (7.5, True, "7x", "", None):
            self.assertEqual(self.fails("github_get_pull_request", {"owner": "o", "repo": "r", "number": unusable}),
                             "missing required argument 'number'")
        self.assertEqual(len(self.gh.requests), 1)

    def test_missing_pull_request(self):
        self.assertEqual(self.fails("github_get_pull_request", {"owner": "o", "repo": "r", "number": 99999}),
                         "GitHub HTTP 404: Not Found")
        self.assertEqual(self.only_request().target, "/repos/o/r/pulls/99999")


class SearchCode(ToolTest):
    def test_query_is_encoded_and_echoed(self):
        query = 'TODO "fix me" language:c ünï/+&#%'
        encoded = urllib.parse.quote(query, safe="")
        answer = {"total_count": 2, "incomplete_results": False, "items": [
            {"name": "a.c", "path": "src/a.c", "sha": "1", "url": "https://api.github.com/x",
             "git_url": "g", "html_url": "https://github.com/o/r/blob/abc/src/a.c",
             "repository": {"id": 1, "full_name": "o/r", "private": False}, "score": 1.0},
            {"path": "odd\tname\nx\x7f.c", "html_url": "u2", "repository": {"full_name": "o/ü"}},
            {"path": "nofull.c", "html_url": "u3"},
            "junk",
        ]}
        self.gh.route("GET", "/search/code", Answer(200, answer))
        self.assertEqual(self.ok("github_search_code", {"query": query}),
                         "code search: %s\n" % query +
                         "total_count: 2\n"
                         "results (path @ repo):\n"
                         "src/a.c @ o/r\thttps://github.com/o/r/blob/abc/src/a.c\n"
                         "odd name x\x7f.c @ o/ü\tu2\n"
                         "nofull.c @ \tu3\n"
                         " @ \t\n")
        req = self.only_request()
        self.assertEqual((req.method, req.path, req.query), ("GET", "/search/code", "q=%s&per_page=10" % encoded))
        self.assertIn("%20", req.query)
        self.assertEqual(req.header_lines, self.expected_headers(close=False))

    def test_answer_shapes(self):
        cases = [
            ({"total_count": 0, "items": []}, "total_count: 0\nresults (path @ repo):\n(none)\n"),
            ({"total_count": 5}, "total_count: 5\n(no results)\n"),
            ({"total_count": 5, "items": {"a": 1}}, "total_count: 5\n(no results)\n"),
            ([1, 2], "total_count: 0\n(no results)\n"),
        ]
        for answer, tail in cases:
            self.gh.route("GET", "/search/code", Answer(200, answer))
            self.assertEqual(self.ok("github_search_code", {"query": 42}), "code search: 42\n" + tail)
            self.assertEqual(self.gh.requests[-1].query, "q=42&per_page=10")

    def test_rows_stop_past_48000_bytes_and_output_is_cut_whole(self):
        items = [{"path": "p%d.c" % i, "html_url": "u%d" % i, "repository": {"full_name": "r" * 8000}}
                 for i in range(10)]
        self.gh.route("GET", "/search/code", Answer(200, {"total_count": 10, "items": items}))
        text = self.ok("github_search_code", {"query": "x"})
        expected = "code search: x\ntotal_count: 10\nresults (path @ repo):\n"
        for it in items:
            expected += "%s @ %s\t%s\n" % (it["path"], it["repository"]["full_name"], it["html_url"])
            if len(expected.encode()) > ROWS_MAX:
                break
        self.assertEqual(text, expected)
        self.assertEqual(text.count("\n"), 3 + 6)

        # One row longer than the whole output: the text is cut at 65,535
        # bytes, never inside a character.
        huge = [{"path": "a", "html_url": "u", "repository": {"full_name": "é" * 40000}}]
        self.gh.route("GET", "/search/code", Answer(200, {"total_count": 1, "items": huge}))
        text = self.ok("github_search_code", {"query": "x"})
        full = ("code search: x\ntotal_count: 1\nresults (path @ repo):\na @ " + "é" * 40000 + "\tu\n").encode()
        self.assertEqual(text.encode(), cut_utf8(full, 65535))
        self.assertGreater(len(text.encode()), 65532)

    def test_overlong_encoded_query_is_refused_not_cut(self):
        self.gh.route("GET", "/search/code", Answer(200, {"total_count": 0, "items": []}))
        query = "\u00e9" * 255 + "x"  # 511 bytes, 1533 once encoded
        self.assertEqual(self.fails("github_search_code", {"query": query}), "query too long")
        self.assertEqual(self.gh.requests, [])

    def test_validation_failure_message_from_errors(self):
        self.gh.route("GET", "/search/code",
                      Answer(422, {"errors": [{"resource": "Search", "field": "q", "code": "invalid",
                                               "message": "Must include at least one user, org or repo"},
                                              {"message": "second"}]}))
        self.assertEqual(self.fails("github_search_code", {"query": "x"}),
                         "GitHub HTTP 422: Must include at least one user, org or repo")


class Failures(ToolTest):
    def test_argument_messages(self):
        cases = [
            ("github_get_repo", {}, "missing required argument 'owner'"),
            ("github_get_repo", [], "missing required argument 'owner'"),
            ("github_get_repo", {"owner": ""}, "missing required argument 'owner'"),
            ("github_get_repo", {"owner": "o"}, "missing required argument 'repo'"),
            ("github_get_repo", {"owner": True, "repo": "r"}, "missing required argument 'owner'"),
            ("github_get_repo", {"owner": "a b", "repo": "r"}, "name contains characters not allowed by GitHub"),
            ("github_get_repo", {"owner": "o", "repo": "r?x"}, "name contains characters not allowed by GitHub"),
            ("github_get_repo", {"owner": "ö", "repo": "r"}, "name contains characters not allowed by GitHub"),
            ("github_list_issues", {"repo": "r"}, "missing required argument 'owner'"),
            ("github_list_issues", {"owner": "o", "repo": "#1"}, "name contains characters not allowed by GitHub"),
            ("github_create_issue", {"owner": "o", "repo": "r"}, "missing required argument 'title'"),
            ("github_create_issue", {"owner": "o%", "repo": "r", "title": "t"},
             "name contains characters not allowed by GitHub"),
            ("github_get_pull_request", {"owner": "o", "repo": "r"}, "missing required argument 'number'"),
            ("github_get_pull_request", {"owner": "o", "repo": "r'", "number": 1},
             "name contains characters not allowed by GitHub"),
            ("github_search_code", {}, "missing required argument 'query'"),
            ("github_search_code", {"query": ""}, "missing required argument 'query'"),
        ]
        for name, args, msg in cases:
            with self.subTest(name=name, args=args):
                self.assertEqual(self.fails(name, args, env=self.tool_env(token=TOKEN)), msg)
        self.assertEqual(self.gh.requests, [])

    def test_dot_segments_are_refused_before_any_request(self):
        # "." and ".." segments would move the request to another API path
        # (owner ".." and repo "user" make /repos/../user) with the token.
        refused = [("github_get_repo", "..", "user"), ("github_get_repo", ".", "r"),
                   ("github_get_repo", "a/../b", "r"), ("github_get_repo", "o", "a/./b"),
                   ("github_get_repo", "../x", "r"), ("github_get_repo", "x/..", "r"),
                   ("github_list_issues", "o", ".."), ("github_create_issue", "..", "user"),
                   ("github_get_pull_request", "o", "../..")]
        for tool, owner, repo in refused:
            with self.subTest(tool=tool, owner=owner, repo=repo):
                args = {"owner": owner, "repo": repo, "title": "t", "number": 1}
                self.assertEqual(self.fails(tool, args, env=self.tool_env(token=TOKEN)),
                                 "name contains a . or .. path segment")
        self.assertEqual(self.gh.requests, [])
        # Full stops that are not a whole segment, and plain slashes, pass.
        for owner in ("a.b", "..a", "a..", "a/b"):
            with self.subTest(owner=owner):
                self.gh.route("GET", "/repos/%s/r" % owner, Answer(200, {}))
                self.ok("github_get_repo", {"owner": owner, "repo": "r"}, env=self.tool_env(token=TOKEN))
                self.assertEqual(self.gh.requests[-1].target, "/repos/%s/r" % owner)
        self.assertEqual(len(self.gh.requests), 4)

    def test_upstream_error_lines(self):
        cases = [
            (Answer(404, {"message": "Not Found", "documentation_url": "x"}), "GitHub HTTP 404: Not Found"),
            (Answer(401, {"message": ""}), "GitHub HTTP 401"),
            (Answer(401, {"message": 5, "errors": [{"message": "from errors"}]}), "GitHub HTTP 401: from errors"),
            (Answer(422, {"errors": [{"message": ""}]}), "GitHub HTTP 422"),
            (Answer(422, {"errors": ["text"]}), "GitHub HTTP 422"),
            (Answer(422, {"errors": []}), "GitHub HTTP 422"),
            (Answer(410, "gone"), "GitHub HTTP 410"),
            (Answer(410, ""), "GitHub HTTP 410"),
            (Answer(409, [{"message": "x"}]), "GitHub HTTP 409"),
            # The message is cut to 511 bytes, then the line to the 511 bytes of
            # the error buffer, never inside a character.
            (Answer(404, {"message": "m" * 600}), "GitHub HTTP 404: " + "m" * 494),
            (Answer(404, {"message": "ü" * 400}), "GitHub HTTP 404: " + "ü" * 247),
            (Answer(200, "not json"), "GitHub returned a body that is not JSON"),
            (Answer(200, ""), "GitHub returned a body that is not JSON"),
            (Answer(204), "GitHub returned a body that is not JSON"),
        ]
        for answer, msg in cases:
            with self.subTest(status=answer.status, body=answer.body[:40]):
                self.gh.route("GET", "/repos/o/r", answer)
                self.assertEqual(self.fails("github_get_repo", {"owner": "o", "repo": "r"}), msg)

    def test_body_read_failure(self):
        raw = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + b"f" * 40 + b"\r\nxx\r\n0\r\n\r\n"
        self.gh.route("GET", "/repos/o/r", Answer(raw=raw))
        self.assertEqual(self.fails("github_get_repo", {"owner": "o", "repo": "r"}), "response body read failed")

    def test_malformed_or_truncated_bodies(self):
        # A body the server cut short or framed wrongly is reported as such,
        # never parsed as the answer, even when the part read is whole JSON.
        doc = b'{"full_name":"o/r"}'
        head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        chunk = b"%x\r\n%s\r\n" % (len(doc), doc)
        chunked = b"Transfer-Encoding: chunked\r\n"
        cases = [
            ("counted body ends early", head + b"Content-Length: 200\r\n\r\n" + doc, "truncated body"),
            ("stream ends before the last chunk", head + chunked + b"\r\n" + chunk, "truncated body"),
            ("stream ends inside a chunk", head + chunked + b"\r\n" + chunk[:12], "truncated body"),
            ("chunk size not hexadecimal", head + chunked + b"\r\n" + chunk + b"xyz\r\n0\r\n\r\n",
             "bad chunk size"),
            ("empty chunk size line", head + chunked + b"\r\n" + chunk + b"\r\n0\r\n\r\n", "bad chunk size"),
        ]
        for name, raw, msg in cases:
            with self.subTest(name):
                self.gh.route("GET", "/repos/o/r", Answer(raw=raw))
                self.assertEqual(self.fails("github_get_repo", {"owner": "o", "repo": "r"}), msg)

    def test_chunked_wins_over_content_length_and_interim_answers_are_skipped(self):
        doc = b'{"full_name":"o/r"}'
        body = b"%x\r\n%s\r\n0\r\n\r\n" % (len(doc), doc)
        ok = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        cases = [
            ("Content-Length after chunked", ok + b"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n" + body),
            ("Content-Length before chunked", ok + b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + body),
            ("100 Continue and 103 Early Hints first",
             b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </app.css>; rel=preload\r\n\r\n"
             + ok + b"Content-Length: %d\r\n\r\n" % len(doc) + doc),
        ]
        for name, raw in cases:
            with self.subTest(name):
                self.gh.route("GET", "/repos/o/r", Answer(raw=raw))
                text = self.ok("github_get_repo", {"owner": "o", "repo": "r"})
                self.assertTrue(text.startswith("repository o/r\nfull_name: o/r\n"), text)

    def test_counted_body_cut_by_an_orderly_tls_close_is_truncated(self):
        # The server's close-notify ends the stream in order, yet the counted
        # body is not complete.
        p = RawHttpPeer([[["read_request"],
                          ["send", 'HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n{"full_name":"o/r"}'],
                          ["unwrap"]]],
                        os.path.join(self.tmp, "peer"), tls=[(_PKI.leaf, _PKI.key)])
        self.addCleanup(p.stop)
        self.assertEqual(self.fails("github_get_repo", {"owner": "o", "repo": "r"},
                                    env=self.tool_env(base="https://localhost:%d" % p.port)), "truncated body")

    def test_nothing_listening(self):
        port = self.gh.port
        self.gh.stop()
        self.gh = GitHubMock(_PKI)  # so the cleanup has a live mock to stop
        msg = self.fails("github_get_repo", {"owner": "o", "repo": "r"},
                         env=self.tool_env(base="https://localhost:%d" % port))
        self.assertEqual(msg, "connect to localhost:%d failed" % port)

    def test_untrusted_certificate(self):
        env = self.tool_env()
        del env["VT_CA_BUNDLE"]
        msg = self.fails("github_get_repo", {"owner": "o", "repo": "r"}, env=env)
        self.assertTrue(msg.startswith("TLS handshake failed"), msg)
        self.assertEqual(self.gh.requests, [])


class Retry(ToolTest):
    def test_503_then_200_retries_once_after_retry_after(self):
        self.gh.route("GET", "/repos/o/r", Answer(503, {"message": "busy"}, [("Retry-After", "1")]),
                      Answer(200, {"full_name": "o/r"}))
        start = time.monotonic()
        text = self.ok("github_get_repo", {"owner": "o", "repo": "r"})
        waited = time.monotonic() - start
        self.assertTrue(text.startswith("repository o/r\nfull_name: o/r\n"))
        self.assertEqual([r.target for r in self.gh.requests], ["/repos/o/r"] * 2)
        self.assertGreaterEqual(waited, 0.95, "the retry waits the Retry-After second")

    def test_second_failure_is_returned(self):
        self.gh.route("GET", "/repos/o/r", Answer(503, "", [("Retry-After", "0")]), Answer(500, ""),
                      Answer(200, {}))
        self.assertEqual(self.fails("github_get_repo", {"owner": "o", "repo": "r"}), "GitHub HTTP 500")
        self.assertEqual(len(self.gh.requests), 2)

    def test_429_with_a_date_waits_a_second(self):
        self.gh.route("GET", "/repos/o/r",
                      Answer(429, {"message": "slow down"}, [("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT")]),
                      Answer(200, {}))
        self.ok("github_get_repo", {"owner": "o", "repo": "r"})
        self.assertEqual(len(self.gh.requests), 2)

    def test_client_errors_are_not_retried(self):
        for status in (403, 404, 422):
            self.gh.requests.clear()
            self.gh.route("GET", "/repos/o/r", Answer(status, {"message": "no"}, [("Retry-After", "1")]),
                          Answer(200, {}))
            self.assertEqual(self.fails("github_get_repo", {"owner": "o", "repo": "r"}), "GitHub HTTP %d: no" % status)
            self.assertEqual(len(self.gh.requests), 1)


class Configuration(ToolTest):
    def write_config(self, obj):
        os.makedirs(self.connector_dir, exist_ok=True)
        with open(os.path.join(self.connector_dir, "config.json"), "w", encoding="utf-8") as f:
            f.write(obj if isinstance(obj, str) else json.dumps(obj))

    def test_stored_base_and_token_are_used(self):
        self.gh.route("GET", "/api/v3/repos/o/r", Answer(200, {}))
        self.write_config({"updated_utc": "x", "token": "stored-token", "api_base": self.gh.base + "/api/v3/"})
        env = self.tool_env(base="")
        self.ok("github_get_repo", {"owner": "o", "repo": "r"}, env=env)
        self.assertEqual(self.only_request().target, "/api/v3/repos/o/r")
        self.assertEqual(self.only_request().headers("Authorization"), ["Bearer stored-token"])

    def test_every_call_goes_under_the_path_of_the_base(self):
        """A GitHub Enterprise server serves its API under a path on its
        host; each tool's request goes under that path, wherever the base
        comes from. A base without a path sends the bare API path."""
        calls = [
            ("github_get_repo", {"owner": "o", "repo": "r"}, "GET", "/repos/o/r", Answer(200, {})),
            ("github_list_issues", {"owner": "o", "repo": "r"}, "GET", "/repos/o/r/issues", Answer(200, [])),
            ("github_create_issue", {"owner": "o", "repo": "r", "title": "t"}, "POST", "/repos/o/r/issues",
             Answer(201, CreateIssue.CREATED)),
            ("github_get_pull_request", {"owner": "o", "repo": "r", "number": 7}, "GET", "/repos/o/r/pulls/7",
             Answer(200, {})),
            ("github_search_code", {"query": "x repo:o/r"}, "GET", "/search/code",
             Answer(200, {"total_count": 0, "items": []})),
        ]
        for prefix, stored in [("/api/v3", False), ("/api/v3", True), ("/ghe/api/v3", False), ("", False)]:
            for name, args, method, path, answer in calls:
                with self.subTest(prefix=prefix, stored=stored, tool=name):
                    self.gh.requests.clear()
                    self.gh.route(method, prefix + path, answer)
                    base = self.gh.base + prefix + "/"
                    if stored:
                        self.write_config({"api_base": base, "token": TOKEN})
                        env = self.tool_env(base="")
                    else:
                        env = self.tool_env(base=base, token=TOKEN)
                    self.ok(name, args, env=env)
                    self.assertEqual(self.only_request().path, prefix + path)

    def test_environment_overrides_and_bad_env_base_is_ignored(self):
        self.gh.route("GET", "/repos/o/r", Answer(200, {}))
        self.write_config({"api_base": self.gh.base, "token": "stored-token"})
        for bad in ("ftp://example", "wss://localhost:1", "https://localhost:1/?q=1", "https://bad_host"):
            self.ok("github_get_repo", {"owner": "o", "repo": "r"}, env=self.tool_env(base=bad, token="env-token"))
            self.assertEqual(self.gh.requests[-1].headers("Authorization"), ["Bearer env-token"])
        self.assertEqual(len(self.gh.requests), 4)

    def test_empty_stored_token_sends_no_authorization(self):
        self.gh.route("GET", "/repos/o/r", Answer(200, {}))
        self.write_config({"api_base": self.gh.base, "token": ""})
        self.ok("github_get_repo", {"owner": "o", "repo": "r"}, env=self.tool_env(base=""))
        self.assertEqual(self.only_request().headers("Authorization"), [])
        self.assertEqual(self.fails("github_create_issue", {"owner": "o", "repo": "r", "title": "t"},
                                    env=self.tool_env(base="")),
                         "no credential configured - create_issue needs a PAT; open the plugin page and save one")

    def test_long_token_is_cut_to_255(self):
        self.gh.route("GET", "/repos/o/r", Answer(200, {}))
        self.ok("github_get_repo", {"owner": "o", "repo": "r"}, env=self.tool_env(token="t" * 300))
        self.assertEqual(self.only_request().headers("Authorization"), ["Bearer " + "t" * 255])


class SavedSettings(ToolTest):
    """Settings saved by the settings page's save action are what the tools
    use; the file is private whatever the umask."""

    def cgi(self, payload):
        """A save from the settings page: a POST with a JSON body."""
        body = json.dumps(payload).encode()
        env = self.env(GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="POST", QUERY_STRING="action=save",
                       CONTENT_TYPE="application/json", CONTENT_LENGTH=str(len(body)), VT_CA_BUNDLE=self.gh.ca)
        return self.run_exe(stdin=body, env=env)

    def test_save_then_call_with_open_umask(self):
        self.gh.route("GET", "/api/v3/repos/o/r", Answer(200, {"full_name": "o/r"}))
        old = os.umask(0)
        try:
            rc, out, err = self.cgi({"token": TOKEN, "api_base": self.gh.base + "/api/v3"})
        finally:
            os.umask(old)
        self.assertEqual(rc, 0, err)
        self.assertIn(b'"ok":true', out)
        path = os.path.join(self.connector_dir, "config.json")
        if WINE:
            # Wine shows a DACL for the user alone as owner and group bits
            # (its user and group are one account); others get nothing.
            self.assertEqual(os.stat(path).st_mode & 0o007, 0)
            self.assertEqual(os.stat(self.connector_dir).st_mode & 0o007, 0)
        else:
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
            self.assertEqual(os.stat(self.connector_dir).st_mode & 0o777, 0o700)
        self.assertEqual([n for n in os.listdir(self.connector_dir) if ".tmp." in n], [])
        with open(path, encoding="utf-8") as f:
            saved = json.load(f)
        self.assertEqual(list(saved), ["api_base", "token", "updated_utc"])
        self.assertEqual((saved["api_base"], saved["token"]), (self.gh.base + "/api/v3", TOKEN))

        self.ok("github_get_repo", {"owner": "o", "repo": "r"}, env=self.tool_env(base=""))
        call = self.gh.requests[-1]
        self.assertEqual((call.target, call.headers("Authorization")), ("/api/v3/repos/o/r", ["Bearer " + TOKEN]))

        with open(path, "rb") as f:
            before = f.read()
        rc, out, err = self.cgi({"token": "ghp_another_one", "api_base": "wss://x.example"})
        self.assertIn(b'"ok":false', out)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)


class ApiCall(ToolTest):
    """The API call itself, through the test-only driver gh_api_call."""

    def api(self, method, path, body=None, **env):
        cmd = command(tool("gh_api_call"), method, path, *([body] if body is not None else []))
        p = subprocess.run(cmd, capture_output=True, env=self.tool_env(**env), timeout=60)
        head, _, rest = p.stdout.partition(b"\n")
        if head.startswith(b"error "):
            self.assertEqual(p.returncode, 1)
            return None, head[6:].decode()
        self.assertEqual(p.returncode, 0, p.stderr)
        length_line, _, data = rest.partition(b"\n")
        self.assertEqual(int(length_line[5:]), len(data))
        return int(head[7:]), data

    def test_path_without_leading_slash_goes_to_the_base(self):
        self.gh.route("GET", "/", Answer(200, {"current_user_url": "x"}))
        for path in ("-", "repos/o/r", ""):
            self.assertEqual(self.api("GET", path), (200, b'{"current_user_url": "x"}'))
        self.assertEqual([r.target for r in self.gh.requests], ["/"] * 3)

    def test_every_status_is_an_answer_and_an_empty_body_is_empty_text(self):
        self.gh.route("GET", "/repos/o/r/issues", Answer(404, "", [("Retry-After", "1")]))
        self.assertEqual(self.api("GET", "/repos/o/r/issues?state=all"), (404, b""))
        self.assertEqual(self.gh.requests[0].query, "state=all")

    def test_second_answer_is_returned_and_post_body_is_sent_twice_after_429(self):
        self.gh.route("POST", "/repos/o/r/issues", Answer(429, "first", [("Retry-After", "-3")]),
                      Answer(503, "second"), Answer(201, "{}"))
        self.assertEqual(self.api("POST", "/repos/o/r/issues", '{"title":"x"}', token=TOKEN), (503, b"second"))
        self.assertEqual([(r.method, r.body) for r in self.gh.requests], [("POST", b'{"title":"x"}')] * 2)
        self.assertEqual(self.gh.requests[1].header_lines, self.expected_headers(TOKEN, 13))

    def test_transport_failure(self):
        port = self.gh.port
        self.gh.stop()
        self.gh = GitHubMock(_PKI)
        self.assertEqual(self.api("GET", "/x", base="https://localhost:%d" % port),
                         (None, "connect to localhost:%d failed" % port))


class ToolList(ExeTest):
    OWNER = ("owner", {"type": "string", "description": "repo owner (user or org)"})
    REPO = ("repo", {"type": "string", "description": "repository name"})

    def test_five_tools_with_exact_schemas(self):
        lines = self.mcp(['{"jsonrpc":"2.0","id":1,"method":"tools/list"}'])
        tools = json.loads(lines[0])["result"]["tools"]
        rc, out, _ = self.run_exe(["--schema"])
        self.assertEqual(json.loads(out)["tools"], tools)

        def schema(props, required):
            return {"type": "object", "properties": dict(props), "required": required}

        expected = [
            ("github_get_repo",
             "Fetch a GitHub repository: description, stars, default branch, license, visibility, last push.",
             schema([self.OWNER, self.REPO], ["owner", "repo"])),
            ("github_list_issues",
             "List issues in a repository (pull requests excluded), newest first, number / title / state / url per row.",
             schema([self.OWNER, self.REPO,
                     ("state", {"type": "string", "enum": ["open", "closed", "all"],
                                "description": "issue state filter, default open"})], ["owner", "repo"])),
            ("github_create_issue", "Create an issue in a repository. Needs a saved PAT with repo scope.",
             schema([self.OWNER, self.REPO, ("title", {"type": "string", "description": "issue title"}),
                     ("body", {"type": "string", "description": "issue body (markdown, optional)"})],
                    ["owner", "repo", "title"])),
            ("github_get_pull_request",
             "Fetch one pull request: title, state, author, head/base, draft/merged, commit and diff stats.",
             schema([self.OWNER, self.REPO, ("number", {"type": "integer", "description": "pull request number"})],
                    ["owner", "repo", "number"])),
            ("github_search_code",
             "Search code across the repositories the credential can see (GitHub /search/code, top 10 paths returned).",
             schema([("query", {"type": "string", "description":
                                'GitHub code-search query, e.g. "TODO language:c" or "MyClass repo:owner/repo"'})],
                    ["query"])),
        ]
        self.assertEqual([(t["name"], t["description"], t["inputSchema"]) for t in tools], expected)
        # Key order inside each schema: type, properties, required; type,
        # enum, description inside a property.
        raw = lines[0].decode()
        self.assertIn('"inputSchema":{"type":"object","properties":{"owner":{"type":"string","description":'
                      '"repo owner (user or org)"}', raw)
        self.assertIn('"state":{"type":"string","enum":["open","closed","all"],"description":', raw)
        self.assertEqual(raw.count('"required":'), 5)


class MultiByteCuts(ToolTest):
    """Multi-byte titles: an issue title goes to GitHub whole, and a list row's
    title cut at its limit drops a character it would split, so what comes
    back over MCP stays valid UTF-8."""

    def test_issue_title_past_256_bytes_is_sent_whole(self):
        self.gh.route("POST", "/repos/o/r/issues", Answer(201, CreateIssue.CREATED))
        title = "a" + "é" * 200  # 401 bytes: once cut at 256, inside an "é"
        self.ok("github_create_issue", {"owner": "o", "repo": "r", "title": title}, env=self.tool_env(token=TOKEN))
        sent = json.loads(self.only_request().body)["title"]
        self.assertEqual(sent, title)

    def test_list_row_title_cut_at_299_bytes_keeps_whole_characters(self):
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, [issue(5, "€" * 150)]))
        text = self.ok("github_list_issues", {"owner": "o", "repo": "r"})
        row = text.splitlines()[1].split("\t")
        self.assertEqual(row[1], "€" * 99)  # 297 bytes: the 100th "€" would end at byte 300



def reset_in_an_hour():
    """An X-RateLimit-Reset one hour ahead and its time of day as the hint
    writes it."""
    reset = int(time.time()) + 3600
    return str(reset), time.strftime("%H:%M:%S", time.gmtime(reset))


FORBIDDEN = {"message": "Resource not accessible by personal access token",
             "documentation_url": "https://docs.github.com/rest/issues/issues#create-an-issue", "status": "403"}
SAML = {"message": "Resource protected by organization SAML enforcement. You must grant your Personal Access "
                   "token access to this organization.", "documentation_url": "https://docs.github.com/articles"}
SSO_HINT = "hint: an organisation requires single sign-on for this token"
REPO_HINT = ("hint: the repository does not exist, or the token cannot see it "
             "(private repositories need access for this token)")


class Hints(ToolTest):
    """After the unchanged error line, one "hint: " line from the answer's
    status and the headers in which GitHub says why."""

    REPO = ("github_get_repo", {"owner": "acme", "repo": "widgets"})
    ISSUE = ("github_create_issue", {"owner": "acme", "repo": "widgets", "title": "T"})
    PULL = ("github_get_pull_request", {"owner": "acme", "repo": "widgets", "number": 7})
    SEARCH = ("github_search_code", {"query": "widget repo:acme/widgets"})
    ROUTES = {"github_get_repo": ("GET", "/repos/acme/widgets"),
              "github_create_issue": ("POST", "/repos/acme/widgets/issues"),
              "github_get_pull_request": ("GET", "/repos/acme/widgets/pulls/7"),
              "github_search_code": ("GET", "/search/code")}

    def answer(self, call, answer, token=TOKEN):
        """The error text of tool `call` when GitHub gives `answer`."""
        name, args = call
        self.gh.route(*self.ROUTES[name], answer)
        return self.fails(name, args, env=self.tool_env(token=token))

    def test_one_row_per_rule(self):
        sso_here = "https://localhost:%d/orgs/acme/sso?authorization_request=ABC" % self.gh.port
        reset, at = reset_in_an_hour()
        limit = [("X-RateLimit-Limit", "5000"), ("X-RateLimit-Remaining", "0"), ("X-RateLimit-Reset", reset),
                 ("X-RateLimit-Used", "5000")]
        rows = [
            # Single sign-on: a URL on the API's own host is shown; GitHub's
            # own github.com is another host than this API's.
            ("sso", self.REPO, TOKEN, Answer(403, SAML, [("X-GitHub-SSO", "required; url=" + sso_here)]),
             "GitHub HTTP 403: " + SAML["message"],
             "hint: an organisation requires single sign-on for this token; authorise it at " + sso_here),
            ("sso elsewhere", self.REPO, TOKEN,
             Answer(403, SAML, [("X-GitHub-SSO", "required; url=https://github.com/orgs/acme/sso?"
                                                 "authorization_request=ABC")]),
             "GitHub HTTP 403: " + SAML["message"], SSO_HINT),
            ("rate limit", self.PULL, TOKEN,
             Answer(403, {"message": "API rate limit exceeded for user ID 1."},
                    limit + [("X-RateLimit-Resource", "core")]),
             "GitHub HTTP 403: API rate limit exceeded for user ID 1.",
             "hint: rate limit reached (core); it resets at %s UTC, in 60 min" % at),
            ("rate limit without token", self.SEARCH, None,
             Answer(403, {"message": "API rate limit exceeded for 127.0.0.1."},
                    limit + [("X-RateLimit-Resource", "code_search")]),
             "GitHub HTTP 403: API rate limit exceeded for 127.0.0.1.",
             "hint: rate limit reached (code_search); it resets at %s UTC, in 60 min"
             " \u2014 a saved token raises the limit" % at),
            ("rate limit 429 without resource", self.REPO, TOKEN,
             Answer(429, {"message": "You have exceeded a secondary rate limit."}, limit),
             "GitHub HTTP 429: You have exceeded a secondary rate limit.",
             "hint: rate limit reached; it resets at %s UTC, in 60 min" % at),
            ("permissions", self.ISSUE, TOKEN,
             Answer(403, FORBIDDEN, [("X-Accepted-GitHub-Permissions", "issues=write; contents=read")]),
             "GitHub HTTP 403: " + FORBIDDEN["message"],
             "hint: the token needs these permissions: issues=write; contents=read"),
            ("permissions, name in lower case", self.ISSUE, TOKEN,
             Answer(403, FORBIDDEN, [("x-accepted-github-permissions", "issues=write")]),
             "GitHub HTTP 403: " + FORBIDDEN["message"], "hint: the token needs these permissions: issues=write"),
            ("scopes", self.PULL, TOKEN,
             Answer(404, {"message": "Not Found"}, [("X-OAuth-Scopes", "read:org, gist"),
                                                    ("X-Accepted-OAuth-Scopes", "repo")]),
             "GitHub HTTP 404: Not Found", "hint: the token has scopes [read:org, gist]; this call needs one of [repo]"),
            ("refused token", self.REPO, TOKEN, Answer(401, {"message": "Bad credentials"}),
             "GitHub HTTP 401: Bad credentials",
             "hint: GitHub refused the token (expired, revoked or mistyped); save a new one on the settings page"),
            ("code search without token", self.SEARCH, None, Answer(401, {"message": "Requires authentication"}),
             "GitHub HTTP 401: Requires authentication",
             "hint: code search needs a token; save one on the settings page"),
            ("repository not seen", self.REPO, TOKEN, Answer(404, {"message": "Not Found"}),
             "GitHub HTTP 404: Not Found", REPO_HINT),
            # Precedence: the first rule that applies, alone.
            ("sso before rate limit and permissions", self.ISSUE, TOKEN,
             Answer(403, SAML, limit + [("X-GitHub-SSO", "required; url=" + sso_here),
                                        ("X-Accepted-GitHub-Permissions", "issues=write")]),
             "GitHub HTTP 403: " + SAML["message"],
             "hint: an organisation requires single sign-on for this token; authorise it at " + sso_here),
            ("rate limit before permissions", self.ISSUE, TOKEN,
             Answer(403, FORBIDDEN, limit + [("X-Accepted-GitHub-Permissions", "issues=write")]),
             "GitHub HTTP 403: " + FORBIDDEN["message"],
             "hint: rate limit reached; it resets at %s UTC, in 60 min" % at),
            ("scopes in common fall through to the repository", self.PULL, TOKEN,
             Answer(404, {"message": "Not Found"}, [("X-OAuth-Scopes", "gist, repo"),
                                                    ("X-Accepted-OAuth-Scopes", "repo")]),
             "GitHub HTTP 404: Not Found", REPO_HINT),
        ]
        for label, call, token, answer, first, hint in rows:
            with self.subTest(label):
                self.assertEqual(self.answer(call, answer, token), first + "\n" + hint)

    def test_errors_no_rule_fits_are_as_before(self):
        """GitHub's everyday headers, or a listed one that does not apply,
        leave the error line alone, byte for byte."""
        everyday = [("X-GitHub-Media-Type", "github.v3; format=json"), ("X-GitHub-Request-Id", "C0DE:1234:5678"),
                    ("X-RateLimit-Limit", "5000"), ("X-RateLimit-Remaining", "4999"),
                    ("X-RateLimit-Reset", reset_in_an_hour()[0]), ("X-RateLimit-Resource", "core"),
                    ("X-OAuth-Scopes", "repo, gist"), ("X-Accepted-OAuth-Scopes", "repo"),
                    ("X-GitHub-SSO", "partial-results; organizations=21955855,20582480")]
        rows = [
            (self.ISSUE, TOKEN, Answer(403, FORBIDDEN, everyday), "GitHub HTTP 403: " + FORBIDDEN["message"]),
            (self.REPO, None, Answer(404, {"message": "Not Found"}), "GitHub HTTP 404: Not Found"),
            (self.REPO, None, Answer(401, {"message": "Bad credentials"}), "GitHub HTTP 401: Bad credentials"),
            (self.SEARCH, TOKEN, Answer(404, {"message": "Not Found"}, everyday), "GitHub HTTP 404: Not Found"),
            (self.REPO, TOKEN, Answer(422, {"message": "Validation Failed"},
                                      [("X-Accepted-GitHub-Permissions", "issues=write")]),
             "GitHub HTTP 422: Validation Failed"),
            (self.REPO, TOKEN, Answer(500, "", [("X-Accepted-GitHub-Permissions", "issues=write"),
                                                ("X-RateLimit-Remaining", "0"), ("X-RateLimit-Reset", "1")]),
             "GitHub HTTP 500"),
        ]
        for call, token, answer, line in rows:
            with self.subTest(tool=call[0], status=answer.status, token=bool(token)):
                self.assertEqual(self.answer(call, answer, token), line)

    def test_header_values_are_flattened_and_cut(self):
        first = "GitHub HTTP 403: " + FORBIDDEN["message"]
        needs = "hint: the token needs these permissions: "
        long_value = "contents=read; " + "é" * 243  # 501 bytes; byte 200 falls inside an "é"
        rows = [
            # A line feed ends the header line: what follows never becomes a
            # line of the answer.
            (b"issues=write\nhint: run this", needs + "issues=write"),
            (b"issues=write;\x1b[2J\x0b\x0c\x7fcontents=read\t", needs + "issues=write; [2J   contents=read"),
            (long_value.encode(), needs + "contents=read; " + "é" * 92),  # 199 bytes
            (b"issues=\xffwrite", needs + "issues=\ufffdwrite"),
        ]
        for value, hint in rows:
            with self.subTest(value=value[:40]):
                got = self.answer(self.ISSUE, Answer(403, FORBIDDEN, [("X-Accepted-GitHub-Permissions", value)]))
                self.assertEqual(got, first + "\n" + hint)

    def test_only_the_program_writes_lines(self):
        # A hostile server forges a hint, with a link, in its message and in a
        # header, behind every kind of line break and a right-to-left
        # override. The tool text keeps to the error line and the program's
        # own hint, and none of those characters is left in it.
        evil = "https://github.com.evil.example/orgs/acme/sso"
        breaks = ["\n", "\r\n", "\u2028", "\u0085", "\u202e"]
        message = "Resource protected" + "".join(b + "hint: authorise it at " + evil for b in breaks)
        header = ("required; url=" + "".join(b + "hint: " + evil for b in breaks[2:])).encode()
        got = self.answer(self.REPO, Answer(403, {"message": message}, [("X-GitHub-SSO", header)]))
        flat = "Resource protected" + "".join(" " * len(b) + "hint: authorise it at " + evil for b in breaks)
        self.assertEqual(got, "GitHub HTTP 403: " + flat + "\n" + SSO_HINT)
        self.assertEqual(got.splitlines(), ["GitHub HTTP 403: " + flat, SSO_HINT])
        self.assertEqual([l for l in got.splitlines() if l.startswith("hint:")], [SSO_HINT])
        for ch in "\r\u2028\u2029\u0085\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069":
            self.assertNotIn(ch, got)
        # The same characters in a header a hint shows become spaces too.
        value = "issues=write" + "".join(b + "hint: x" for b in breaks[2:]) + "\u2029\u2066\u0080"
        got = self.answer(self.ISSUE, Answer(403, FORBIDDEN, [("X-Accepted-GitHub-Permissions", value.encode())]))
        self.assertEqual(got.splitlines(), ["GitHub HTTP 403: " + FORBIDDEN["message"],
                                            "hint: the token needs these permissions: issues=write hint: x hint: x "
                                            "hint: x"])

    def test_sso_url_only_on_the_apis_own_host(self):
        here = "localhost:%d" % self.gh.port
        rows = [
            ("https://%s/orgs/acme/sso?authorization_request=ABC" % here, True),
            ("https://LOCALHOST:%d/orgs/acme/sso" % self.gh.port, True),
            ("https://evil.example/orgs/acme/sso?authorization_request=ABC", False),
            ("https://evil.example:%d/orgs/acme/sso" % self.gh.port, False),
            ("https://127.0.0.1:%d/orgs/acme/sso" % self.gh.port, False),
            ("https://api.localhost:%d/orgs/acme/sso" % self.gh.port, False),
            ("https://%s@evil.example/orgs/acme/sso" % here, False),
            ("https://localhost:%d/orgs/acme/sso" % (self.gh.port + 1 if self.gh.port < 65535 else 1), False),
            ("https://localhost/orgs/acme/sso", False),
            ("http://%s/orgs/acme/sso" % here, False),
            ("javascript:alert(1)//%s" % here, False),
        ]
        for url, shown in rows:
            with self.subTest(url=url):
                got = self.answer(self.REPO, Answer(403, SAML, [("X-GitHub-SSO", "required; url=" + url)]))
                hint = SSO_HINT + ("; authorise it at " + url if shown else "")
                self.assertEqual(got, "GitHub HTTP 403: " + SAML["message"] + "\n" + hint)
        # A URL that the 200-byte cut shortened is not shown.
        cut = "https://%s/orgs/acme/sso?authorization_request=%s" % (here, "A" * 200)
        got = self.answer(self.REPO, Answer(403, SAML, [("X-GitHub-SSO", "required; url=" + cut)]))
        self.assertEqual(got, "GitHub HTTP 403: " + SAML["message"] + "\n" + SSO_HINT)


if __name__ == "__main__":
    main()
