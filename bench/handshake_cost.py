"""What one github_get_repo process costs the CPU against the loopback HTTPS
mock of the GitHub API (one TCP connection, one full TLS handshake, one
request): machine instructions counted by valgrind's callgrind, split by
function family, and CPU time (user + system), for this build and for a
build of BASELINE, the last commit before the handshake was made cheaper.

The baseline is built once from the repository's history into
$VT_BUILD_DIR/baseline (Release, the executable only). Where that is not
possible (no git history, no valgrind), the figures measured when the work
was done are shown instead, marked as recorded.

Target: at most 60 % of the baseline's instructions. What cannot be cut is
the handshake's own arithmetic (two RSA signature checks and two X25519
scalar multiplications) and the TLS library's interpreted state machines;
the split shows how much of the rest is left.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.environ.get("VT_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("VT_BUILD_DIR") or os.path.join(ROOT, "build-bench")
EXE = os.environ.get("PLUGIN_GITHUB") or os.path.join(BUILD, "plugin_github")
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))

import github_mock  # noqa: E402
from github_mock import Answer, GitHubMock  # noqa: E402
from test_pki import make_pki  # noqa: E402
from tls_peer import TlsPeer  # noqa: E402

GET = os.path.join(BUILD, "vt_http_get")

BASELINE = "63ff3ddf42908f2635d3a0bbcb529c6d67648f66"
TARGET = 0.60
CPU_RUNS = int(os.environ.get("BENCH_RUNS", "60"))

# Measured on the development machine with this script (instructions per
# family, CPU milliseconds), for when the baseline cannot be built here.
RECORDED_BASELINE = {
    "total": 14538783,
    "families": {"RSA": 3794000, "elliptic curve": 4005000, "hashing and PRF": 2163000, "record layer": 19000,
                 "handshake and certificate code": 3998000, "ours": 89000, "JSON": 6000,
                 "C library and loader": 410000, "other": 55000},
    "cpu_ms": 2.9,
    "second_call": 12087288,
}

# Function families, by the names callgrind reports; the first match wins.
FAMILIES = [
    ("RSA", r"montymul|^br_rsa_|^br_i(15|31|32|62)_|^i62_|^br_divrem"),
    ("elliptic curve", r"^f25[56]_|^cswap$|^api_mul|^api_muladd|p256|^br_ec_|ecdsa|^point_|^(mul|square)_f256"),
    ("hashing and PRF", r"sha|md5|hmac|multihash|_prf|hash_dn|^br_range_(enc|dec)|drbg|^process_key$"),
    ("record layer", r"aes|gcm|ghash|chacha|poly1305|sslrec|sendrec|recvrec|sendpld|recvpld|^br_ssl_engine_"),
    ("handshake and certificate code", r"^br_|^t0_|^xm_|^jump_handshake|^run_until|^api_"),
    ("JSON", r"yyjson"),
]
OURS = "ours"
LIBC = "C library and loader"
ORDER = [name for name, _ in FAMILIES[:4]] + [FAMILIES[4][0], OURS, "JSON", LIBC, "other"]

CALL = (json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                    "params": {"name": "github_get_repo",
                               "arguments": {"owner": "octo-org", "repo": "hello-world"}}}) + "\n").encode()


def family_of(function, obj):
    if "libc.so" in obj or "ld-linux" in obj or "libstdc++" in obj:
        return LIBC
    if "yyjson" in obj:
        return "JSON"
    for name, pattern in FAMILIES:
        if re.search(pattern, function):
            return name
    # Our own code is C++: its names carry their parameter lists.
    if "(" in function or function.startswith(("vt_", "gh_", "plat_")) or function in ("main",):
        return OURS
    return "other"


def profile(exe, env, work, calls=1):
    """Runs `calls` tool calls in one process under callgrind; returns
    (total, {family: instructions})."""
    out = os.path.join(work, "callgrind.out")
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, exe, "--mcp"],
                       input=CALL * calls, env=env, capture_output=True)
    if p.returncode != 0 or p.stdout.count(b'"isError":false') != calls:
        raise RuntimeError("%s: tool call failed under callgrind: %r" % (exe, p.stdout[:300]))
    text = subprocess.run(["callgrind_annotate", "--threshold=100", out], capture_output=True,
                          text=True, check=True).stdout
    total, families = 0, {}
    line_re = re.compile(r"^\s*([\d,]+) \([\s\d.]+%\)\s+(\S.*?)(?: \[(.*)\])?$")
    for line in text.splitlines():
        if "PROGRAM TOTALS" in line:
            total = int(line.split()[0].replace(",", ""))
            continue
        m = line_re.match(line)
        if not m or ":" not in m.group(2):
            continue
        cost = int(m.group(1).replace(",", ""))
        function = m.group(2).split(":", 1)[1]
        fam = family_of(function, m.group(3) or "")
        families[fam] = families.get(fam, 0) + cost
    return total, families


def instructions(argv, env, work):
    out = os.path.join(work, "callgrind.group.out")
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, *argv], env=env,
                       capture_output=True)
    if p.returncode != 0:
        raise RuntimeError("%s failed under callgrind: %r" % (argv[0], p.stdout[:300]))
    for line in p.stderr.decode().splitlines():
        if "Collected :" in line:
            return int(line.split(":")[1])
    raise RuntimeError("callgrind gave no count")


def group_costs(pki, work):
    """Instructions of one HTTPS GET by the driver against a server that
    allows only the given key-exchange group, for the groups worth
    offering first."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "VT_CA_BUNDLE": pki.ca}
    costs = {}
    for name, group in (("X25519", "X25519"), ("P-256", "prime256v1")):
        with TlsPeer(os.path.join(work, "peer-" + group), pki.leaf, pki.key, group=group) as peer:
            costs[name] = instructions([GET, peer.url()], env, work)
    return costs


