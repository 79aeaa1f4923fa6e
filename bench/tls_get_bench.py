"""One HTTPS GET of a 1 KiB body from a loopback server, whole process and
cold (the process loads its trust store and makes one TLS connection), for
the HTTP client's test driver beside curl doing the same request with
--cacert, interleaved in the same run.

Target: the client's median wall time at most 0.2x curl's. The CPU time
(user + system) of each process is shown too: on a busy machine it is the
steadier figure, since the wall time also holds the server's share.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

BUILD = os.environ["VT_BUILD_DIR"]
sys.path.insert(0, os.path.join(os.environ["VT_SOURCE_DIR"], "tests", "peers"))
from test_pki import make_pki  # noqa: E402
from tls_peer import TlsPeer  # noqa: E402

SPAWN = os.path.join(BUILD, "spawn")
GET = os.path.join(BUILD, "vt_http_get")


def median_ms(argv, env, rounds):
    out = subprocess.run([SPAWN, str(rounds), "/dev/null", *argv], env=env, check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) / 1e6


def median_cpu_ms(argv, env, rounds):
    spent = []
    for _ in range(rounds):
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        if status != 0:
            raise RuntimeError("%s failed (status %d)" % (argv[0], status))
        spent.append((usage.ru_utime + usage.ru_stime) * 1e3)
    return statistics.median(spent)


def main():
    curl = shutil.which("curl")
    if curl is None:
        print("curl is not installed; nothing to compare with")
        return
    work = tempfile.mkdtemp(prefix="vt-tls-bench-")
    try:
        pki = make_pki(work)
        env = {"PATH": os.environ.get("PATH", ""), "VT_CA_BUNDLE": pki.ca}
        with TlsPeer(os.path.join(work, "peer"), pki.leaf, pki.key, body_size=1024) as peer:
            url = peer.url()
            check = subprocess.run([GET, url], env=env, capture_output=True)
            if b"body 1024\n" not in check.stdout:
                print("the client's GET failed: %r" % check.stdout[:200])
                sys.exit(1)
            curl_argv = [curl, "-sS", "-o", "/dev/null", "--cacert", pki.ca, url]
            subprocess.run(curl_argv, env=env, check=True)
            ours, theirs, ours_cpu, theirs_cpu = [], [], [], []
            for _ in range(10):  # interleaved so drift hits both alike
                ours.append(median_ms([GET, url], env, 5))
                theirs.append(median_ms(curl_argv, env, 5))
                ours_cpu.append(median_cpu_ms([GET, url], env, 3))
                theirs_cpu.append(median_cpu_ms(curl_argv, env, 3))
        ours_ms, curl_ms = statistics.median(ours), statistics.median(theirs)
        ours_c, curl_c = statistics.median(ours_cpu), statistics.median(theirs_cpu)
        print(f"HTTPS GET 1 KiB, whole process, wall: {ours_ms:8.3f} ms   curl {curl_ms:8.3f} ms   "
              f"ratio {ours_ms / curl_ms:.3f}x (target <= 0.2x)")
        print(f"HTTPS GET 1 KiB, whole process, CPU:  {ours_c:8.3f} ms   curl {curl_c:8.3f} ms   "
              f"ratio {ours_c / curl_c:.3f}x")
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
