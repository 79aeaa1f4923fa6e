"""Where the Windows program looks for roots, settings and its proxy, under
Wine: places at the root of the current drive that any user may create are
never used, long and non-ASCII folders work, and the proxy the user set in
Windows (the Internet Settings values in the registry) carries the calls
when no variable names one."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))

from harness import CA_HINT, EXE, WINE, ExeTest, clean_env, command, main, win_path  # noqa: E402
from github_mock import Answer, GitHubMock  # noqa: E402
from test_pki import ModulePki  # noqa: E402
from tinyproxy_peer import TinyProxy  # noqa: E402

_PKI = ModulePki()
setUpModule, tearDownModule = _PKI.make, _PKI.remove
TOKEN = "ghp_PlacesToken012345"
JSON_HEAD = b"Content-Type: application/json; charset=utf-8\r\n\r\n"
GET_REPO = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
            "params": {"name": "github_get_repo", "arguments": {"owner": "o", "repo": "r"}}}
INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def cgi_env(env, query, body=None):
    env = dict(env, GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="POST" if body else "GET", QUERY_STRING=query)
    if body:
        env.update(CONTENT_LENGTH=str(len(body)), CONTENT_TYPE="application/json")
    return env


@unittest.skipUnless(WINE, "the Windows build only")
class PlacesCase(ExeTest):
    def setUp(self):
        super().setUp()
        self.gh = GitHubMock(_PKI)
        self.addCleanup(self.gh.stop)
        self.gh.route("GET", "/repos/o/r", Answer(200, {"full_name": "o/r"}))
        self.gh.route("GET", "/user", Answer(200, {"login": "octocat"}))

    def get_repo(self, env, prefix=()):
        """One github_get_repo call (the command after `prefix`); returns
        (isError, text)."""
        p = subprocess.run([*prefix, *command(EXE, "--mcp")], input=json.dumps(GET_REPO).encode() + b"\n",
                           capture_output=True, env=env, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        res = json.loads(p.stdout.splitlines()[0])["result"]
        return res["isError"], res["content"][0]["text"]

    def cgi(self, env, query, body=None, prefix=()):
        p = subprocess.run([*prefix, *command(EXE)], input=body or b"", capture_output=True,
                           env=cgi_env(env, query, body), timeout=60)
        self.assertTrue(p.stdout.startswith(b"Status: ") or p.stdout.startswith(b"Content-Type"), p.stdout)
        return json.loads(p.stdout.split(b"\r\n\r\n", 1)[1])


PLANTED_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "planted_root.sh")
# Where a Linux program finds the system's roots; on Debian the first one.
POSIX_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def own_prefix(cls):
    """Gives the test class a Wine prefix of its own (cls.prefix, and
    cls.wine_env to run Wine in it), made with no server left running."""
    cls.prefix = tempfile.mkdtemp(prefix="vt-wine-")
    cls.wine_env = dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all")
    # The server and the prefix's background programs hold none of the
    # test's pipes (see wine.cmake).
    quiet = dict(env=cls.wine_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                 timeout=300)
    subprocess.run(["wine", "wineboot"], check=True, **quiet)
    subprocess.run(["wineserver", "-w"], **quiet)


def drop_prefix(cls):
    subprocess.run(["wineserver", "-k"], env=cls.wine_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    shutil.rmtree(cls.prefix, True)


@unittest.skipUnless(WINE, "the Windows build only")
class PlantedAtTheRoot(PlacesCase):
    """Folders and files another user planted at the root of the drive.
    Under Wine a path such as /workspace reaches the host's own root (on
    Windows it is the current drive's): the program runs in a mount
    namespace whose root holds what the test planted, the host untouched,
    in a prefix of this class's own (its wineserver runs in there too)."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("chroot"):
            raise unittest.SkipTest("needs root, unshare and chroot for a root of the test's own")
        own_prefix(cls)

    @classmethod
    def tearDownClass(cls):
        drop_prefix(cls)

    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "root")
        os.makedirs(self.root)

    def env(self, **extra):
        return dict(super().env(**extra), WINEPREFIX=self.prefix)

    def planted(self, *plants):
        return ["unshare", "-m", "--propagation", "private", "sh", PLANTED_ROOT, self.root, *plants, "--"]

    def test_a_root_at_a_posix_bundle_path_is_not_trusted(self):
        if not os.path.isfile(POSIX_BUNDLE):
            self.skipTest(POSIX_BUNDLE + " is not on this machine")
        env = self.env(GITHUB_API_BASE=self.gh.base, GITHUB_TOKEN=TOKEN, VT_CA_BUNDLE=None)
        err, text = self.get_repo(env, prefix=self.planted("--file", _PKI.ca, POSIX_BUNDLE))
        self.assertTrue(err)
        self.assertIn("TLS handshake failed (code 62", text)
        self.assertEqual(text.splitlines()[-1], CA_HINT)
        self.assertEqual(self.gh.requests, [])
        # The same root named in VT_CA_BUNDLE is trusted.
        env["VT_CA_BUNDLE"] = win_path(_PKI.ca)
        err, text = self.get_repo(env, prefix=self.planted("--file", _PKI.ca, POSIX_BUNDLE))
        self.assertFalse(err, text)

    def test_a_workspace_folder_at_the_root_does_not_take_the_settings(self):
        env = self.env(VT_CONNECTOR_DIR=None)
        doc = self.cgi(env, "action=status", prefix=self.planted("--dir", "/workspace"))
        self.assertRegex(doc["connector_dir"],
                         r"^C:\\users\\[^\\]+\\AppData\\Local\\vantaro\\connectors\\plugin_github$")
        local = os.path.join(self.prefix, "drive_c", *doc["connector_dir"][3:].split("\\")[:-3])
        doc = self.cgi(env, "action=save", json.dumps({"token": TOKEN}).encode(),
                       prefix=self.planted("--dir", "/workspace/.vantaro"))
        self.assertTrue(doc.get("ok"), doc)
        self.assertTrue(os.path.isfile(os.path.join(local, "vantaro", "connectors", "plugin_github", "config.json")))


