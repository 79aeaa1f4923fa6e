"""Repeated reads in one MCP session are conditional: the server keeps the
ETag and body of each read's answer in memory and asks again with
If-None-Match; GitHub's 304 then brings back the kept body, so the tool's
text is byte for byte the same and the read costs no rate limit. Driven
through `--mcp` as clients drive it, against the HTTPS mock."""
import json
import os

from harness import ExeTest, main
from github_mock import Answer, GitHubMock
from test_pki import ModulePki

TOKEN = "ghp_CondToken0123456789"
OTHER_TOKEN = "ghp_OtherToken987654321"
ISSUES = [{"number": 3, "title": "Crash on start", "state": "open", "html_url": "https://github.com/o/r/issues/3"}]
NEWER = ISSUES + [{"number": 4, "title": "Slow start", "state": "open", "html_url": "https://github.com/o/r/issues/4"}]
RATE = [("X-RateLimit-Limit", "60"), ("X-RateLimit-Remaining", "59"), ("X-RateLimit-Reset", "1797166800")]
LIST = ("github_list_issues", {"owner": "o", "repo": "r"})

_PKI = ModulePki()
setUpModule, tearDownModule = _PKI.make, _PKI.remove


class CondTest(ExeTest):
    def setUp(self):
        super().setUp()
        self.gh = GitHubMock(_PKI, keep_alive=True)
        self.addCleanup(self.gh.stop)

    def session(self, **extra):
        extra.setdefault("GITHUB_API_BASE", self.gh.base)
        return self.mcp_session(self.env(VT_CA_BUNDLE=_PKI.ca, **extra))

    def call(self, session, name, arguments):
        """One tools/call, its answer awaited; returns the raw "result" text
        of the answer line, isError and text."""
        session.send(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                                 "params": {"name": name, "arguments": arguments}}))
        line = session.answer()
        res = json.loads(line)["result"]
        return line, res["isError"], res["content"][0]["text"]

    def conditions(self):
        """The If-None-Match values of every request so far, in order."""
        return [r.headers("If-None-Match") for r in self.gh.requests]

    def write_config(self, base, token):
        os.makedirs(self.connector_dir, exist_ok=True)
        with open(os.path.join(self.connector_dir, "config.json"), "w") as f:
            json.dump({"api_base": base, "token": token, "updated_utc": "2026-12-12T00:00:00Z"}, f)


