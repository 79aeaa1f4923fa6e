"""What a settings change does with the file it finds and the place it
writes to, through the built executable run as a CGI program (the request in
its environment, the JSON body on standard input, as a web server hands it
over): a config.json that does not parse is never written over, a CGI program
with no connector directory configured stores nothing beside itself, and a
token too long to be a GitHub credential is refused."""
import json
import os
import socket
import subprocess
import tempfile
import unittest

from harness import EXE, WINE, ExeTest, clean_env, command, main

HEADER = b"Content-Type: application/json; charset=utf-8\r\n\r\n"
UNREADABLE = b"connector config unreadable: fix or delete config.json"
NO_DIR = b"no connector directory: set VT_CONNECTOR_DIR"
TOO_LONG = b"that token is too long to be a GitHub credential"


def error_answer(status, message):
    reason = b"Bad Request" if status == 400 else b"Error"
    return (b"Status: %d " % status) + reason + b"\r\n" + HEADER + b'{"ok":false,"error":"' + message + b'"}\n'


class SettingsFiles(ExeTest):
    def setUp(self):
        super().setUp()
        # A token's status asks GitHub who owns it: send that to a local
        # port that refuses at once.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        self.addCleanup(closed.close)
        self.nowhere = "http://127.0.0.1:%d" % closed.getsockname()[1]

    def cgi(self, action, payload=None, cwd=None, **env):
        """One request as a web server runs it; `payload` None is a GET.
        Returns (exit status, standard output); standard error must stay
        empty."""
        body = b"" if payload is None else json.dumps(payload).encode()
        extra = dict(GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="GET" if payload is None else "POST",
                     QUERY_STRING="action=" + action)
        if payload is not None:
            extra.update(CONTENT_TYPE="application/json", CONTENT_LENGTH=str(len(body)))
        extra.update(env)
        p = subprocess.run(command(EXE), input=body, capture_output=True, cwd=cwd, timeout=60,
                           env=clean_env(self.connector_dir, **extra))
        self.assertEqual(p.stderr, b"")
        return p.returncode, p.stdout

    def status(self, **env):
        rc, out = self.cgi("status", **env)
        self.assertEqual(rc, 0, out)
        self.assertTrue(out.startswith(HEADER), out)
        return json.loads(out[len(HEADER):])

    def config_path(self):
        return os.path.join(self.connector_dir, "config.json")

    def write_config(self, data):
        os.makedirs(self.connector_dir, exist_ok=True)
        with open(self.config_path(), "wb") as f:
            f.write(data)

    def read_config(self):
        with open(self.config_path(), "rb") as f:
            return f.read()


class UnreadableConfig(SettingsFiles):
    # Every file holds a token that a save over it would lose.
    REFUSED = [
        ("trailing comma", b'{"api_base": "https://ghe.example", "token": "ghp_kept_token_1",}'),
        ("NUL byte", b'{"api_base": "https://ghe.example", "token": "ghp_\x00kept_token_2"}'),
        ("NUL byte after the object", b'{"api_base": "https://ghe.example", "token": "ghp_kept_token_6"}\x00{}'),
        ("invalid UTF-8", b'{"api_base": "https://ghe.example", "token": "ghp_kept_\xff_token_3"}'),
        ("byte-order mark and a trailing comma", b'\xef\xbb\xbf{"token": "ghp_kept_token_4",}'),
    ]

    def test_a_file_that_does_not_parse_is_never_written_over(self):
        for name, data in self.REFUSED:
            with self.subTest(name):
                self.write_config(data)
                for action, payload in [("save", {"api_base": self.nowhere}),
                                        ("save", {"token": "ghp_replacement_token"}),
                                        ("clear", {})]:
                    rc, out = self.cgi(action, payload)
                    self.assertEqual((rc, out), (1, error_answer(500, UNREADABLE)), (action, payload))
                    self.assertEqual(self.read_config(), data)
                # No temporary file was left either; the lock file stays.
                self.assertEqual(set(os.listdir(self.connector_dir)) - {"config.json.lock"}, {"config.json"})
                # The status and the tools go on with the defaults, as
                # without a file.
                st = self.status()
                self.assertEqual((st["has_token"], st["api_base"]), (False, "https://api.github.com"), st)
                self.assertEqual(self.read_config(), data)

    def test_a_byte_order_mark_is_skipped(self):
        self.write_config(b'\xef\xbb\xbf{"api_base": "https://ghe.example", "token": "ghp_kept_token_5"}')
        st = self.status(GITHUB_API_BASE=self.nowhere)
        self.assertTrue(st["has_token"], st)
        rc, out = self.cgi("save", {"api_base": self.nowhere})
        self.assertEqual(rc, 0, out)
        stored = json.loads(self.read_config())
        self.assertEqual((stored["api_base"], stored["token"]), (self.nowhere, "ghp_kept_token_5"))


class LongToken(SettingsFiles):
    def test_a_token_past_255_bytes_is_refused(self):
        self.write_config(b'{"api_base": "https://ghe.example", "token": "ghp_old_token"}')
        before = self.read_config()
        for name, token in [("256 bytes", "ghp_" + "t" * 252),
                            ("a two-byte character across byte 255", "ghp_" + "t" * 250 + "\u00e9"),
                            ("4096 bytes", "ghp_" + "t" * 4092)]:
            with self.subTest(name):
                self.assertGreater(len(token.encode()), 255)
                rc, out = self.cgi("save", {"token": token, "api_base": self.nowhere})
                self.assertEqual((rc, out), (1, error_answer(400, TOO_LONG)))
                self.assertEqual(self.read_config(), before)
        token = "ghp_" + "t" * 251
        rc, out = self.cgi("save", {"token": token}, GITHUB_API_BASE=self.nowhere)
        self.assertEqual(rc, 0, out)
        self.assertEqual(json.loads(self.read_config())["token"], token)


@unittest.skipIf(WINE, "Wine always sets LOCALAPPDATA, so the working folder is never the fallback")
@unittest.skipIf(os.path.isdir("/workspace"), "/workspace exists on this machine: it would be the connector directory")
class NoConnectorDir(SettingsFiles):
    def test_a_cgi_program_stores_nothing_in_its_working_folder(self):
        """A web server that sets none of the directory variables runs the
        program in its own tree: nothing may land there."""
        work = tempfile.mkdtemp(prefix="cgi-cwd-", dir=self.tmp)
        bare = dict(cwd=work, VT_CONNECTOR_DIR=None, GITHUB_API_BASE=self.nowhere)
        for action, payload in [("save", {"token": "ghp_would_be_served"}), ("clear", {})]:
            rc, out = self.cgi(action, payload, **bare)
            self.assertEqual((rc, out), (1, error_answer(500, NO_DIR)), action)
            self.assertEqual(os.listdir(work), [])
        st = self.status(**bare)
        self.assertFalse(st["has_token"], st)
        self.assertNotIn("connector_dir", st)
        self.assertEqual(os.listdir(work), [])

        # Run by hand, not by a web server, the working folder is the user's
        # own and stays the last fallback.
        rc, out = self.cgi("save", {"token": "ghp_users_own_token"}, GATEWAY_INTERFACE=None, **bare)
        self.assertEqual(rc, 0, out)
        with open(os.path.join(work, ".vantaro", "connectors", "plugin_github", "config.json")) as f:
            self.assertEqual(json.load(f)["token"], "ghp_users_own_token")


if __name__ == "__main__":
    main()
