"""The Windows executable under Wine: what only a Windows build can get wrong
(stream modes, Windows paths and UTF-8 names, the CGI environment, the
import table), and that it writes the same bytes as the Linux build (which
carries a newer yyjson)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))

from harness import EXE, WINE, ExeTest, clean_env, command, main, win_path  # noqa: E402
from github_mock import Answer, GitHubMock  # noqa: E402

LINUX_BUILD = os.environ.get("VT_LINUX_BUILD_DIR", "")
LINUX_EXE = os.path.join(LINUX_BUILD, "plugin_github") if LINUX_BUILD else ""
JSON_HEAD = b"Content-Type: application/json; charset=utf-8\r\n\r\n"
TOKEN = "ghp_WindowsToken0123"

# The DLLs every Windows installation ships; the program may need no other.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "bcrypt.dll", "advapi32.dll", "user32.dll",
               "ntdll.dll", "shell32.dll", "ole32.dll", "crypt32.dll"}


def cgi_env(base, method="GET", query=None, body=None, **extra):
    env = dict(GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD=method)
    if query is not None:
        env["QUERY_STRING"] = query
    if body is not None:
        env["CONTENT_LENGTH"] = str(len(body))
    env.update(extra)
    return base(**env)


@unittest.skipUnless(WINE, "the Windows build only")
class WindowsTest(ExeTest):
    def cgi(self, method="GET", query=None, body=None, exit_status=0, **extra):
        """One CGI request through the environment, the body on standard
        input; returns the output."""
        rc, out, err = self.run_exe([], body or b"", cgi_env(self.env, method, query, body, **extra))
        self.assertEqual(rc, exit_status, err)
        return out

    def save(self, token, exit_status=0, **extra):
        body = json.dumps({"token": token}).encode()
        return self.cgi("POST", "action=save", body, exit_status, **extra)


class Streams(WindowsTest):
    def test_output_lines_end_in_a_bare_line_feed(self):
        """In text mode every "\\n" would leave as CR LF."""
        for args in (["--meta"], ["--schema"]):
            rc, out, _ = self.run_exe(args)
            self.assertEqual(rc, 0)
            self.assertEqual((out.count(b"\n"), out.count(b"\r")), (1, 0), args)
        self.assertEqual(self.mcp(['{"id":1,"method":"ping"}']), [b'{"id":1,"result":{},"jsonrpc":"2.0"}'])
        out = self.cgi(query="action=tools")
        self.assertTrue(out.startswith(JSON_HEAD), out[:80])
        self.assertTrue(out.endswith(b"}\n") and out.count(b"\r") == 2, out[-80:])

    def test_byte_0x1a_does_not_end_the_input(self):
        """In text mode standard input ends at the first 0x1A (Ctrl-Z)."""
        rc, out, err = self.run_exe(["--mcp"], b'{"id":1,"method":"ping"}\n\x1a\n{"id":2,"method":"ping"}\r\n')
        self.assertEqual(rc, 0, err)
        lines = out.split(b"\n")
        self.assertEqual(lines[0], b'{"id":1,"result":{},"jsonrpc":"2.0"}')
        self.assertEqual(lines[-2:], [b'{"id":2,"result":{},"jsonrpc":"2.0"}', b""])

    def test_request_body_is_read_to_its_counted_length(self):
        """CR LF inside a body stays two bytes, so CONTENT_LENGTH holds."""
        body = b'{\r\n  "token": "ghp_crlf_token_1",\r\n  "api_base": "https://h.example"\r\n}'
        out = self.cgi("POST", "action=save", body)
        self.assertTrue(out.startswith(JSON_HEAD), out)
        doc = json.loads(out[len(JSON_HEAD):])
        self.assertEqual((doc["ok"], doc["has_token"], doc["api_base"]), (True, True, "https://h.example"))


class Cgi(WindowsTest):
    def test_save_status_and_page_through_the_environment(self):
        doc = json.loads(self.save(TOKEN)[len(JSON_HEAD):])
        self.assertIs(doc["has_token"], True)
        with open(os.path.join(self.connector_dir, "config.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["token"], TOKEN)
        out = self.cgi(query="action=status")
        doc = json.loads(out[len(JSON_HEAD):])
        # The folder as the program names it: the Windows form it was given.
        self.assertEqual(doc["connector_dir"], win_path(self.connector_dir))
        self.assertTrue(doc["connector_dir"].startswith("Z:\\"))
        page = self.cgi()
        self.assertTrue(page.startswith(b"Content-Type: text/html; charset=utf-8\r\n\r\n<!DOCTYPE html>"), page[:80])

    def test_body_from_a_file_named_by_a_windows_path(self):
        body_file = os.path.join(self.tmp, "body.json")
        with open(body_file, "wb") as f:
            f.write(json.dumps({"token": TOKEN}).encode())
        out = self.cgi("POST", "action=save", None, POST_BODY_FILE=body_file)
        self.assertIs(json.loads(out[len(JSON_HEAD):])["has_token"], True)

    def test_node_password_from_the_environment(self):
        env = dict(BOT_PASSWORD="s3 cr&t")
        out = self.cgi(query="action=status", **env)
        self.assertEqual(out, b"Status: 401 Unauthorized\r\n" + JSON_HEAD + b'{"ok":false,"error":"invalid node password"}\n')
        out = self.cgi(query="action=status", HTTP_X_BOT_PASSWORD="s3 cr&t", **env)
        self.assertIs(json.loads(out[len(JSON_HEAD):])["ok"], True)


class Files(WindowsTest):
    def test_config_is_replaced_whole(self):
        path = os.path.join(self.connector_dir, "config.json")
        self.save("ghp_first_token_1")
        self.save("ghp_second_token_2")
        with open(path, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["token"], "ghp_second_token_2")
        self.assertEqual(sorted(os.listdir(self.connector_dir)), ["config.json", "config.json.lock"])
        # Others get nothing (Wine shows the user-only DACL as owner and
        # group bits: its user and group are one account).
        self.assertEqual(os.stat(path).st_mode & 0o007, 0)
        self.assertEqual(os.stat(self.connector_dir).st_mode & 0o007, 0)

    def test_a_folder_in_the_targets_place_is_refused_and_left_alone(self):
        # A folder in the target's place cannot be read as the settings, so
        # the save stops before it writes anything; a replace that fails is
        # held by the unit tests (Store, Config), which run here too.
        path = os.path.join(self.connector_dir, "config.json")
        os.makedirs(os.path.join(path, "inside"))
        out = self.save("ghp_second_token_2", exit_status=1)
        self.assertEqual(out, b"Status: 500 Error\r\n" + JSON_HEAD +
                         b'{"ok":false,"error":"connector config unreadable: fix or delete config.json"}\n')
        self.assertEqual(os.listdir(path), ["inside"])
        self.assertEqual(sorted(os.listdir(self.connector_dir)), ["config.json", "config.json.lock"])

    def test_default_folder_under_localappdata(self):
        """Without VT_CONNECTOR_DIR the folder is LOCALAPPDATA's, joined with
        backslashes. Wine sets LOCALAPPDATA itself, to the prefix's own
        C:\\users\\NAME\\AppData\\Local, whatever the caller passes."""
        if os.path.isdir("/workspace"):
            self.skipTest("/workspace exists here and comes first")
        env = dict(VT_CONNECTOR_DIR=None, HOME=None, USERPROFILE=None)
        doc = json.loads(self.cgi(query="action=status", **env)[len(JSON_HEAD):])
        m = re.fullmatch(r"C:\\users\\([^\\]+)\\AppData\\Local\\vantaro\\connectors\\plugin_github",
                         doc.get("connector_dir", ""))
        self.assertTrue(m, doc)
        local = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", m.group(1), "AppData", "Local")
        self.addCleanup(shutil.rmtree, os.path.join(local, "vantaro"), True)
        self.save(TOKEN, **env)
        made = os.path.join(local, "vantaro", "connectors", "plugin_github")
        self.assertEqual(sorted(os.listdir(made)), ["config.json", "config.json.lock"])

    def test_utf8_connector_folder(self):
        """Without the UTF-8 code page in the manifest "ő" would reach the
        file system as "o"."""
        folder = os.path.join(self.tmp, "Lokál ő", "sub")
        self.save(TOKEN, VT_CONNECTOR_DIR=folder)
        self.assertEqual(sorted(os.listdir(folder)), ["config.json", "config.json.lock"])
        self.assertEqual(os.listdir(self.tmp), ["Lokál ő"])
        doc = json.loads(self.cgi(query="action=status", VT_CONNECTOR_DIR=folder)[len(JSON_HEAD):])
        self.assertEqual(doc["connector_dir"], win_path(folder))


class Executable(WindowsTest):
    def test_needs_only_system_dlls_and_carries_the_utf8_manifest(self):
        p = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", EXE], capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", p.stdout)}
        self.assertTrue(dlls and dlls <= SYSTEM_DLLS, dlls)
        with open(EXE, "rb") as f:
            self.assertIn(b">UTF-8</activeCodePage>", f.read())


@unittest.skipUnless(WINE and LINUX_EXE and os.path.exists(LINUX_EXE),
                     "needs a Linux build beside the Windows one (VT_LINUX_BUILD_DIR)")
class SameAsLinux(WindowsTest):
    """The two builds serialise with different yyjson releases (0.12 on
    Linux, 0.10 on Windows); their answers must not differ by a byte."""

    def setUp(self):
        super().setUp()
        self.gh = GitHubMock()
        self.addCleanup(self.gh.stop)
        self.linux_dir = os.path.join(self.tmp, "linux-connector")

    def both(self, args, stdin=b"", **extra):
        """Runs each build with the same request; returns (windows, linux)
        outputs, each connector folder's name replaced by DIR."""
        extra.setdefault("VT_CA_BUNDLE", self.gh.ca)
        win = self.run_exe(args, stdin, self.env(**extra))
        env = clean_env(self.linux_dir, **extra)
        env.update({k: v for k, v in extra.items() if v is not None and k in ("VT_CA_BUNDLE",)})
        env["VT_CONNECTOR_DIR"] = self.linux_dir
        p = subprocess.run([LINUX_EXE, *args], input=stdin, capture_output=True, env=env, timeout=60)
        lin = (p.returncode, p.stdout, p.stderr)
        self.assertEqual(win[0], lin[0], (win[2], lin[2]))
        dirs = {json.dumps(win_path(self.connector_dir))[1:-1].encode(): b"DIR",
                json.dumps(self.linux_dir)[1:-1].encode(): b"DIR"}
        outs = []
        for out in (win[1], lin[1]):
            for name, repl in dirs.items():
                out = out.replace(name, repl)
            outs.append(out)
        return outs

    def test_mcp_answers(self):
        repo = {"full_name": "o/r", "description": "Grüße — 日本語 ✓ \"q\" \\ tab\tnl\nctl\u0001 </script> \u2028",
                "html_url": "https://github.com/o/r", "stargazers_count": 1, "license": {"spdx_id": "MIT"}}
        self.gh.route("GET", "/repos/o/r", Answer(200, repo))
        self.gh.route("GET", "/repos/o/gone", Answer(404, {"message": "Not Found — ∅"}))
        lines = [
            {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}},
            {"jsonrpc": "2.0", "id": "s-ő", "method": "tools/list"},
            {"jsonrpc": "2.0", "id": 3, "method": "tools/call", "params": {"name": "github_get_repo",
                                                                        "arguments": {"owner": "o", "repo": "r"}}},
            {"jsonrpc": "2.0", "id": 4, "method": "tools/call", "params": {"name": "github_get_repo",
                                                                        "arguments": {"owner": "o", "repo": "gone"}}},
            {"jsonrpc": "2.0", "id": 5, "method": "tools/call", "params": {"name": "nope", "arguments": {}}},
            {"jsonrpc": "2.0", "id": 1.5e300, "method": "nope"},
            {"jsonrpc": "2.0", "id": -0.0, "method": "ping"},
        ]
        data = b"".join(json.dumps(l, ensure_ascii=False).encode() + b"\n" for l in lines) + b"{broken\n"
        win, lin = self.both(["--mcp"], data, GITHUB_API_BASE=self.gh.base, GITHUB_TOKEN=TOKEN)
        self.assertEqual(win, lin)
        # Every request is answered; the line that is not JSON is not.
        self.assertEqual(len(win.splitlines()), 7, win)
        for args in (["--schema"], ["--meta"]):
            self.assertEqual(*self.both(args))

    def test_cgi_answers_and_the_saved_file(self):
        requests = [
            ("GET", "action=tools", None),
            ("GET", "action=status", None),
            ("GET", "action=nope", None),
            ("POST", "action=save", b'{"token":"short"}'),
            ("POST", "action=save", b'{"token":"ghp_saved_token_1","api_base":"https://h.example/"}'),
            ("GET", "action=status", None),
            ("GET", "embed=1&theme=light", None),
        ]
        for method, query, body in requests:
            with self.subTest(method=method, query=query):
                extra = dict(GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD=method, QUERY_STRING=query)
                if body is not None:
                    extra["CONTENT_LENGTH"] = str(len(body))
                win, lin = self.both([], body or b"", **extra)
                self.assertEqual(win, lin)
        # The pretty-printed file too, but for the time of the save.
        files = []
        for d in (self.connector_dir, self.linux_dir):
            with open(os.path.join(d, "config.json"), "rb") as f:
                files.append(re.sub(rb'"updated_utc": "[^"]*"', b"T", f.read()))
        self.assertEqual(files[0], files[1])


if __name__ == "__main__":
    main()
