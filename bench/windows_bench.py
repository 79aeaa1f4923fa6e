"""The Windows executable under Wine, for information: cold start
(initialize + tools/list, process start to exit) beside a trivial mingw C
program (bench/floor.c) under Wine in the same run, and the .exe's size.

Wine's own start dominates both figures; its server is kept running by the
interleaved runs, as it is for an MCP client that starts the server again
and again.
"""
import os
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.environ.get("VT_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WIN_BUILD = os.environ.get("VT_WIN_BUILD_DIR", os.path.join(ROOT, "build-windows"))
EXE = os.path.join(WIN_BUILD, "plugin_github.exe")
REQUESTS = (b'{"jsonrpc":"2.0","id":1,"method":"initialize"}\n'
            b'{"jsonrpc":"2.0","id":2,"method":"tools/list"}\n')


def run_once(program, env):
    start = time.perf_counter()
    subprocess.run(["wine", program, "--mcp"], input=REQUESTS, env=env, check=True, capture_output=True)
    return time.perf_counter() - start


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
               "VT_CONNECTOR_DIR": "Z:" + scratch.replace("/", "\\")}
        run_once(floor, env)  # a prefix made and a Wine server running before timing
        ours, base = [], []
        for _ in range(30):  # interleaved so drift hits both alike
            ours.append(run_once(EXE, env))
            base.append(run_once(floor, env))
        o, b = statistics.median(ours), statistics.median(base)
        print(f"cold start under Wine, initialize+tools/list: {o * 1e3:8.1f} ms   "
              f"trivial mingw program {b * 1e3:8.1f} ms   ratio {o / b:.2f}x")
        print(f"plugin_github.exe size: {os.path.getsize(EXE):,} bytes "
              f"({os.path.getsize(EXE) / 1048576:.2f} MiB, static, no DLL beside it)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
