"""MCP server throughput, cold start and peak memory, each beside the floor
program measured in the same run.

Targets: cold start (initialize + tools/list, process start to exit) at most
1.5x the floor; at least 400,000 ping requests per second through one
process; peak RSS at most 3 MB; lock-step round trip (one ping written, its
answer awaited with the pipe open, then the next) with a median at most 1.3x
the floor's.
"""
import os
import shutil
import socket
import statistics
import subprocess
import tempfile


def closed_port():
    """A loopback port nothing listens on (bound, then let go)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


EXE = os.environ["PLUGIN_GITHUB"]
FLOOR = os.path.join(os.environ["VT_BUILD_DIR"], "floor")
# Should the connection warm-up after initialize start (input that ends at
# once leaves it out), it meets a loopback port that refuses at once, never
# api.github.com.
ENV = {"PATH": os.environ.get("PATH", ""), "VT_CONNECTOR_DIR": tempfile.mkdtemp(prefix="vt-bench-"),
       "GITHUB_API_BASE": "https://127.0.0.1:%d" % closed_port()}


SPAWN = os.path.join(os.environ["VT_BUILD_DIR"], "spawn")


def spawn(argv, data_path, rounds):
    """Times `rounds` runs of argv through the static launcher; returns (median
    seconds, peak RSS KiB)."""
    out = subprocess.run([SPAWN, str(rounds), data_path, *argv], env=ENV, check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) / 1e9, int(out[1])


def lines_file(line, count):
    f = tempfile.NamedTemporaryFile(delete=False, suffix=".jsonl")
    f.write((line + "\n").encode() * count)
    f.close()
    return f.name


def throughput(line, count, rounds=3):
    path = lines_file(line, count)
    ours = min(spawn([EXE, "--mcp"], path, 1)[0] for _ in range(rounds))
    floor = min(spawn([FLOOR], path, 1)[0] for _ in range(rounds))
    os.unlink(path)
    return count / ours, count / floor


def cold_start(batches=15, rounds=20):
    path = lines_file('{"jsonrpc":"2.0","id":1,"method":"initialize"}\n{"jsonrpc":"2.0","id":2,"method":"tools/list"}', 1)
    ours, floor, rss = [], [], []
    for _ in range(batches):  # interleaved so drift hits both alike
        t, m = spawn([EXE, "--mcp"], path, rounds)
        ours.append(t)
        rss.append(m)
        floor.append(spawn([FLOOR], path, rounds)[0])
    os.unlink(path)
    return statistics.median(ours), statistics.median(floor), max(rss)


LOCKSTEP = os.path.join(os.environ["VT_BUILD_DIR"], "lockstep")


def lock_step(rounds=2000, warmup=50):
    """Median and 99th percentile (seconds) of lock-step ping round trips,
    ours and the floor's, taking turns in one run."""
    out = subprocess.run([LOCKSTEP, str(rounds), str(warmup), '{"jsonrpc":"2.0","id":1,"method":"ping"}',
                          "--", EXE, "--mcp", "--", FLOOR], env=ENV, check=True,
                         capture_output=True, text=True).stdout.split()
    ours_med, ours_p99, floor_med, floor_p99 = (int(x) / 1e9 for x in out)
    return ours_med, ours_p99, floor_med, floor_p99


def main():
    try:
        report()
    finally:
        shutil.rmtree(ENV["VT_CONNECTOR_DIR"], ignore_errors=True)


def report():
    ping_ours, ping_floor = throughput('{"jsonrpc":"2.0","id":1,"method":"ping"}', 100_000)
    list_ours, list_floor = throughput('{"jsonrpc":"2.0","id":1,"method":"tools/list"}', 100_000)
    cold_ours, cold_floor, rss = cold_start()
    ls_med, ls_p99, ls_floor_med, ls_floor_p99 = lock_step()
    print(f"100,000 pings piped through one process: {ping_ours:12,.0f} req/s   floor {ping_floor:12,.0f} req/s   (target >= 400,000)")
    print(f"lock-step ping round trip, 2,000 with the pipe open: median {ls_med * 1e6:8.2f} us   "
          f"p99 {ls_p99 * 1e6:8.2f} us   floor median {ls_floor_med * 1e6:8.2f} us   "
          f"p99 {ls_floor_p99 * 1e6:8.2f} us   ratio {ls_med / ls_floor_med:.2f}x (target <= 1.3x)")
    print(f"tools/list through one process: {list_ours:12,.0f} req/s   floor {list_floor:12,.0f} req/s")
    print(f"cold start initialize+tools/list: {cold_ours * 1e3:8.3f} ms   floor {cold_floor * 1e3:8.3f} ms   "
          f"ratio {cold_ours / cold_floor:.2f}x (target <= 1.5x)")
    print(f"peak RSS of the cold start:     {rss / 1024:8.2f} MB   (target <= 3 MB)")


if __name__ == "__main__":
    main()
