"""Round trips per github_get_repo call on a slow network: five calls in one
MCP session (initialize answered, then THINK_S seconds as a client spends
them before its first call, then each call's answer awaited before the next,
input held open) through a loopback proxy that delays every chunk by D ms
each way, beside curl fetching the same URL five times in one run (one
connection, reused). The session runs as users get it (the connection warmed
up after initialize) and with VT_PRECONNECT=0.

Each call is given in round trips (2 x D), the median over several runs of
each (one busy moment on a shared machine can add a round trip to a single
run), and the connections of one run counted at the proxy. Targets: the first
call within 0.5 round trip of the later ones (at most 4.3 round trips without
the warm-up), each later one at most 1.2."""
import json
import os
import queue
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.environ.get("VT_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))

from delay_proxy import DelayProxy  # noqa: E402
from github_mock import Answer, GitHubMock  # noqa: E402
from test_pki import make_pki  # noqa: E402

EXE = os.environ.get("PLUGIN_GITHUB") or os.path.join(ROOT, "build-bench", "plugin_github")
DELAY_MS = int(os.environ.get("BENCH_DELAY_MS", "20"))
CALLS = 5
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
FIRST_MAX_RT = 4.3
FIRST_OVER_LATER_MAX_RT = 0.5
LATER_MAX_RT = 1.2
THINK_S = 0.5
ANSWER_WAIT = 30
PATH = "/repos/octo-org/hello-world"
REPO = {"full_name": "octo-org/hello-world", "description": "Grüße ✓", "default_branch": "main",
        "stargazers_count": 1234, "forks_count": 56, "open_issues_count": 7, "archived": False,
        "pushed_at": "2026-12-01T10:00:00Z", "license": {"spdx_id": "MIT"}, "visibility": "public"}


def mcp_calls(env):
    """Seconds per call of CALLS github_get_repo calls in one session."""
    proc = subprocess.Popen([EXE, "--mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    answers = queue.Queue()
    threading.Thread(target=lambda: [answers.put(l) for l in iter(proc.stdout.readline, b"")], daemon=True).start()
    took = []
    try:
        proc.stdin.write(b'{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05",'
                         b'"capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}\n')
        proc.stdin.flush()
        answers.get(timeout=ANSWER_WAIT)
        time.sleep(THINK_S)
        for i in range(CALLS):
            req = {"jsonrpc": "2.0", "id": i + 1, "method": "tools/call",
                   "params": {"name": "github_get_repo", "arguments": {"owner": "octo-org", "repo": "hello-world"}}}
            t0 = time.perf_counter()
            proc.stdin.write(json.dumps(req).encode() + b"\n")
            proc.stdin.flush()
            line = answers.get(timeout=ANSWER_WAIT)
            took.append(time.perf_counter() - t0)
            res = json.loads(line)["result"]
            if res["isError"]:
                sys.exit("bench: tool call failed: %s" % res["content"][0]["text"])
    finally:
        proc.stdin.close()
        proc.wait(ANSWER_WAIT)
        proc.stdout.close()
    return took


def curl_calls(url, ca):
    """Seconds per transfer of CALLS GETs of `url` in one curl run."""
    cmd = ["curl", "-s", "-f", "--http1.1", "--cacert", ca, "-H", "Accept: application/vnd.github+json",
           "-H", "X-GitHub-Api-Version: 2022-11-28", "-w", "%{time_total}\\n"]
    for _ in range(CALLS):
        cmd += ["-o", "/dev/null", url]
    p = subprocess.run(cmd, capture_output=True, timeout=ANSWER_WAIT)
    if p.returncode != 0:
        sys.exit("bench: curl failed (%d): %s" % (p.returncode, p.stderr.decode(errors="replace")))
    return [float(t) for t in p.stdout.split()]


def per_call_median(runs):
    """The median time of each call position over the runs."""
    return [statistics.median(r[i] for r in runs) for i in range(CALLS)]


def row(name, took, conns, rt):
    calls = "  ".join("%4.2f" % (t / rt) for t in took)
    print("  %-22s %s   connections: %d" % (name, calls, conns))


def main():
    if not os.path.exists(EXE):
        sys.exit("bench: no executable at %s" % EXE)
    rt = 2 * DELAY_MS / 1000.0
    with tempfile.TemporaryDirectory(prefix="vt-bench-") as tmp, \
            GitHubMock(make_pki(tmp), keep_alive=True) as gh:
        gh.route("GET", PATH, Answer(200, REPO))
        proxy = DelayProxy(gh.port, DELAY_MS)
        try:
            base = "https://localhost:%d" % proxy.port
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "VT_CONNECTOR_DIR": os.path.join(tmp, "conn"),
                   "VT_CA_BUNDLE": gh.ca, "GITHUB_API_BASE": base}
            cold_env = dict(env, VT_PRECONNECT="0")
            tool_runs, cold_runs, curl_runs = [], [], []
            for _ in range(RUNS):  # interleaved so drift hits all alike
                before = proxy.accepts
                tool_runs.append(mcp_calls(env))
                tool_conns = proxy.accepts - before
                before = proxy.accepts
                cold_runs.append(mcp_calls(cold_env))
                cold_conns = proxy.accepts - before
                before = proxy.accepts
                curl_runs.append(curl_calls(base + PATH, gh.ca))
                curl_conns = proxy.accepts - before
            tool, cold, curl = per_call_median(tool_runs), per_call_median(cold_runs), per_call_median(curl_runs)
        finally:
            proxy.stop()
    print("github_get_repo through a proxy delaying each chunk %d ms each way (round trip %d ms)"
          % (DELAY_MS, 2 * DELAY_MS))
    print("  time per call in round trips, calls 1..%d, median of %d runs; the sessions call %.1f s after "
          "initialize" % (CALLS, RUNS, THINK_S))
    row("plugin_github --mcp", tool, tool_conns, rt)
    row("  VT_PRECONNECT=0", cold, cold_conns, rt)
    row("curl, one run", curl, curl_conns, rt)
    first, later = tool[0] / rt, max(tool[1:]) / rt
    cold_first = cold[0] / rt
    print("  first call %.2f RT, later calls <= %.2f RT (curl: first %.2f, later <= %.2f)"
          % (first, later, curl[0] / rt, max(curl[1:]) / rt))
    print("  first call over later calls %.2f RT   target <= %.1f  %s"
          % (first - later, FIRST_OVER_LATER_MAX_RT, "ok" if first - later <= FIRST_OVER_LATER_MAX_RT else "MISSED"))
    print("  first call with VT_PRECONNECT=0 %.2f RT   target <= %.1f  %s"
          % (cold_first, FIRST_MAX_RT, "ok" if cold_first <= FIRST_MAX_RT else "MISSED"))
    print("  later calls <= %.2f RT   target <= %.1f  %s" % (later, LATER_MAX_RT,
                                                             "ok" if later <= LATER_MAX_RT else "MISSED"))


if __name__ == "__main__":
    main()
