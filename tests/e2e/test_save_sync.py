"""A save is on disk before it takes the file's name: the system calls of one
settings save, traced with strace, sync the temporary file, then rename it
over config.json, then sync the folder that holds the new name."""
import json
import os
import re
import shutil
import socket
import subprocess
import unittest

from harness import EXE, WINE, ExeTest, clean_env, command, main

# "PID fsync(FD</path>) = 0", "PID rename("from", "to") = 0" (and renameat,
# renameat2 with their folder arguments).
SYNC = re.compile(r'^\d+ +f(?:data)?sync\(\d+<(.*)>\) += 0$')
RENAME = re.compile(r'^\d+ +rename(?:at2?)?\((?:[^,]+, )?"([^"]*)", (?:[^,]+, )?"([^"]*)"(?:, \w+)?\) += 0$')


@unittest.skipIf(WINE, "strace sees Linux system calls, not those of a Windows program under Wine")
class SaveSync(ExeTest):
    def setUp(self):
        super().setUp()
        self.assertIsNotNone(shutil.which("strace"), "set-up installs strace")
        probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("strace cannot trace here: " + probe.stderr.decode(errors="replace").strip())

    def test_temporary_file_synced_then_renamed_then_folder_synced(self):
        os.makedirs(self.connector_dir)
        with open(os.path.join(self.connector_dir, "config.json"), "w") as f:
            json.dump({"api_base": "https://ghe.example", "token": "ghp_old_token"}, f)
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        self.addCleanup(closed.close)
        body = json.dumps({"token": "ghp_traced_token"}).encode()
        # LeakSanitizer cannot run under a tracer; the untraced saves of the
        # other tests check for leaks.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
        env = clean_env(self.connector_dir, GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="POST",
                        QUERY_STRING="action=save", CONTENT_TYPE="application/json",
                        CONTENT_LENGTH=str(len(body)), ASAN_OPTIONS=asan,
                        GITHUB_API_BASE="http://127.0.0.1:%d" % closed.getsockname()[1])
        trace = os.path.join(self.tmp, "trace")
        run = subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                              "-o", trace] + command(EXE), input=body, capture_output=True, env=env, timeout=60)
        self.assertEqual((run.returncode, run.stderr), (0, b""), run.stdout)
        self.assertIn(b'"has_token":true', run.stdout)

        target = os.path.join(self.connector_dir, "config.json")
        events = []
        with open(trace) as f:
            for line in f:
                line = line.rstrip("\n")
                m = SYNC.match(line)
                if m:
                    events.append(("sync", m.group(1)))
                    continue
                m = RENAME.match(line)
                self.assertIsNotNone(m, "unexpected trace line: " + line)
                events.append(("rename", m.group(1), m.group(2)))
        self.assertEqual(len(events), 3, events)
        tmp = events[0][1]
        self.assertTrue(re.fullmatch(re.escape(target) + r"\.tmp\.\d+", tmp), events)
        self.assertEqual(events, [("sync", tmp), ("rename", tmp, target), ("sync", self.connector_dir)])
        with open(target) as f:
            self.assertEqual(json.load(f)["token"], "ghp_traced_token")


if __name__ == "__main__":
    main()
