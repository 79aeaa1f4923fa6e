"""The release files as a user gets them (make dist): the checksums, the
Linux tarball, the Windows zip and the MCP bundle, each program driven as
its users drive it and compared byte for byte with the development build
(PLUGIN_GITHUB), and make install / make uninstall."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

SOURCE_DIR = os.environ["VT_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from harness import EXE, McpSession, clean_env, main  # noqa: E402
from github_mock import Answer, GitHubMock  # noqa: E402
from test_pki import ModulePki  # noqa: E402

DIST = os.environ["VT_DIST_DIR"]
VERSION = os.environ["VT_VERSION"]
WIN_BUILD = os.environ.get("VT_WIN_BUILD_DIR", "")
NODE_MODULES = os.path.join(SOURCE_DIR, ".deps", "node", "node_modules")
MCPB = os.path.join(NODE_MODULES, "@anthropic-ai", "mcpb", "dist", "cli", "cli.js")
SDK_CLIENT = os.path.join(SOURCE_DIR, "tests", "clients", "mcp_sdk_client.js")
TAR = "plugin_github-%s-linux-x86_64.tar.gz" % VERSION
ZIP = "plugin_github-%s-windows-x86_64.zip" % VERSION
BUNDLE = "plugin_github-%s.mcpb" % VERSION
TOOL_NAMES = ["github_get_repo", "github_list_issues", "github_create_issue",
              "github_get_pull_request", "github_search_code"]
# What a Linux program may load: the C library (with its maths part), the
# loader and the kernel's page.
LINUX_LIBS = re.compile(r"^(linux-vdso\.so\.1|libc\.so\.6|libm\.so\.6|/lib64/ld-linux-x86-64\.so\.2)$")
# DLLs every 64-bit Windows has.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "advapi32.dll", "bcrypt.dll", "user32.dll",
                "shell32.dll", "ole32.dll", "winhttp.dll", "crypt32.dll", "ntdll.dll", "shlwapi.dll"}

_PKI = ModulePki()
_TMP = None


def setUpModule():
    global _TMP
    _PKI.make()
    _TMP = tempfile.mkdtemp(prefix="vt-dist-")
    with tarfile.open(os.path.join(DIST, TAR)) as t:
        t.extractall(os.path.join(_TMP, "tar"))
    for name, folder in ((ZIP, "zip"), (BUNDLE, "bundle")):
        with zipfile.ZipFile(os.path.join(DIST, name)) as z:
            z.extractall(os.path.join(_TMP, folder))
    # zipfile does not keep modes; the bundle's own record of them is
    # checked below, and a client sets them as it unpacks.
    os.chmod(os.path.join(_TMP, "bundle", "server", "plugin_github"), 0o755)
    # One wineserver for the Windows cases, with the prefix's background
    # programs holding none of the test's pipes (see tests/wine.cmake).
    if WIN_BUILD and shutil.which("wineserver"):
        for cmd in (["wineserver", "-p30"], ["wine", "wineboot"]):
            subprocess.run(cmd, env=_wine_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)


def _wine_env():
    return dict(os.environ, WINEPREFIX=os.path.join(WIN_BUILD, "wineprefix"), WINEDEBUG="-all")


def tearDownModule():
    _PKI.remove()
    shutil.rmtree(_TMP, True)
    if WIN_BUILD and shutil.which("wineserver"):
        subprocess.run(["wineserver", "-k"], env=_wine_env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)


def linux_program():
    return os.path.join(_TMP, "tar", "plugin_github-%s-linux-x86_64" % VERSION, "plugin_github")


def windows_program():
    return os.path.join(_TMP, "zip", "plugin_github-%s-windows-x86_64" % VERSION, "plugin_github.exe")


def win_path(path):
    return "Z:" + path.replace("/", "\\")


class Release(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-dist-case-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.gh = GitHubMock(_PKI)
        self.addCleanup(self.gh.stop)
        self.gh.route("GET", "/repos/o/r", Answer(200, {"full_name": "o/r", "stargazers_count": 3}))
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, [{"number": 1, "title": "t", "state": "open",
                                                                 "html_url": "https://github.com/o/r/issues/1"}]))
        self.gh.route("POST", "/repos/o/r/issues", Answer(201, {"number": 2, "html_url": "https://x/2"}))
        self.gh.route("GET", "/repos/o/r/pulls/7", Answer(200, {"number": 7, "title": "p", "state": "open"}))
        self.gh.route("GET", "/search/code", Answer(200, {"total_count": 0, "items": []}))

    def env(self, program, **extra):
        wine = program.endswith(".exe")
        if wine:
            extra.setdefault("WINEPREFIX", os.path.join(WIN_BUILD, "wineprefix"))
            extra.setdefault("WINEDEBUG", "-all")
        settings = dict(VT_CA_BUNDLE=self.gh.ca, GITHUB_API_BASE=self.gh.base, GITHUB_TOKEN="ghp_Release0123456789")
        settings.update(extra)
        env = clean_env(os.path.join(self.tmp, "connector"), **settings)
        if wine:
            for k in ("VT_CONNECTOR_DIR", "VT_CA_BUNDLE"):
                env[k] = win_path(env[k])
        return env

    def session_lines(self, program, **extra):
        """A lock-step MCP session: the answers it gives, line by line."""
        s = McpSession(self.env(program, **extra), program=program)
        self.addCleanup(s.stop)
        got = []
        for line in [
            {"jsonrpc": "2.0", "id": 1, "method": "initialize"},
            {"jsonrpc": "2.0", "id": 2, "method": "tools/list"},
            {"jsonrpc": "2.0", "id": 3, "method": "initialize", "params": {"protocolVersion": "2025-11-25"}},
            {"jsonrpc": "2.0", "id": 4, "method": "tools/list"},
            {"jsonrpc": "2.0", "id": 5, "method": "tools/call",
             "params": {"name": "github_get_repo", "arguments": {"owner": "o", "repo": "r"}}},
            {"jsonrpc": "2.0", "id": 6, "method": "tools/call",
             "params": {"name": "github_list_issues", "arguments": {"owner": "o", "repo": "r"}}},
        ]:
            s.send(json.dumps(line))
            got.append(s.answer())
        self.assertEqual(s.close(), (0, []))
        return got

    def run_program(self, program, args, **env):
        cmd = (["wine", program] if program.endswith(".exe") else [program]) + list(args)
        return subprocess.run(cmd, capture_output=True, env=self.env(program, **env), timeout=120)

    def cgi_status(self, program):
        p = self.run_program(program, [], GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="GET",
                             QUERY_STRING="action=status", GITHUB_TOKEN=None)
        self.assertEqual(p.returncode, 0, p.stderr)
        # The connector folder is this run's own: the rest must match.
        return p.stdout.replace(json.dumps(self.env(program)["VT_CONNECTOR_DIR"])[1:-1].encode(), b"DIR")


class Files(Release):
    def test_four_files_and_their_sums(self):
        self.assertEqual(sorted(os.listdir(DIST)), sorted([TAR, ZIP, BUNDLE, "SHA256SUMS"]))
        with open(os.path.join(DIST, "SHA256SUMS")) as f:
            self.assertEqual(sorted(l.split("  ")[1].strip() for l in f), sorted([TAR, ZIP, BUNDLE]))
        p = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=DIST, capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        with open(os.path.join(SOURCE_DIR, "README.md"), "rb") as f:
            readme = f.read()
        for folder in ("tar/plugin_github-%s-linux-x86_64" % VERSION, "zip/plugin_github-%s-windows-x86_64" % VERSION):
            with open(os.path.join(_TMP, folder, "README.md"), "rb") as f:
                self.assertEqual(f.read(), readme, folder)
        with tarfile.open(os.path.join(DIST, TAR)) as t:
            self.assertEqual({m.name: m.mode for m in t.getmembers() if m.isfile()},
                             {"plugin_github-%s-linux-x86_64/plugin_github" % VERSION: 0o755,
                              "plugin_github-%s-linux-x86_64/README.md" % VERSION: 0o644})


class LinuxProgram(Release):
    def test_needs_only_the_c_library_and_is_stripped(self):
        p = subprocess.run(["ldd", linux_program()], capture_output=True, text=True)
        libs = [l.split()[0] for l in p.stdout.splitlines() if l.strip()]
        self.assertTrue(libs, p.stdout)
        self.assertEqual([l for l in libs if not LINUX_LIBS.match(l)], [], p.stdout)
        sections = subprocess.run(["readelf", "-S", linux_program()], capture_output=True, text=True).stdout
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".debug_info", sections)

    def test_answers_as_the_development_build(self):
        for args in (["--schema"], ["--meta"], ["--version"]):
            with self.subTest(args=args):
                want, got = self.run_program(EXE, args), self.run_program(linux_program(), args)
                self.assertEqual((got.returncode, got.stdout), (want.returncode, want.stdout))
        self.assertEqual(self.session_lines(linux_program()), self.session_lines(EXE))
        self.assertEqual(self.cgi_status(linux_program()), self.cgi_status(EXE))

    def test_an_sdk_client_session(self):
        plan = [{"name": "github_get_repo", "arguments": {"owner": "o", "repo": "r"}},
                {"name": "github_create_issue", "arguments": {"owner": "o", "repo": "r", "title": "x"}}]
        env = self.env(linux_program(), NODE_PATH=NODE_MODULES)
        p = subprocess.run(["node", SDK_CLIENT, linux_program(), json.dumps(plan)], capture_output=True, env=env,
                           timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        steps = [json.loads(l) for l in p.stdout.splitlines()]
        self.assertEqual(steps[1], {"tools": TOOL_NAMES})
        self.assertEqual([s["result"]["isError"] for s in steps[2:]], [False, False])
        self.assertEqual([(r.method, r.path) for r in self.gh.requests],
                         [("GET", "/repos/o/r"), ("POST", "/repos/o/r/issues")])


class WindowsProgram(Release):
    def test_imports_only_system_dlls(self):
        out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", windows_program()], capture_output=True,
                             text=True, check=True).stdout
        dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", out)}
        self.assertTrue(dlls)
        self.assertEqual(dlls - WINDOWS_DLLS, set(), dlls)
        self.assertNotIn(".debug_info", out)

    def test_version_resource(self):
        with open(windows_program(), "rb") as f:
            data = f.read()
        # VS_FIXEDFILEINFO: signature, structure version, then the file and
        # product versions as two 32-bit halves each.
        at = data.find(b"\xbd\x04\xef\xfe")
        self.assertGreater(at, 0)
        words = [int.from_bytes(data[at + 8 + 4 * i:at + 12 + 4 * i], "little") for i in range(4)]
        major, minor, patch = (int(x) for x in VERSION.split("."))
        want = [(major << 16) | minor, patch << 16]
        self.assertEqual(words, want * 2)
        for key, value in (("FileVersion", VERSION), ("ProductVersion", VERSION), ("ProductName", "plugin_github"),
                           ("OriginalFilename", "plugin_github.exe")):
            self.assertIn((key + "\0").encode("utf-16-le"), data, key)
            self.assertIn((value + "\0").encode("utf-16-le"), data, key)
        self.assertIn("FileDescription\0".encode("utf-16-le"), data)

    def test_an_mcp_session_under_wine(self):
        lines = self.session_lines(windows_program())
        self.assertEqual(json.loads(lines[0])["result"]["serverInfo"], {"name": "plugin_github", "version": VERSION})
        self.assertEqual([t["name"] for t in json.loads(lines[3])["result"]["tools"]], TOOL_NAMES)
        self.assertTrue(json.loads(lines[4])["result"]["content"][0]["text"].startswith("repository o/r\n"))
        self.assertEqual(lines, self.session_lines(EXE))
        p = self.run_program(windows_program(), ["--version"])
        self.assertEqual(p.stdout, ("plugin_github %s\n" % VERSION).encode())


class Bundle(Release):
    def manifest(self):
        with open(os.path.join(_TMP, "bundle", "manifest.json")) as f:
            return json.load(f)

    def test_valid_for_the_bundle_tool(self):
        p = subprocess.run(["node", MCPB, "validate", os.path.join(_TMP, "bundle", "manifest.json")],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        m = self.manifest()
        self.assertEqual((m["name"], m["version"], m["server"]["type"]), ("plugin_github", VERSION, "binary"))
        self.assertEqual([t["name"] for t in m["tools"]], TOOL_NAMES)
        self.assertEqual(sorted(m["compatibility"]["platforms"]), ["linux", "win32"])
        self.assertEqual(m["user_config"]["github_token"]["sensitive"], True)
        self.assertEqual({k: v["required"] for k, v in m["user_config"].items()},
                         {"github_token": False, "api_base": False, "read_only": False})

    def test_entry_points_are_inside(self):
        m = self.manifest()
        config = m["server"]["mcp_config"]
        commands = [config["command"]] + [o["command"] for o in config["platform_overrides"].values()]
        with zipfile.ZipFile(os.path.join(DIST, BUNDLE)) as z:
            names = {i.filename: i.external_attr >> 16 for i in z.infolist()}
        for entry in [m["server"]["entry_point"]] + [c.replace("${__dirname}/", "") for c in commands]:
            self.assertIn(entry, names)
            self.assertEqual(names[entry] & 0o777, 0o755, entry)
        self.assertEqual(config["args"], ["--mcp"])

    def client_start(self, values):
        """Starts the Linux command of the manifest as a client does: the
        bundle folder and the user's settings put in, an empty optional
        setting given as an empty text."""
        config = self.manifest()["server"]["mcp_config"]
        folder = os.path.join(_TMP, "bundle")

        def fill(text):
            text = text.replace("${__dirname}", folder)
            return re.sub(r"\$\{user_config\.(\w+)\}",
                          lambda m: json.dumps(values[m.group(1)]) if isinstance(values[m.group(1)], bool)
                          else values[m.group(1)], text)

        env = clean_env(os.path.join(self.tmp, "connector"), VT_CA_BUNDLE=self.gh.ca)
        env.update({k: fill(v) for k, v in config["env"].items()})
        s = McpSession(env, args=[fill(a) for a in config["args"]], program=fill(config["command"]))
        self.addCleanup(s.stop)
        return s

    def test_client_settings_reach_the_program(self):
        cases = [
            ({"github_token": "", "api_base": self.gh.base, "read_only": True},
             [n for n in TOOL_NAMES if n != "github_create_issue"]),
            ({"github_token": "ghp_Bundle0123456789", "api_base": self.gh.base, "read_only": False}, TOOL_NAMES),
        ]
        for values, tools in cases:
            with self.subTest(values=values):
                self.gh.requests.clear()
                s = self.client_start(values)
                s.send('{"jsonrpc":"2.0","id":1,"method":"tools/list"}')
                self.assertEqual([t["name"] for t in json.loads(s.answer())["result"]["tools"]], tools)
                s.send('{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"github_get_repo",'
                       '"arguments":{"owner":"o","repo":"r"}}}')
                self.assertFalse(json.loads(s.answer())["result"]["isError"])
                self.assertEqual(s.close(), (0, []))
                # An empty token is no token: nothing is sent as one.
                auth = self.gh.requests[0].headers("Authorization")
                self.assertEqual(auth, ["Bearer " + values["github_token"]] if values["github_token"] else [])
        # An empty API base is the public API's.
        s = self.client_start({"github_token": "", "api_base": "", "read_only": False})
        self.assertEqual(s.close(), (0, []))


class Install(unittest.TestCase):
    def test_install_and_uninstall(self):
        dest = tempfile.mkdtemp(prefix="vt-install-")
        self.addCleanup(shutil.rmtree, dest, True)
        make = ["make", "--no-print-directory", "-C", SOURCE_DIR, "DESTDIR=" + dest, "PREFIX=/usr/local"]
        p = subprocess.run(make + ["install"], capture_output=True, text=True, timeout=900)
        self.assertEqual(p.returncode, 0, p.stdout[-2000:] + p.stderr[-2000:])
        installed = os.path.join(dest, "usr", "local", "bin", "plugin_github")
        self.assertEqual(os.stat(installed).st_mode & 0o777, 0o755)
        self.assertEqual(subprocess.run([installed, "--version"], capture_output=True).stdout,
                         ("plugin_github %s\n" % VERSION).encode())
        p = subprocess.run(make + ["uninstall"], capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertFalse(os.path.exists(installed))


if __name__ == "__main__":
    main()
