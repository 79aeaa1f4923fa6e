"""Rate limit spent on repeated reads: ten identical github_list_issues calls
in one MCP session (input held open, each answer awaited) against the HTTPS
mock, which answers like GitHub: an ETag with every list, and "304 Not
Modified" to a request whose If-None-Match names the current one. GitHub
counts every answer but a 304 against the rate limit (60 an hour without a
token). Target: 1 of the 10 reads counted (without conditional requests,
all 10), and the same text for all ten."""
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.environ.get("VT_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))

from github_mock import Answer, GitHubMock  # noqa: E402
from test_pki import make_pki  # noqa: E402

EXE = os.environ.get("PLUGIN_GITHUB") or os.path.join(ROOT, "build-bench", "plugin_github")
READS = 10
TARGET = 1
ANSWER_WAIT = 30
PATH = "/repos/octo-org/hello-world/issues"
ISSUES = [{"number": n, "title": "Issue %d" % n, "state": "open",
           "html_url": "https://github.com/octo-org/hello-world/issues/%d" % n} for n in range(1, 31)]


def main():
    if not os.path.exists(EXE):
        sys.exit("bench: no executable at %s" % EXE)
    with tempfile.TemporaryDirectory(prefix="vt-bench-") as tmp, \
            GitHubMock(make_pki(tmp), keep_alive=True) as gh:
        gh.route("GET", PATH, Answer(200, ISSUES, [("X-RateLimit-Limit", "60")], etag='W/"issues-v1"'))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "VT_CONNECTOR_DIR": os.path.join(tmp, "conn"),
               "VT_CA_BUNDLE": gh.ca, "GITHUB_API_BASE": gh.base}
        proc = subprocess.Popen([EXE, "--mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=env)
        texts = []
        try:
            for i in range(READS):
                req = {"jsonrpc": "2.0", "id": i + 1, "method": "tools/call",
                       "params": {"name": "github_list_issues",
                                  "arguments": {"owner": "octo-org", "repo": "hello-world"}}}
                proc.stdin.write(json.dumps(req).encode() + b"\n")
                proc.stdin.flush()
                res = json.loads(proc.stdout.readline())["result"]
                if res["isError"]:
                    sys.exit("bench: tool call failed: %s" % res["content"][0]["text"])
                texts.append(res["content"][0]["text"])
        finally:
            proc.stdin.close()
            proc.wait(ANSWER_WAIT)
            proc.stdout.close()
        statuses = [r.status for r in gh.requests]
    counted = sum(1 for s in statuses if s != 304)
    same = all(t == texts[0] for t in texts)
    print("%d identical github_list_issues reads in one session: %d requests, %d answered 304 Not Modified"
          % (READS, len(statuses), statuses.count(304)))
    print("  rate-limited requests: %d   (without conditional requests: %d)   target <= %d  %s"
          % (counted, READS, TARGET, "ok" if counted <= TARGET and same else "MISSED"))
    print("  the ten answers' texts are %s" % ("identical" if same else "NOT identical"))


if __name__ == "__main__":
    main()
