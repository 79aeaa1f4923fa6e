"""What the TLS client puts on the wire: the key-exchange groups its
ClientHello offers, in order, and how its records are grouped into socket
writes (seen through strace), against OpenSSL peers on loopback."""
import os
import re
import shutil
import struct
import subprocess
import tempfile

from harness import BUILD_DIR, ExeTest, main
from http_get_tool import Result, http_get
from raw_http import RawHttpPeer
from test_pki import make_pki
from tls_peer import TlsPeer

TOOL = os.path.join(BUILD_DIR, "vt_http_get")
X25519, P256, P384, P521 = 29, 23, 24, 25
HANDSHAKE, CCS, ALERT, APP = 22, 20, 21, 23
SEND = re.compile(r'^(?:\d+ +)?(?:sendto|sendmsg|write)\((\d+), "((?:\\x[0-9a-f]{2})*)"')


def records(data):
    """The content types of the TLS records in `data`, in order."""
    out = []
    while len(data) >= 5:
        n = struct.unpack(">H", data[3:5])[0]
        out.append(data[0])
        data = data[5 + n:]
    return out


def offered_groups(hello_record):
    """The supported-groups list of the ClientHello in the first record."""
    body = hello_record[5 + 4:]
    i = 2 + 32
    i += 1 + body[i]
    i += 2 + struct.unpack(">H", body[i:i + 2])[0]
    i += 1 + body[i]
    end = i + 2 + struct.unpack(">H", body[i:i + 2])[0]
    i += 2
    while i < end:
        kind, n = struct.unpack(">HH", body[i:i + 4])
        if kind == 10:
            return [struct.unpack(">H", body[i + 6 + k:i + 8 + k])[0] for k in range(0, n - 2, 2)]
        i += 4 + n
    return None


class Wire(ExeTest):
    @classmethod
    def setUpClass(cls):
        cls.pki_dir = tempfile.mkdtemp(prefix="vt-pki-")
        cls.pki = make_pki(cls.pki_dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki_dir, True)

    def peer(self, **kw):
        p = TlsPeer(os.path.join(self.tmp, "peer-%d" % len(os.listdir(self.tmp))), self.pki.leaf, self.pki.key, **kw)
        self.addCleanup(p.stop)
        return p

    def test_client_hello_offers_x25519_first(self):
        raw = RawHttpPeer([[["drain"]]], os.path.join(self.tmp, "raw"))
        self.addCleanup(raw.stop)
        r = http_get("https://localhost:%d/" % raw.port, "--timeout", "1000", env=self.env())
        self.assertIsNotNone(r.error)
        hello = raw.received(1)
        self.assertEqual((hello[0], hello[5]), (HANDSHAKE, 1))
        self.assertEqual(offered_groups(hello), [X25519, P256, P384, P521])

    def test_every_offered_group_completes_a_handshake(self):
        for group in ("X25519", "prime256v1", "secp384r1", "secp521r1"):
            with self.subTest(group):
                p = self.peer(group=group)
                r = http_get(p.url(), env=self.env(VT_CA_BUNDLE=self.pki.ca))
                self.assertIsNone(r.error, r.stdout)
                self.assertEqual((r.status, r.body, r.tls["trusted"]), (200, p.body, "1"))

    def test_each_client_flight_goes_out_in_one_write(self):
        p = self.peer(no_tickets=True)
        trace = os.path.join(self.tmp, "trace")
        run = subprocess.run(["strace", "-qq", "-xx", "-s", "65535", "-e", "trace=sendto,sendmsg,write",
                              "-o", trace, TOOL, p.url(), p.url()],
                             capture_output=True, env=self.env(VT_CA_BUNDLE=self.pki.ca), timeout=60)
        self.assertIsNone(Result(run.returncode, run.stdout, b"").error, run.stdout)
        writes = []
        with open(trace) as f:
            for line in f:
                m = SEND.match(line)
                if m and m.group(1) not in ("1", "2"):
                    writes.append(records(bytes.fromhex(m.group(2).replace("\\x", ""))))
        full = [[HANDSHAKE],                   # ClientHello
                [HANDSHAKE, CCS, HANDSHAKE],   # ClientKeyExchange, ChangeCipherSpec, Finished
                [APP],                         # the request
                [ALERT]]                       # close-notify
        resumed = [[HANDSHAKE], [CCS, HANDSHAKE], [APP], [ALERT]]
        self.assertEqual(writes, full + resumed)
        self.assertEqual(p.resumed(), 1)


if __name__ == "__main__":
    main()
