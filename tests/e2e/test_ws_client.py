"""The WebSocket client against a real WebSocket server (the npm `ws`
package), plain and over TLS with a certificate made at test time."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from raw_http import RawHttpPeer
from test_pki import make_pki
from ws_peer import WsPeer

TOOL = harness.tool("vt_ws_echo")
SIZES = (0, 125, 126, 65535, 65536)


class WsCases:
    """The cases, run once plain and once over TLS."""

    scheme = "ws"
    host = "127.0.0.1"
    peer_args = {}
    env_extra = {}

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-ws-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.peer = WsPeer(**self.peer_args)
        self.addCleanup(self.peer.stop)
        self.env = harness.clean_env(os.path.join(self.tmp, "connector"), **self.env_extra)

    def drive(self, path, commands, *extra):
        url = "%s://%s:%d%s" % (self.scheme, self.host, self.peer.port, path)
        p = subprocess.run(harness.command(TOOL, url, *extra), input="".join(c + "\n" for c in commands).encode(),
                           capture_output=True, env=self.env, timeout=60)
        self.assertEqual(p.returncode in (0, 2), True, p.stderr.decode(errors="replace"))
        return p.stdout.decode().splitlines()

    def test_echo_of_text_and_binary_at_the_frame_size_edges(self):
        cmds = ["echo-text %d" % n for n in SIZES] + ["echo-binary %d" % n for n in SIZES] + ["close"]
        out = self.drive("/echo", cmds)
        self.assertEqual(out, ["open"] + ["echo %d ok" % n for n in SIZES] * 2 + ["closed"])
        got = [(e["got"], e["len"]) for e in self.peer.events() if "got" in e]
        self.assertEqual(got, [("text", n) for n in SIZES] + [("binary", n) for n in SIZES])
        self.assertIsNotNone(self.peer.wait_for(lambda e: "closed" in e), "the server saw the close frame")

    def test_a_long_lived_connection_is_not_cut_after_four_mebibytes(self):
        out = self.drive("/echo", ["echo-binary 1048576"] * 6 + ["echo-text 5"])
        self.assertEqual(out, ["open"] + ["echo 1048576 ok"] * 6 + ["echo 5 ok"])

    def test_server_ping_is_answered_with_its_payload_and_the_next_message_still_arrives(self):
        out = self.drive("/ping", ["recv 100"])
        self.assertEqual(out, ["open", "msg 10 after ping"])
        self.assertIsNotNone(self.peer.wait_for(lambda e: e.get("pong") == "ping-payload-7"))

    def test_server_close_ends_the_connection(self):
        out = self.drive("/close", ["recv 100", "recv 100", "recv 100", "text 3", "close"])
        self.assertEqual(out, ["open", "msg 3 bye", "closed 0", "closed 0", "error send: websocket closed",
                               "closed"])
        # The client answered the close; the server saw a clean end.
        self.assertIsNotNone(self.peer.wait_for(lambda e: "closed" in e))

    def test_fragmented_message_is_skipped(self):
        self.assertEqual(self.drive("/fragment", ["recv 100"]), ["open", "msg 5 whole"])

    def test_frame_over_one_mebibyte_is_refused_and_one_mebibyte_is_not(self):
        self.assertEqual(self.drive("/big?n=1048577", ["recv 100"]), ["open", "error recv: frame too large"])
        self.assertEqual(self.drive("/big?n=1048576", ["recv 11", "recv 100"]),
                         ["open", "msg 10 aaaaaaaaaa", "msg 5 small"])

    def test_handshake_answered_200_fails(self):
        out = self.drive("/http200", ["text 1"])
        self.assertEqual(out, ["error connect: websocket handshake returned 200, expected 101"])

    def test_extra_headers_and_a_fresh_key_per_connection(self):
        keys = []
        for _ in range(2):
            out = self.drive("/headers", ["recv 1000"], "X-Extra: one\r\nX-Second: two")
            self.assertEqual(out[0], "open")
            msg = json.loads(out[1].split(" ", 2)[2])
            self.assertEqual((msg["extra"], msg["second"]), ("one", "two"))
            self.assertRegex(msg["key"], r"^[A-Za-z0-9+/]{22}==$")
            keys.append(msg["key"])
        self.assertNotEqual(keys[0], keys[1])

    def test_headers_too_large(self):
        out = self.drive("/echo", ["text 1"], "X-Big: " + "b" * 4096)
        self.assertEqual(out, ["error connect: headers too large"])


class PlainWs(WsCases, unittest.TestCase):
    pass


class TlsWs(WsCases, unittest.TestCase):
    scheme = "wss"
    host = "localhost"

    @classmethod
    def setUpClass(cls):
        cls.certs_dir = tempfile.mkdtemp(prefix="vt-ws-pki-")
        pki = make_pki(cls.certs_dir)
        cls.peer_args = {"tls_cert": pki.leaf, "tls_key": pki.key}
        cls.env_extra = {"VT_CA_BUNDLE": pki.ca}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs_dir, True)

    def test_untrusted_server_is_refused(self):
        self.env.pop("VT_CA_BUNDLE")
        out = self.drive("/echo", ["text 1"])
        self.assertEqual(len(out), 2)
        self.assertTrue(out[0].startswith("error connect: "), out)
        self.assertEqual(out[1], harness.CA_HINT)


def server_frame(opcode, payload, mask=None, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    bit = 0x80 if mask else 0
    head += bytes([bit | n]) if n < 126 else bytes([bit | 126]) + n.to_bytes(2, "big")
    if mask:
        head += mask
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return head + payload


def client_frames(data):
    """Decodes masked client frames: [(first byte, payload)]; checks the mask bit."""
    out = []
    while data:
        b0, b1 = data[0], data[1]
        assert b1 & 0x80, "client frames are masked"
        n, at = b1 & 0x7F, 2
        if n == 126:
            n, at = int.from_bytes(data[2:4], "big"), 4
        elif n == 127:
            n, at = int.from_bytes(data[2:10], "big"), 10
        mask = data[at:at + 4]
        body = bytes(b ^ mask[i % 4] for i, b in enumerate(data[at + 4:at + 4 + n]))
        out.append((b0, body))
        data = data[at + 4 + n:]
    return out


# A complete upgrade answer; the raw peer puts in the accept value of the
# client's key.
HEAD_101 = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: %ACCEPT%\r\n\r\n")


def raw_drive(test, script, commands):
    """Runs the driver against a raw peer playing `script` (one entry per
    connection); returns the output lines of each run of `commands`."""
    tmp = tempfile.mkdtemp(prefix="vt-ws-raw-")
    test.addCleanup(shutil.rmtree, tmp, True)
    peer = RawHttpPeer(script, os.path.join(tmp, "peer"))
    test.addCleanup(peer.stop)
    env = harness.clean_env(os.path.join(tmp, "connector"))
    outs = []
    for cmds in commands:
        p = subprocess.run(harness.command(TOOL, "ws://127.0.0.1:%d/chat" % peer.port),
                           input="".join(c + "\n" for c in cmds).encode(), capture_output=True, env=env, timeout=60)
        test.assertIn(p.returncode, (0, 2), p.stderr.decode(errors="replace"))
        outs.append(p.stdout.decode().splitlines())
    return outs


class WsUpgradeAnswer(unittest.TestCase):
    """A 101 answer opens the WebSocket only with "Upgrade: websocket" and
    the accept value that belongs to the key sent."""

    def test_answers_without_the_upgrade_or_the_right_accept_are_refused(self):
        hidden = server_frame(1, b"hidden").decode("latin-1")
        rows = [  # (head lines after the status line, first output line)
            ("Connection: Upgrade\r\nSec-WebSocket-Accept: %ACCEPT%", "error connect: websocket upgrade refused"),
            ("Upgrade: websocket\r\nConnection: Upgrade", "error connect: websocket upgrade refused"),
            ("Upgrade: websocket\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=",
             "error connect: websocket upgrade refused"),
            ("Upgrade: h2c\r\nSec-WebSocket-Accept: %ACCEPT%", "error connect: websocket upgrade refused"),
            ("Upgrade: websocket\r\nSec-WebSocket-Accept: %ACCEPT%x", "error connect: websocket upgrade refused"),
            ("upgrade: WebSocket  \r\nsec-websocket-accept: %ACCEPT% ", "open"),
            ("UPGRADE:WEBSOCKET\r\nConnection: Upgrade\r\nSEC-WEBSOCKET-ACCEPT:%ACCEPT%", "open"),
        ]
        script = [[["read_request"], ["send_upgrade", "HTTP/1.1 101 Switching Protocols\r\n%s\r\n\r\n%s" % (head, hidden)],
                   ["drain"], ["close"]] for head, _ in rows]
        outs = raw_drive(self, script, [["recv 100"]] * len(rows))
        for (head, first), out in zip(rows, outs):
            with self.subTest(head=head):
                self.assertEqual(out, [first] if first != "open" else ["open", "msg 6 hidden"])


class WsOutOfStep(unittest.TestCase):
    """A send or receive that stops inside a frame closes the connection: the
    rest of the frame must never be read as a frame of its own."""

    def test_a_receive_that_stops_inside_a_frame_closes_the_connection(self):
        hidden = server_frame(1, b"hidden")
        big = hidden + b"a" * (1048577 - len(hidden))
        part = hidden + b"b" * (100 - len(hidden))
        rows = [
            # An announced length over 1 MiB, with a whole frame at the start of its data.
            ("too large", [["send_upgrade", HEAD_101 + (b"\x82\x7f" + (1048577).to_bytes(8, "big") + big).decode("latin-1")]],
             "error recv: frame too large"),
            # A time-out after ten bytes of a 110-byte payload whose rest begins with a whole frame.
            ("payload cut by the wait", [["send_upgrade", HEAD_101 + "\x82\x6e" + "0123456789"], ["sleep", 3],
                                          ["send", part.decode("latin-1")]],
             "error recv: websocket frame truncated"),
            # A time-out between the two header bytes.
            ("header cut by the wait", [["send_upgrade", HEAD_101 + "\x81"], ["sleep", 3],
                                         ["send", "\x06" + "hidden" + hidden.decode("latin-1")]],
             "error recv: websocket read error"),
        ]
        script = [[["read_request"]] + steps + [["drain"], ["close"]] for _, steps, _ in rows]
        outs = raw_drive(self, script, [["recv 100 1000", "recv 100", "recv 100", "text 1"]] * len(rows))
        for (name, _, first), out in zip(rows, outs):
            with self.subTest(name):
                self.assertEqual(out, ["open", first, "error recv: websocket closed", "error recv: websocket closed",
                                       "error send: websocket closed"])

    def test_a_wait_that_ends_before_a_frame_keeps_the_connection(self):
        script = [[["read_request"], ["send_upgrade", HEAD_101], ["sleep", 2],
                   ["send", server_frame(1, b"later").decode("latin-1")], ["drain"], ["close"]]]
        out, = raw_drive(self, script, [["recv 100 300", "recv 100"]])
        self.assertEqual(out, ["open", "error recv: websocket read error", "msg 5 later"])

    def test_a_send_that_stops_inside_a_frame_closes_the_connection(self):
        # The peer reads nothing, so a message larger than the socket
        # buffers can only be sent in part before the wait ends.
        script = [[["read_request"], ["send_upgrade", HEAD_101], ["sleep", 8], ["close"]]]
        out, = raw_drive(self, script, [["binary 33554432 1000", "text 1 1000", "recv 100 1000"]])
        self.assertEqual(out, ["open", "error send: send timeout", "error send: websocket closed",
                               "error recv: websocket closed"])


class WsOnTheWire(unittest.TestCase):
    """Byte-exact server frames the ws package does not produce on its own."""

    def test_frames_behind_the_head_masked_server_frames_and_control_replies(self):
        tmp = tempfile.mkdtemp(prefix="vt-ws-raw-")
        self.addCleanup(shutil.rmtree, tmp, True)
        head = HEAD_101
        frames = (server_frame(1, b"early")                       # in the same send as the head
                  + server_frame(9, b"P!", mask=b"\x01\x02\x03\x04")  # a masked ping
                  + server_frame(3, b"reserved")                  # unknown opcode: dropped
                  + server_frame(10, b"unasked pong")             # dropped
                  + server_frame(2, b"\x00\x01late", mask=b"\xff\x00\xff\x00")
                  + server_frame(8, b"\x03\xe8"))
        peer = RawHttpPeer([[["read_request"], ["send_upgrade", head + frames.decode("latin-1")], ["drain"],
                             ["close"]]], os.path.join(tmp, "peer"))
        self.addCleanup(peer.stop)
        env = harness.clean_env(os.path.join(tmp, "connector"))
        p = subprocess.run(harness.command(TOOL, "ws://127.0.0.1:%d/chat?room=1" % peer.port, "Origin: http://x"),
                           input=b"recv 100\nrecv 100\nrecv 100\nrecv 100\nclose\n",
                           capture_output=True, env=env, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        self.assertEqual(p.stdout.decode().splitlines(),
                         ["open", "msg 5 early", "msg 6 ..late", "closed 0", "closed 0", "closed"])
        got = peer.received()
        request, _, rest = got.partition(b"\r\n\r\n")
        lines = request.decode().split("\r\n")
        self.assertEqual(lines[0], "GET /chat?room=1 HTTP/1.1")
        self.assertEqual(lines[2:], ["User-Agent: vt-connector-sdk/1.0", "Accept: */*", "Connection: close",
                                     "Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13",
                                     lines[8], "Origin: http://x"])
        self.assertRegex(lines[8], r"^Sec-WebSocket-Key: [A-Za-z0-9+/]{22}==$")
        # The pong carries the ping's payload; the close reply is empty; one close only.
        self.assertEqual(client_frames(rest), [(0x8A, b"P!"), (0x88, b"")])


if __name__ == "__main__":
    harness.main()
