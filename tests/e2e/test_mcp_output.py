"""What the MCP server writes back: ids echoed as the client sent them, and
every answer line written whole whatever kind of standard output the client
hands down (a non-blocking pipe a slow reader drains, a full device)."""
import fcntl
import json
import os
import queue
import subprocess
import threading
import time

import test_github_tools as gt
from github_mock import Answer
from harness import EXE, ExeTest, command, main
from test_github_tools import ToolTest, issue


def setUpModule():
    gt.setUpModule()


def tearDownModule():
    gt.tearDownModule()


# Longest wait for one answer (a tool call under the sanitizers included).
ANSWER_WAIT = 30


class Ids(ExeTest):
    def test_integer_ids_come_back_as_sent(self):
        ids = ["18446744073709551615", "9223372036854775808", "9223372036854775807", "12345678901234567890",
               "0", "1", "-1", "-9223372036854775808"]
        lines = self.mcp(['{"jsonrpc":"2.0","id":%s,"method":"ping"}' % i for i in ids] +
                         ['{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"nope"}}' % ids[0]])
        self.assertEqual(lines, [b'{"id":%s,"result":{},"jsonrpc":"2.0"}' % i.encode() for i in ids] +
                         [b'{"id":18446744073709551615,"result":{"content":[{"type":"text","text":"tool failed"}],'
                          b'"isError":true},"jsonrpc":"2.0"}'])
        self.assertEqual([json.loads(l)["id"] for l in lines[:-1]], [int(i) for i in ids])


class SlowReader:
    """The reading end of a pipe, drained a little at a time: answer lines are
    handed out as they complete."""

    CHUNK = 997  # odd on purpose, so reads never line up with lines

    def __init__(self, fd, pause):
        self.fd = fd
        self.pause = pause
        self.lines = queue.Queue()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        held = b""
        while True:
            time.sleep(self.pause)
            data = os.read(self.fd, self.CHUNK)
            if not data:
                if held:
                    self.lines.put(held)
                self.lines.put(None)
                return
            held += data
            while b"\n" in held:
                line, _, held = held.partition(b"\n")
                self.lines.put(line + b"\n")

    def line(self):
        try:
            line = self.lines.get(timeout=ANSWER_WAIT)
        except queue.Empty:
            raise AssertionError("no whole answer line within %d s with the input open" % ANSWER_WAIT) from None
        if line is None or not line.endswith(b"\n"):
            raise AssertionError("the output ended inside or before an answer: %r" % (line and line[-200:]))
        return line[:-1]


class WholeLines(ToolTest):
    PIPE_SIZE = 4096  # the smallest pipe Linux gives: most answers do not fit at once

    def start(self, stdout):
        p = subprocess.Popen(command(EXE, "--mcp"), stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE,
                             env=self.tool_env())

        def stop():
            if p.poll() is None:
                p.kill()
                p.wait()
            for f in (p.stdin, p.stderr):
                try:
                    f.close()
                except OSError:
                    pass
        self.addCleanup(stop)
        return p

    def test_non_blocking_output_drained_slowly_gets_every_answer_whole(self):
        rows = [issue(n, "title %d" % n, html_url="https://github.com/o/r/issues/%d#%s" % (n, "x" * 1500))
                for n in range(30, 0, -1)]
        self.gh.route("GET", "/repos/o/r/issues", Answer(200, rows))
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, self.PIPE_SIZE)
        os.set_blocking(w, False)  # shared with the server: its writes meet a full pipe
        p = self.start(w)
        os.close(w)
        reader = SlowReader(r, pause=0.002)

        requests = [
            ({"id": 1, "method": "tools/call",
              "params": {"name": "github_list_issues", "arguments": {"owner": "o", "repo": "r"}}}, "tool"),
            ({"id": 2, "method": "tools/list"}, "list"),
            ({"id": 3, "method": "tools/call",
              "params": {"name": "github_list_issues", "arguments": {"owner": "o", "repo": "r"}}}, "tool"),
            ({"id": 4, "method": "ping"}, "ping"),
        ]
        lengths = []
        for req, kind in requests:
            p.stdin.write(json.dumps(dict(jsonrpc="2.0", **req)).encode() + b"\n")
            p.stdin.flush()
            line = reader.line()
            lengths.append(len(line))
            answer = json.loads(line)
            self.assertEqual(answer["id"], req["id"])
            if kind == "tool":
                text = answer["result"]["content"][0]["text"]
                self.assertFalse(answer["result"]["isError"], text)
                self.assertTrue(text.startswith("issues (open) in o/r\n#30\ttitle 30\topen\t"))
                self.assertEqual(len(text.splitlines()), 1 + 30)
            elif kind == "list":
                self.assertEqual(len(answer["result"]["tools"]), 5)
            else:
                self.assertEqual(answer["result"], {})
        self.assertGreater(max(lengths), 10 * self.PIPE_SIZE)
        p.stdin.close()
        self.assertEqual(p.wait(timeout=ANSWER_WAIT), 0)
        self.assertIsNone(reader.lines.get(timeout=ANSWER_WAIT), "nothing after the last answer")

    def test_output_that_fails_for_good_does_not_stop_the_server(self):
        # A device that refuses every write: the answers are lost, the server
        # still reads its input to the end and exits normally.
        with open("/dev/full", "wb") as full:
            p = self.start(full)
        for n in range(50):
            p.stdin.write(b'{"jsonrpc":"2.0","id":%d,"method":"tools/list"}\n' % n)
            p.stdin.flush()
        p.stdin.close()
        self.assertEqual(p.wait(timeout=ANSWER_WAIT), 0)
        self.assertEqual(p.stderr.read(), b"")


if __name__ == "__main__":
    main()
