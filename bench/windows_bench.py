"""The Windows executable under Wine, for information: cold start
(initialize + tools/list, process start to exit) beside a trivial mingw C
program (bench/floor.c) under Wine in the same run, and the .exe's size.

Wine's own start dominates both figures; the prefix's Wine server is kept
running through the runs, as on a machine where Wine is in use (a start that
must also start the server costs seconds more, for both programs alike).
"""
import os
import shutil
import socket
import statistics
import subprocess
import tempfile
import time


def closed_port():
    """A loopback port nothing listens on (bound, then let go)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


ROOT = os.environ.get("VT_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WIN_BUILD = os.environ.get("VT_WIN_BUILD_DIR", os.path.join(ROOT, "build-windows"))
EXE = os.path.join(WIN_BUILD, "plugin_github.exe")
REQUESTS = (b'{"jsonrpc":"2.0","id":1,"method":"initialize"}\n'
            b'{"jsonrpc":"2.0","id":2,"method":"tools/list"}\n')


def run_once(program, env, scratch):
    """Start to exit of one run, its input and output in files: Wine's helper
    processes inherit a pipe and keep it open for seconds after the program
    has ended, so reading a pipe to its end would time Wine, not the program."""
    with open(os.path.join(scratch, "in"), "wb") as f:
        f.write(REQUESTS)
    with open(os.path.join(scratch, "in"), "rb") as stdin, open(os.path.join(scratch, "out"), "wb") as stdout:
        start = time.perf_counter()
        subprocess.run(["wine", program, "--mcp"], stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL, env=env,
                       check=True)
        took = time.perf_counter() - start
    with open(os.path.join(scratch, "out"), "rb") as f:
        if f.read().count(b"\n") != 2:
            raise SystemExit("%s did not answer both requests" % program)
    return took


def main():
    if not os.path.exists(EXE) or not shutil.which("wine"):
        print("no Windows build (make windows) or no Wine: skipped")
        return
    scratch = tempfile.mkdtemp(prefix="vt-bench-win-")
    try:
        floor = os.path.join(scratch, "floor.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc-posix", "-O2", "-static", "-o", floor,
                        os.path.join(ROOT, "bench", "floor.c")], check=True)
        env = {"PATH": os.environ.get("PATH", ""), "WINEDEBUG": "-all",
               "WINEPREFIX": os.path.join(WIN_BUILD, "wineprefix"),
               "VT_CONNECTOR_DIR": "Z:" + scratch.replace("/", "\\"),
               # Should the warm-up after initialize start, it meets a
               # loopback port that refuses at once, never api.github.com.
               "GITHUB_API_BASE": "https://127.0.0.1:%d" % closed_port()}
        # A prefix made, and the prefix's Wine server running and kept a few
        # seconds past its last program (it then ends by itself), as it is
        # on a machine where Wine is in use.
        subprocess.run(["wineserver", "-p5"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        run_once(floor, env, scratch)
        ours, base = [], []
        for _ in range(30):  # interleaved so drift hits both alike
            ours.append(run_once(EXE, env, scratch))
            base.append(run_once(floor, env, scratch))
        o, b = statistics.median(ours), statistics.median(base)
        print(f"cold start under Wine, initialize+tools/list: {o * 1e3:8.1f} ms   "
              f"trivial mingw program {b * 1e3:8.1f} ms   ratio {o / b:.2f}x")
        print(f"plugin_github.exe size: {os.path.getsize(EXE):,} bytes "
              f"({os.path.getsize(EXE) / 1048576:.2f} MiB, static, no DLL beside it)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
