"""CGI requests, process start to exit, each beside the floor program of the
MCP benchmark measured in the same run: one `action=status` request without a
token (no network), and one request for the settings page.

Target: each at most 1.5x the floor.
"""
import os
import shutil
import statistics
import subprocess
import tempfile

EXE = os.environ["PLUGIN_GITHUB"]
FLOOR = os.path.join(os.environ["VT_BUILD_DIR"], "floor")
SPAWN = os.path.join(os.environ["VT_BUILD_DIR"], "spawn")


def spawn(argv, env, rounds):
    """Median seconds of `rounds` runs through the static launcher, with
    standard input empty."""
    out = subprocess.run([SPAWN, str(rounds), "/dev/null", *argv], env=env, check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) / 1e9


def measure(env, batches=15, rounds=20):
    ours, floor = [], []
    for _ in range(batches):  # interleaved so drift hits both alike
        ours.append(spawn([EXE], env, rounds))
        floor.append(spawn([FLOOR], env, rounds))
    return statistics.median(ours), statistics.median(floor)


def main():
    work = tempfile.mkdtemp(prefix="vt-bench-cgi-")
    try:
        base = {"PATH": os.environ.get("PATH", ""), "VT_CONNECTOR_DIR": os.path.join(work, "connector"),
                "GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "GET", "SERVER_PROTOCOL": "HTTP/1.1"}
        # Both requests must answer as they do for a user before they are timed.
        for q, want in (("action=status", b'"has_token":false'), ("", b"<!DOCTYPE html>")):
            p = subprocess.run([EXE], env=dict(base, QUERY_STRING=q), capture_output=True, check=True)
            assert want in p.stdout, p.stdout[:200]
        rows = [("action=status, no token", dict(base, QUERY_STRING="action=status")),
                ("settings page", dict(base, QUERY_STRING=""))]
        for label, env in rows:
            ours, floor = measure(env)
            print(f"CGI {label:24s} {ours * 1e3:8.3f} ms   floor {floor * 1e3:8.3f} ms   "
                  f"ratio {ours / floor:.2f}x (target <= 1.5x)")
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