def cpu_once(exe, env):
    with tempfile.TemporaryFile() as inp:
        inp.write(CALL)
        inp.seek(0)
        p = subprocess.Popen([exe, "--mcp"], env=env, stdin=inp, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise RuntimeError("%s failed (status %d)" % (exe, status))
    return (usage.ru_utime + usage.ru_stime) * 1e3


def cpu_ms(exes, env, runs):
    """Median CPU milliseconds of each executable, runs interleaved so that
    the machine's load falls on all alike."""
    spent = [[] for _ in exes]
    for _ in range(runs):
        for i, exe in enumerate(exes):
            spent[i].append(cpu_once(exe, env))
    return [statistics.median(s) for s in spent]


def resume_sessions():
    """Makes the mock end each TLS connection with a close-notify: OpenSSL
    keeps a server session for resumption only after an orderly shutdown."""
    plain = github_mock._Server.shutdown_request

    def shutdown_request(server, request):
        if hasattr(request, "unwrap"):
            try:
                request.unwrap()
            except OSError:
                pass
        plain(server, request)

    github_mock._Server.shutdown_request = shutdown_request


def build_baseline():
    """The baseline executable, built once; None when it cannot be built."""
    exe = os.path.join(BUILD, "baseline", "plugin_github")
    if os.path.exists(exe):
        return exe
    if shutil.which("git") is None:
        return None
    if subprocess.run(["git", "-C", ROOT, "cat-file", "-e", BASELINE + "^{commit}"],
                      capture_output=True).returncode != 0:
        return None
    src = os.path.join(BUILD, "baseline-src")
    shutil.rmtree(src, True)
    os.makedirs(src)
    print("building the baseline (%s) once, into %s ..." % (BASELINE, os.path.dirname(exe)), flush=True)
    archive = subprocess.Popen(["git", "-C", ROOT, "archive", BASELINE], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", src], stdin=archive.stdout, check=True)
    archive.wait()
    jobs = os.environ.get("JOBS", "2")
    steps = [["cmake", "-S", src, "-B", os.path.dirname(exe), "-DCMAKE_BUILD_TYPE=Release", "-DVT_TESTS=OFF"],
             ["cmake", "--build", os.path.dirname(exe), "--target", "plugin_github", "-j", jobs]]
    for step in steps:
        if subprocess.run(step, capture_output=True).returncode != 0:
            print("the baseline did not build; showing the recorded figures")
            return None
    return exe


def mega(n):
    return "%7.2f M" % (n / 1e6)


def main():
    if shutil.which("valgrind") is None:
        print("valgrind is not installed; nothing to measure")
        return
    baseline = build_baseline()
    resume_sessions()
    with tempfile.TemporaryDirectory(prefix="vt-hs-bench-") as tmp:
        pki = make_pki(tmp)
        groups = group_costs(pki, tmp) if os.path.exists(GET) else {}
    with tempfile.TemporaryDirectory(prefix="vt-hs-bench-") as tmp, GitHubMock(make_pki(tmp)) as gh:
        gh.route("GET", "/repos/octo-org/hello-world", Answer(200, {"full_name": "octo-org/hello-world"}))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "VT_CONNECTOR_DIR": os.path.join(tmp, "conn"),
               "VT_CA_BUNDLE": gh.ca, "GITHUB_API_BASE": gh.base}
        after_total, after = profile(EXE, env, tmp)
        after_second = profile(EXE, env, tmp, calls=2)[0] - after_total
        if baseline:
            before_total, before = profile(baseline, env, tmp)
            before_second = profile(baseline, env, tmp, calls=2)[0] - before_total
            before_cpu, after_cpu = cpu_ms([baseline, EXE], env, CPU_RUNS)
            label = "before (%s)" % BASELINE[:7]
        else:
            before_total, before = RECORDED_BASELINE["total"], RECORDED_BASELINE["families"]
            before_cpu = RECORDED_BASELINE["cpu_ms"]
            before_second = RECORDED_BASELINE["second_call"]
            after_cpu = cpu_ms([EXE], env, CPU_RUNS)[0]
            label = "before (%s, recorded)" % BASELINE

    ratio = after_total / before_total
    print("github_get_repo, one process against the loopback HTTPS mock (one full TLS handshake)")
    print("  %-34s %16s %12s" % ("", label, "after"))
    print("  %-34s %16s %12s   %5.1f %%  target <= %d %%  %s" % (
        "instructions (callgrind)", mega(before_total), mega(after_total), ratio * 100, TARGET * 100,
        "ok" if ratio <= TARGET else "MISSED"))
    for fam in ORDER:
        b, a = before.get(fam, 0), after.get(fam, 0)
        if b or a:
            print("    %-32s %16s %12s" % (fam, mega(b), mega(a)))
    if before_cpu is not None:
        print("  %-34s %13.2f ms %9.2f ms   (median of %d, user + system)" % (
            "CPU time", before_cpu, after_cpu, CPU_RUNS))
    else:
        print("  %-34s %16s %9.2f ms   (median of %d, user + system)" % ("CPU time", "-", after_cpu, CPU_RUNS))
    print("  %-34s %16s %12s   (the server resumes the session)" % (
        "second call in the same process", mega(before_second), mega(after_second)))
    if groups:
        print("  one HTTPS GET (driver) whose server allows only X25519: %s, only P-256: %s"
              " -> X25519 is offered first" % (mega(groups["X25519"]).strip(), mega(groups["P-256"]).strip()))
    arithmetic = after.get("RSA", 0) + after.get("elliptic curve", 0)
    print("  after: RSA and elliptic-curve arithmetic are %.0f %% of the instructions, our own code %.1f %%"
          % (100.0 * arithmetic / after_total, 100.0 * after.get(OURS, 0) / after_total))


if __name__ == "__main__":
    main()
