"""A whole github_get_repo tool call over HTTPS to a loopback mock of the
GitHub API, process start to exit, beside curl fetching the same path; and
the tool process's peak memory.

Floors: the tool call takes at most 0.2x the time of curl, and its peak
resident set stays at or below 6 MB."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get("VT_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from github_mock import Answer, GitHubMock  # noqa: E402
from test_pki import make_pki  # noqa: E402

EXE = os.environ.get("PLUGIN_GITHUB") or os.path.join(ROOT, "build-bench", "plugin_github")
RUNS = int(os.environ.get("BENCH_RUNS", "40"))
TIME_RATIO_MAX = 0.2
RSS_MAX_KB = 6 * 1024

REPO = {"full_name": "octo-org/hello-world", "description": "Grüße ✓", "html_url": "https://github.com/octo-org/hello-world",
        "default_branch": "main", "language": "C", "license": {"spdx_id": "MIT"}, "visibility": "public",
        "stargazers_count": 1234, "forks_count": 56, "open_issues_count": 7, "archived": False,
        "pushed_at": "2026-12-01T10:00:00Z", "topics": ["x"] * 50, "owner": {"login": "octo-org"}}

CALL = (json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                    "params": {"name": "github_get_repo", "arguments": {"owner": "octo-org", "repo": "hello-world"}}})
        + "\n").encode()

# GNU time reports the peak resident set of the program it runs (kB). A
# child of this interpreter would report the interpreter's own pages, which
# the forked child holds until it runs the program.
TIME = "/usr/bin/time"


def timed(cmd, stdin, env):
    """Wall time of one run, process start to exit, and its output."""
    with tempfile.TemporaryFile() as inp:
        inp.write(stdin)
        inp.seek(0)
        t0 = time.perf_counter()
        p = subprocess.run(cmd, stdin=inp, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        t = time.perf_counter() - t0
    if p.returncode != 0:
        sys.exit("bench: %s failed: %s" % (cmd[0], p.stderr.decode(errors="replace")))
    return t, p.stdout


def main():
    if not os.path.exists(EXE):
        sys.exit("bench: no executable at %s" % EXE)
    with tempfile.TemporaryDirectory(prefix="vt-bench-") as tmp, GitHubMock(make_pki(tmp)) as gh:
        gh.route("GET", "/repos/octo-org/hello-world", Answer(200, REPO))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "VT_CONNECTOR_DIR": os.path.join(tmp, "conn"),
               "VT_CA_BUNDLE": gh.ca, "GITHUB_API_BASE": gh.base}
        tool = [EXE, "--mcp"]
        curl = ["curl", "-s", "-f", "--cacert", gh.ca, "-H", "Accept: application/vnd.github+json",
                "-H", "X-GitHub-Api-Version: 2022-11-28", gh.base + "/repos/octo-org/hello-world", "-o", "/dev/null"]

        _, out = timed(tool, CALL, env)
        res = json.loads(out)["result"]
        if res["isError"]:
            sys.exit("bench: tool call failed: %s" % res["content"][0]["text"])
        timed(curl, b"", env)

        tool_t, curl_t, floor_t = [], [], []
        for _ in range(RUNS):  # interleaved, so all see the same machine load
            tool_t.append(timed(tool, CALL, env)[0])
            curl_t.append(timed(curl, b"", env)[0])
            floor_t.append(timed(["true"], b"", env)[0])
        peak = subprocess.run([TIME, "-f", "%M", *tool], input=CALL, capture_output=True, env=env)
        if peak.returncode != 0:
            sys.exit("bench: peak run failed: %s" % peak.stderr.decode(errors="replace"))
        rss_kb = int(peak.stderr.decode().strip().splitlines()[-1])

    tool_ms = statistics.median(tool_t) * 1000
    curl_ms = statistics.median(curl_t) * 1000
    ratio = tool_ms / curl_ms
    print("github_get_repo tools/call over HTTPS, %d runs (median, process start to exit)" % RUNS)
    print("  plugin_github --mcp : %7.2f ms  (min %.2f)" % (tool_ms, min(tool_t) * 1000))
    print("  curl                : %7.2f ms  (min %.2f)" % (curl_ms, min(curl_t) * 1000))
    print("  true (process floor): %7.2f ms" % (statistics.median(floor_t) * 1000))
    print("  ratio               : %7.3f     floor <= %.2f  %s" % (ratio, TIME_RATIO_MAX,
                                                                     "ok" if ratio <= TIME_RATIO_MAX else "MISSED"))
    print("  peak RSS            : %7d kB  floor <= %d kB  %s" % (rss_kb, RSS_MAX_KB,
                                                                   "ok" if rss_kb <= RSS_MAX_KB else "MISSED"))


if __name__ == "__main__":
    main()
