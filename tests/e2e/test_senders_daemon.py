"""The sender allow-list and the daemon loop across processes: pairing from
another process, two writers racing on senders.json, a daemon stopped by a
stop file that another process drops."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

TOOL = harness.tool("vt_msg_tool")


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-msg-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.dir = os.path.join(self.tmp, "connector")
        self.env = harness.clean_env(self.dir)

    def tool(self, *args):
        p = subprocess.run(harness.command(TOOL, *args), capture_output=True, env=self.env, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        return p.stdout.decode().strip()

    def start(self, *args):
        p = subprocess.Popen(harness.command(TOOL, *args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        self.addCleanup(self._reap, p)
        return p

    @staticmethod
    def _reap(p):
        if p.poll() is None:
            p.kill()
        p.communicate()

    def path(self, name):
        return os.path.join(self.dir, name)

    def wait_until(self, pred, seconds=20.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if pred():
                return True
            time.sleep(0.02)
        return False


class Senders(ToolTest):
    def test_pairing_from_another_process(self):
        out = self.tool("allowed", "+4930123", "Desk phone")
        m = re.fullmatch(r"allowed 0 code=([A-HJ-NP-Z2-9]{6})", out)
        self.assertIsNotNone(m, out)
        self.assertEqual(self.tool("allowed", "+4930123"), out, "a second ask returns the same code")
        self.assertEqual(self.tool("check", "+4930123"), "allowed 0")
        self.assertEqual(self.tool("pair", m.group(1).lower()), "pair 1 key=+4930123")
        self.assertEqual(self.tool("check", "+4930123"), "allowed 1")
        self.assertEqual(self.tool("remove", "+4930123"), "rc 0")
        self.assertEqual(self.tool("check", "+4930123"), "allowed 0")
        with open(self.path("senders.json")) as f:
            self.assertEqual(json.load(f), [])

    def test_two_processes_racing_leave_a_whole_file(self):
        os.makedirs(self.dir)
        a = self.start("race", "a", "40")
        b = self.start("race", "b", "40")
        seen = 0
        while a.poll() is None or b.poll() is None:
            try:
                with open(self.path("senders.json"), "rb") as f:
                    text = f.read()
            except FileNotFoundError:
                continue
            json.loads(text)  # never half-written
            seen += 1
        self.assertEqual((a.wait(), b.wait()), (0, 0))
        with open(self.path("senders.json")) as f:
            entries = json.load(f)
        keys = [e["key"] for e in entries]
        self.assertEqual(len(keys), len(set(keys)))
        # Each writer holds the list across its read and its write, so no
        # entry of the other is lost.
        self.assertEqual(sorted(keys), sorted(["a%d" % i for i in range(40)] + ["b%d" % i for i in range(40)]))
        for e in entries:
            self.assertEqual(list(e), ["key", "label", "code", "created", "approved"])
            self.assertRegex(e["code"], r"^[A-HJ-NP-Z2-9]{6}$")
        self.assertEqual([n for n in os.listdir(self.dir) if ".tmp." in n], [])
        self.assertGreater(seen, 0)

    def test_approving_while_another_process_adds_loses_nothing(self):
        """The page approves senders while the daemon enters new pending
        ones: every approval and every new entry stays."""
        for i in range(20):
            self.tool("allowed", "old%d" % i)
        adder = self.start("race", "new", "40")
        for i in range(20):
            self.assertEqual(self.tool("approve", "old%d" % i), "rc 0")
        self.assertEqual(adder.wait(timeout=120), 0)
        with open(self.path("senders.json")) as f:
            entries = {e["key"]: e["approved"] for e in json.load(f)}
        want = dict({"old%d" % i: True for i in range(20)}, **{"new%d" % i: False for i in range(40)})
        self.assertEqual(entries, want)

    @unittest.skipIf(harness.WINE, "Wine keeps LockFileEx locks to itself: a Unix flock does not meet them")
    def test_a_held_lock_is_waited_for_then_reported_busy(self):
        import fcntl
        pending = self.tool("allowed", "+4930123")
        code = pending.split("code=")[1]
        self.tool("allowed", "+4930777")
        self.assertEqual(self.tool("approve", "+4930777"), "rc 0")
        with open(self.path("senders.json"), "rb") as f:
            before = f.read()
        with open(self.path("senders.json.lock"), "a") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            for args, want in [(("allowed", "+4930999"), "allowed 0 code="), (("approve", "+4930123"), "rc -1"),
                               (("pair", code), "pair 0 key=")]:
                with self.subTest(args=args):
                    p = subprocess.run(harness.command(TOOL, *args), capture_output=True, env=self.env, timeout=60)
                    self.assertEqual((p.returncode, p.stdout.decode().strip()), (0, want))
                    self.assertEqual(p.stderr, b"[msgtool] settings are busy, try again\n")
                    with open(self.path("senders.json"), "rb") as f:
                        self.assertEqual(f.read(), before)
            # An approved sender is still let in: that answer needs no lock.
            p = subprocess.run(harness.command(TOOL, "allowed", "+4930777"), capture_output=True, env=self.env, timeout=60)
            self.assertEqual((p.stdout, p.stderr), (b"allowed 1 code=\n", b""))
        # A check that changes nothing needs no lock.
        self.assertEqual(self.tool("check", "+4930123"), "allowed 0")
        self.assertEqual(self.tool("pair", code), "pair 1 key=+4930123")


class Daemon(ToolTest):
    def test_pid_file_while_running_and_a_stop_from_another_process(self):
        d = self.start("daemon", "200", "s-9")
        self.assertTrue(self.wait_until(lambda: os.path.exists(self.path("daemon.pid"))))
        with open(self.path("daemon.pid")) as f:
            if harness.WINE:
                # The Windows process id, which Wine does not show as the Unix one.
                self.assertRegex(f.read(), r"\A[1-9][0-9]*\n\Z")
            else:
                self.assertEqual(f.read(), "%d\n" % d.pid)
        time.sleep(0.5)
        self.assertIsNone(d.poll(), "the daemon keeps running without a stop file")
        self.assertEqual(self.tool("stopped"), "stopped 0")

        self.assertEqual(self.tool("stop"), "rc 0")
        out, err = d.communicate(timeout=20)
        self.assertEqual(d.returncode, 0)
        self.assertEqual(err.decode(), "[msgtool] daemon up (session=s-9 interval=200ms dir=%s)\n"
                                      "[msgtool] daemon stopping\n" % harness.win_path(self.dir))
        self.assertFalse(os.path.exists(self.path("daemon.pid")))
        self.assertFalse(os.path.exists(self.path("stop")))
        self.assertEqual(self.tool("stopped"), "stopped 0")

    def test_stale_stop_file_does_not_stop_a_new_daemon(self):
        self.assertEqual(self.tool("stop"), "rc 0")
        d = self.start("daemon", "100")
        self.assertTrue(self.wait_until(lambda: os.path.exists(self.path("daemon.pid"))))
        self.assertFalse(os.path.exists(self.path("stop")))
        time.sleep(0.5)
        self.assertIsNone(d.poll())
        self.tool("stop")
        out, err = d.communicate(timeout=20)
        self.assertEqual(d.returncode, 0)
        self.assertIn("(session=- interval=100ms", err.decode())

    def test_unusable_directory(self):
        with open(os.path.join(self.tmp, "file"), "w") as f:
            f.write("x")
        self.env["VT_CONNECTOR_DIR"] = os.path.join(self.tmp, "file", "sub")
        p = subprocess.run(harness.command(TOOL, "daemon", "10"), capture_output=True, env=self.env, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (1, b"[msgtool] cannot create connector dir\n"))



class OneDaemonPerDirectory(ToolTest):
    def test_a_second_daemon_fails_at_once_and_leaves_the_first_ones_files(self):
        # A long interval: the first daemon looks for the stop file at its
        # start and then only every 5 s, so the second runs in between.
        first = self.start("daemon", "5000", "first")
        self.assertTrue(self.wait_until(lambda: os.path.exists(self.path("daemon.pid"))))
        with open(self.path("daemon.pid")) as f:
            pid_text = f.read()
        self.assertEqual(self.tool("stop"), "rc 0")

        started = time.monotonic()
        p = subprocess.run(harness.command(TOOL, "daemon", "100", "second"), capture_output=True, env=self.env,
                           timeout=20)
        self.assertLess(time.monotonic() - started, 15, "the second daemon does not wait")
        self.assertEqual((p.returncode, p.stderr.decode()),
                         (1, "[msgtool] daemon already running (pid %s)\n" % pid_text.strip()))
        # The first daemon's files are untouched: its pid file stays, and the
        # stop request is still there for it.
        with open(self.path("daemon.pid")) as f:
            self.assertEqual(f.read(), pid_text)
        self.assertTrue(os.path.exists(self.path("stop")))

        out, err = first.communicate(timeout=30)
        self.assertEqual(first.returncode, 0)
        self.assertEqual(err.decode(), "[msgtool] daemon up (session=first interval=5000ms dir=%s)\n"
                                       "[msgtool] daemon stopping\n" % harness.win_path(self.dir))
        self.assertFalse(os.path.exists(self.path("daemon.pid")))
        self.assertFalse(os.path.exists(self.path("stop")))

        # Once the first has ended, a new daemon runs.
        again = self.start("daemon", "100")
        self.assertTrue(self.wait_until(lambda: os.path.exists(self.path("daemon.pid"))))
        self.assertEqual(self.tool("stop"), "rc 0")
        again.communicate(timeout=30)
        self.assertEqual(again.returncode, 0)


if __name__ == "__main__":
    harness.main()