class Conditional(CondTest):
    def test_a_repeated_read_is_answered_by_304_with_the_same_text(self):
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, ISSUES, RATE, etag='W/"v1"'))
        s = self.session(GITHUB_TOKEN=TOKEN)
        lines = [self.call(s, *LIST)[0] for _ in range(3)]
        self.assertEqual(self.conditions(), [[], ['W/"v1"'], ['W/"v1"']])
        self.assertEqual([r.status for r in self.gh.requests], [200, 304, 304])
        self.assertEqual(lines[1], lines[0])
        self.assertEqual(lines[2], lines[0])
        self.assertIn(b"#3\\tCrash on start", lines[0])
        self.assertEqual(s.close(), (0, []))

    def test_another_token_base_or_query_asks_unconditionally(self):
        other = GitHubMock(_PKI, keep_alive=True)
        self.addCleanup(other.stop)
        for mock in (self.gh, other):
            mock.route("GET", "/repos/o/r/issues", Answer(200, ISSUES, etag='"v1"'))
        # The token and the base come from config.json, read afresh by each
        # call, so one session sees them change.
        s = self.session(GITHUB_API_BASE=None)
        steps = [
            ("first read", self.gh, TOKEN, {}, []),
            ("same again", self.gh, TOKEN, {}, ['"v1"']),
            ("another token", self.gh, OTHER_TOKEN, {}, []),
            ("no token", self.gh, "", {}, []),
            ("another base", other, TOKEN, {}, []),
            ("another query", self.gh, TOKEN, {"state": "closed"}, []),
            ("the first one is still kept", self.gh, TOKEN, {}, ['"v1"']),
        ]
        for name, mock, token, args, expected in steps:
            with self.subTest(name):
                self.write_config(mock.base, token)
                before = len(mock.requests)
                _, err, text = self.call(s, LIST[0], dict(LIST[1], **args))
                self.assertFalse(err, text)
                self.assertEqual(len(mock.requests), before + 1)
                self.assertEqual(mock.requests[-1].headers("If-None-Match"), expected)
        self.assertEqual(s.close(), (0, []))

    def test_other_answers_replace_or_drop_the_kept_one(self):
        cases = {
            # a new ETag replaces the entry: the next read names it
            "200 with a new ETag": ([Answer(200, ISSUES, etag='"v1"'), Answer(200, NEWER, etag='"v2"')],
                                    [[], ['"v1"'], ['"v2"']], [200, 200, 304]),
            "200 without an ETag": ([Answer(200, ISSUES, etag='"v1"'), Answer(200, NEWER), Answer(200, ISSUES,
                                                                                               etag='"v1"')],
                                    [[], ['"v1"'], []], [200, 200, 200]),
            "an error answer": ([Answer(200, ISSUES, etag='"v1"'), Answer(404, {"message": "Not Found"}),
                                 Answer(200, ISSUES, etag='"v1"')],
                                [[], ['"v1"'], []], [200, 404, 200]),
            "an ETag with a control byte": ([Answer(200, ISSUES, [("ETag", b'"v\x01"')])],
                                            [[], [], []], [200, 200, 200]),
            "blanks after the ETag": ([Answer(200, ISSUES, [("etag", b'"v1" \t ')])],
                                      [[], ['"v1"'], ['"v1"']], [200, 200, 200]),
        }
        for name, (answers, conditions, statuses) in cases.items():
            with self.subTest(name):
                self.gh.requests.clear()
                self.gh.route("GET", "/repos/o/r/issues", *answers)
                s = self.session()
                texts = [self.call(s, *LIST)[2] for _ in range(3)]
                self.assertEqual(self.conditions(), conditions)
                self.assertEqual([r.status for r in self.gh.requests], statuses)
                if name == "200 with a new ETag":
                    self.assertNotEqual(texts[1], texts[0])
                    self.assertEqual(texts[2], texts[1])  # the kept body is the newer one
                self.assertEqual(s.close(), (0, []))

    def test_a_post_is_never_conditional(self):
        self.gh.route("POST", "/repos/o/r/issues", Answer(201, {"number": 5, "html_url": "u", "state": "open"},
                                                          etag='"p1"'))
        s = self.session(GITHUB_TOKEN=TOKEN)
        for _ in range(2):
            self.assertFalse(self.call(s, "github_create_issue", {"owner": "o", "repo": "r", "title": "T"})[1])
        self.assertEqual([(r.method, r.status) for r in self.gh.requests], [("POST", 201), ("POST", 201)])
        self.assertEqual(self.conditions(), [[], []])
        self.assertEqual(s.close(), (0, []))


class Bounds(CondTest):
    def read(self, s, repo):
        """Reads repo `repo`'s issues; returns the If-None-Match it sent."""
        before = len(self.gh.requests)
        _, err, text = self.call(s, "github_list_issues", {"owner": "o", "repo": repo})
        self.assertFalse(err, text)
        self.assertEqual(len(self.gh.requests), before + 1)
        return self.gh.requests[-1].headers("If-None-Match")

    def test_the_64_entry_bound_evicts_the_least_recently_used(self):
        for i in range(1, 66):
            self.gh.route("GET", "/repos/o/r%d/issues" % i, Answer(200, ISSUES, etag='"e%d"' % i))
        s = self.session()
        for i in range(1, 65):
            self.assertEqual(self.read(s, "r%d" % i), [])
        self.assertEqual(self.read(s, "r1"), ['"e1"'])  # r1 is now the most recently used
        self.assertEqual(self.read(s, "r65"), [])        # the 65th entry evicts r2
        self.assertEqual(self.read(s, "r1"), ['"e1"'])
        self.assertEqual(self.read(s, "r2"), [])
        self.assertEqual(self.read(s, "r4"), ['"e4"'])
        self.assertEqual(s.close(), (0, []))

    def test_the_4_mib_bound_evicts_the_least_recently_used(self):
        big = 1536 * 1024
        for i in range(1, 4):
            body = [dict(ISSUES[0], body="x" * big)]
            self.gh.route("GET", "/repos/o/b%d/issues" % i, Answer(200, body, etag='"b%d"' % i))
        s = self.session()
        for repo in ("b1", "b2"):
            self.assertEqual(self.read(s, repo), [])
        self.assertEqual(self.read(s, "b1"), ['"b1"'])
        self.assertEqual(self.read(s, "b3"), [])  # 4.5 MiB: b2, the least recently used, goes
        self.assertEqual(self.read(s, "b1"), ['"b1"'])
        self.assertEqual(self.read(s, "b3"), ['"b3"'])
        self.assertEqual(self.read(s, "b2"), [])
        self.assertEqual(s.close(), (0, []))


if __name__ == "__main__":
    main()
