"""config.json under several writers at once, and the temporary file of its
atomic write, driven through the built executable as a CGI program: the
request arrives in the CGI environment with its JSON body on standard input,
as a web server hands it over."""
import fcntl
import itertools
import json
import os
import socket
import subprocess
import unittest

from harness import EXE, WINE, ExeTest, clean_env, command, main

BUSY = b'{"ok":false,"error":"settings are busy, try again"}\n'
# Saves run this many pairs at a time, so a shared machine is not swamped.
PAIRS_AT_ONCE = 10


class CgiSave(ExeTest):
    def setUp(self):
        super().setUp()
        # The status answer after a save with a token asks GitHub who owns
        # it: send that to a local port that refuses at once.
        self.closed = socket.socket()
        self.closed.bind(("127.0.0.1", 0))
        self.addCleanup(self.closed.close)
        self.nowhere = "http://127.0.0.1:%d" % self.closed.getsockname()[1]
        self.serial = itertools.count()

    def start_cgi(self, connector_dir, action, payload, preexec_fn=None):
        """Starts one CGI request; returns the running process."""
        body = json.dumps(payload).encode()
        env = clean_env(connector_dir, GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="POST",
                        QUERY_STRING="action=" + action, CONTENT_TYPE="application/json",
                        CONTENT_LENGTH=str(len(body)), GITHUB_API_BASE=self.nowhere)
        err = open(os.path.join(self.tmp, "stderr-%d" % next(self.serial)), "w+b")
        self.addCleanup(err.close)
        p = subprocess.Popen(command(EXE), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err, env=env,
                             preexec_fn=preexec_fn)
        try:
            p.stdin.write(body)
            p.stdin.close()
        except BrokenPipeError:
            # It ended before it read its request: finish() shows its exit
            # status and what it wrote on standard error.
            pass
        p.err = err
        return p

    def finish(self, p, status=0):
        """Waits for a request started by start_cgi; returns its output. An
        answer document exits with 0, an error document with 1."""
        out = p.stdout.read()
        p.stdout.close()
        p.err.seek(0)
        err = p.err.read()
        self.assertEqual(p.wait(timeout=60), status, (out, err))
        self.assertEqual(err, b"")
        return out

    def save(self, connector_dir, payload, action="save", preexec_fn=None, status=0):
        return self.finish(self.start_cgi(connector_dir, action, payload, preexec_fn), status)

    def stored(self, connector_dir=None):
        with open(os.path.join(connector_dir or self.connector_dir, "config.json"), "rb") as f:
            return f.read()


class ParallelSaves(CgiSave):
    def test_parallel_save_pairs_lose_nothing(self):
        """Two tabs save at once, one the token and one the API base: both
        changes must be in the file afterwards, in every pair."""
        lost, files = [], set()
        for first in range(0, 50, PAIRS_AT_ONCE):
            running = []
            for i in range(first, first + PAIRS_AT_ONCE):
                d = os.path.join(self.tmp, "pair%02d" % i)
                os.makedirs(d)
                with open(os.path.join(d, "config.json"), "w") as f:
                    json.dump({"api_base": "http://127.0.0.1:1", "token": "ghp_old_token"}, f)
                token, base = "ghp_pair_token_%02d" % i, "https://ghe%02d.example" % i
                running.append((d, token, base, self.start_cgi(d, "save", {"token": token}),
                                self.start_cgi(d, "save", {"api_base": base})))
            for d, token, base, a, b in running:
                for p in (a, b):
                    self.assertIn(b'"ok":true', self.finish(p))
                stored = json.loads(self.stored(d))
                if (stored["token"], stored["api_base"]) != (token, base):
                    lost.append((d, stored))
                files.add(tuple(sorted(os.listdir(d))))
        self.assertEqual(lost, [])
        # The lock file stays beside the file it guards; no temporary is left.
        self.assertEqual(files, {("config.json", "config.json.lock")})

    @unittest.skipIf(WINE, "Wine keeps LockFileEx locks to itself: a Unix flock does not meet them")
    def test_a_held_lock_answers_busy_and_changes_nothing(self):
        os.makedirs(self.connector_dir)
        self.save(self.connector_dir, {"token": "ghp_first_token"})
        before = self.stored()
        with open(os.path.join(self.connector_dir, "config.json.lock"), "a") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            for action, payload in [("save", {"token": "ghp_second_token"}), ("clear", {})]:
                with self.subTest(action=action):
                    out = self.save(self.connector_dir, payload, action, status=1)
                    self.assertEqual(out, b"Status: 503 Error\r\n"
                                          b"Content-Type: application/json; charset=utf-8\r\n\r\n" + BUSY)
                    self.assertEqual(self.stored(), before)
        # Once the other writer is done, the same save goes through.
        self.assertIn(b'"ok":true', self.save(self.connector_dir, {"token": "ghp_second_token"}))
        self.assertEqual(json.loads(self.stored())["token"], "ghp_second_token")


class TemporaryFile(CgiSave):
    @unittest.skipIf(WINE, "a Windows process id under Wine is not the Unix one the test plants the name for")
    def test_a_planted_name_is_never_written_through(self):
        """Someone who can write in the directory plants a link (or a file)
        at the name the next save's temporary file would take; the save
        writes a fresh file of its own and leaves what was planted alone."""
        victim = os.path.join(self.tmp, "victim.txt")
        absent = os.path.join(self.tmp, "absent.txt")
        for kind in ("link to a file", "link to nothing", "plain file"):
            with self.subTest(kind=kind):
                with open(victim, "wb") as f:
                    f.write(b"precious")
                if os.path.lexists(absent):
                    os.remove(absent)
                def plant():
                    # Runs in the child before the program starts: same pid.
                    name = os.path.join(self.connector_dir, "config.json.tmp.%d" % os.getpid())
                    if kind == "link to a file":
                        os.symlink(victim, name)
                    elif kind == "link to nothing":
                        os.symlink(absent, name)
                    else:
                        with open(name, "wb") as f:
                            f.write(b"someone else's")

                os.makedirs(self.connector_dir, exist_ok=True)
                token = "ghp_planted_%d" % len(kind)
                out = self.save(self.connector_dir, {"token": token}, preexec_fn=plant)
                self.assertIn(b'"ok":true', out)
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"precious")
                self.assertFalse(os.path.lexists(absent))
                config = os.path.join(self.connector_dir, "config.json")
                self.assertFalse(os.path.islink(config))
                self.assertEqual(json.loads(self.stored())["token"], token)
                leftovers = [n for n in os.listdir(self.connector_dir) if ".tmp." in n]
                self.assertEqual(len(leftovers), 1, leftovers)
                planted = os.path.join(self.connector_dir, leftovers[0])
                if kind == "plain file":
                    with open(planted, "rb") as f:
                        self.assertEqual(f.read(), b"someone else's")
                else:
                    self.assertTrue(os.path.islink(planted))
                os.remove(planted)


if __name__ == "__main__":
    main()