class Folders(PlacesCase):
    def save_and_read(self, folder):
        env = self.env(VT_CONNECTOR_DIR=folder)
        doc = self.cgi(env, "action=save", json.dumps({"token": TOKEN}).encode())
        self.assertTrue(doc.get("ok"), doc)
        self.assertEqual(doc["connector_dir"], win_path(folder))
        self.assertEqual(sorted(os.listdir(folder)), ["config.json", "config.json.lock"])
        with open(os.path.join(folder, "config.json")) as f:
            self.assertEqual(json.load(f)["token"], TOKEN)
        doc = self.cgi(env, "action=status")
        self.assertEqual((doc["connector_dir"], doc["has_token"]), (win_path(folder), True))

    def test_a_connector_folder_of_300_characters_saves(self):
        folder = self.tmp
        while len(win_path(folder)) < 300:
            folder = os.path.join(folder, "deeper-folder-%02d" % len(folder))
        folder = folder[:len(folder) - (len(win_path(folder)) - 300)]
        self.assertEqual(len(win_path(folder)), 300)
        self.save_and_read(folder)

    def test_non_ascii_connector_folders_round_trip(self):
        for name in ("Łukasz", "Jürgen", "山田"):
            with self.subTest(name):
                self.save_and_read(os.path.join(self.tmp, name, "connector"))


@unittest.skipUnless(WINE, "the Windows build only")
class SystemProxy(PlacesCase):
    """The proxy set in Windows, in a Wine prefix of this class's own: the
    registry values would reach every other test of the shared prefix."""

    @classmethod
    def setUpClass(cls):
        own_prefix(cls)
        subprocess.run(["wineserver", "-p30"], env=cls.wine_env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60)
        subprocess.run(["wine", "wineboot"], env=cls.wine_env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=300)

    @classmethod
    def tearDownClass(cls):
        drop_prefix(cls)

    def setUp(self):
        super().setUp()
        self.proxy = TinyProxy(os.path.join(self.tmp, "proxy"), [self.gh.port])
        self.addCleanup(self.proxy.stop)

    def settings(self, server, bypass="", enable=1):
        for name, kind, value in (("ProxyEnable", "REG_DWORD", str(enable)), ("ProxyServer", "REG_SZ", server),
                                  ("ProxyOverride", "REG_SZ", bypass)):
            subprocess.run(["wine", "reg", "add", INTERNET_SETTINGS, "/v", name, "/t", kind, "/d", value, "/f"],
                           env=self.wine_env, check=True, capture_output=True, timeout=120)

    def env(self, **extra):
        env = super().env(GITHUB_API_BASE=self.gh.base, GITHUB_TOKEN=TOKEN, VT_CA_BUNDLE=_PKI.ca, **extra)
        env["WINEPREFIX"] = self.prefix
        return env

    def connects(self):
        return [r for r in self.proxy.requests() if r.startswith("CONNECT ")]

    def test_registry_proxy_carries_calls_and_its_bypass_goes_direct(self):
        connect = "CONNECT localhost:%d HTTP/1.1" % self.gh.port
        for name, server, bypass, proxied in (
                ("all protocols", "127.0.0.1:%d" % self.proxy.port, "*.example.com", True),
                ("https entry", "http=127.0.0.1:9;https=127.0.0.1:%d" % self.proxy.port, "", True),
                ("listed bypass", "127.0.0.1:%d" % self.proxy.port, "*.example.com;LOCALHOST", False),
                ("<local> bypass", "127.0.0.1:%d" % self.proxy.port, "<local>", False),
                ("a list for http only", "http=127.0.0.1:%d" % self.proxy.port, "", False)):
            with self.subTest(name):
                self.settings(server, bypass)
                before = len(self.connects())
                err, text = self.get_repo(self.env())
                self.assertFalse(err, text)
                self.assertEqual(self.connects()[before:], [connect] if proxied else [])
        self.settings("127.0.0.1:%d" % self.proxy.port, enable=0)
        before = len(self.connects())
        self.assertFalse(self.get_repo(self.env())[0])
        self.assertEqual(self.connects()[before:], [])

    def test_a_variable_wins_and_cgi_reads_no_system_proxy(self):
        self.settings("127.0.0.1:%d" % self.proxy.port)
        # A variable that names a proxy decides, even one for the other
        # kind of target.
        dead = TinyProxy(os.path.join(self.tmp, "other"), [self.gh.port])
        dead_port = dead.port
        dead.stop()
        err, text = self.get_repo(self.env(https_proxy="http://127.0.0.1:%d" % dead_port))
        self.assertTrue(err)
        self.assertIn("proxy connect to 127.0.0.1:%d failed" % dead_port, text)
        err, text = self.get_repo(self.env(http_proxy="http://127.0.0.1:%d" % dead_port))
        self.assertFalse(err, text)
        # The settings page's connection test runs as a web server's CGI
        # program: the desktop proxy is not its own.
        doc = self.cgi(self.env(), "action=test")
        self.assertTrue(doc.get("ok"), doc)
        self.assertEqual(self.connects(), [])


if __name__ == "__main__":
    main()
