"""senders.json as the sender allow-list finds it, through the toolkit's
driver program: a list that is there but does not parse is a failure and is
never written over, a byte-order mark is skipped, what the toolkit does not
read survives a rewrite, and a pairing code matches only whole."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness

TOOL = harness.tool("vt_msg_tool")
UNREADABLE = "[msgtool] sender list unreadable: senders.json: "


class SendersFile(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-senders-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.dir = os.path.join(self.tmp, "connector")
        os.makedirs(self.dir)
        self.file = os.path.join(self.dir, "senders.json")
        self.env = harness.clean_env(self.dir)

    def run_tool(self, *args):
        """Runs the driver to its end: (standard output, standard error
        lines)."""
        p = subprocess.run(harness.command(TOOL, *args), capture_output=True, env=self.env, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))
        return p.stdout.decode().strip(), p.stderr.decode(errors="replace").splitlines()

    def tool(self, *args):
        out, err = self.run_tool(*args)
        self.assertEqual(err, [])
        return out

    def write(self, data):
        with open(self.file, "wb") as f:
            f.write(data if isinstance(data, bytes) else json.dumps(data).encode())

    def read(self):
        with open(self.file, "rb") as f:
            return f.read()


APPROVED = b'{"key": "+4930100", "label": "Desk", "code": "", "created": 1, "approved": true}'
PENDING = b'{"key": "+4930200", "label": "", "code": "QRSTUV", "created": 2, "approved": false}'


class Unreadable(SendersFile):
    CASES = [
        ("trailing comma", b"[" + APPROVED + b", " + PENDING + b",]"),
        ("NUL byte", b"[" + APPROVED + b", " + PENDING + b"]\x00"),
        ("invalid UTF-8", b"[" + APPROVED + b', {"key": "+49\xff", "approved": true}]'),
        ("byte-order mark and a trailing comma", b"\xef\xbb\xbf[" + APPROVED + b",]"),
    ]

    def test_a_list_that_does_not_parse_fails_and_stays(self):
        for name, data in self.CASES:
            with self.subTest(name):
                self.write(data)
                # Checks say no; the reason is logged once, not per message.
                out, err = self.run_tool("check", "+4930100", "3")
                self.assertEqual(out.split("\n"), ["allowed 0"] * 3)
                self.assertEqual(len(err), 1, err)
                self.assertTrue(err[0].startswith(UNREADABLE), err)
                # A new sender is not entered: that would replace the list.
                out, err = self.run_tool("allowed", "+4930999", "Stranger")
                self.assertEqual(out, "allowed 0 code=")
                self.assertEqual([l[:len(UNREADABLE)] for l in err], [UNREADABLE])
                for args, answer in [(("pair", "QRSTUV"), "pair 0 key="), (("approve", "+4930200"), "rc -1"),
                                     (("remove", "+4930100"), "rc -1")]:
                    out, err = self.run_tool(*args)
                    self.assertEqual(out, answer, args)
                    self.assertEqual([l[:len(UNREADABLE)] for l in err], [UNREADABLE], args)
                self.assertEqual(self.read(), data)
                self.assertEqual(set(os.listdir(self.dir)) - {"senders.json.lock"}, {"senders.json"})

    def test_a_byte_order_mark_is_skipped(self):
        self.write(b"\xef\xbb\xbf[" + APPROVED + b", " + PENDING + b"]")
        self.assertEqual(self.tool("check", "+4930100"), "allowed 1")
        self.assertEqual(self.tool("pair", "qrstuv"), "pair 1 key=+4930200")
        self.assertEqual(self.tool("check", "+4930200"), "allowed 1")
        self.assertEqual([e["key"] for e in json.loads(self.read())], ["+4930100", "+4930200"])


class Rewrite(SendersFile):
    def test_what_is_not_understood_survives_a_rewrite(self):
        long_key = "k" * 200  # longer than a key this toolkit keeps
        before = [
            {"key": "+4930100", "label": "Desk", "code": "", "created": 1, "approved": True,
             "note": {"by": "owner", "tags": [1, "two"]}, "tier": "gold"},
            "a note someone left",
            {"label": "no key yet", "approved": True},
            {"key": long_key, "approved": True},
            {"tier": "silver", "key": "+4930200", "approved": False, "code": "QRSTUV", "created": 2.5},
            42,
        ]
        self.write(before)
        m = re.fullmatch(r"allowed 0 code=([A-HJ-NP-Z2-9]{6})", self.tool("allowed", "+4930300", "Carol"))
        self.assertIsNotNone(m)
        after = json.loads(self.read())
        fresh = after[-1]
        self.assertEqual(fresh["key"], "+4930300")
        self.assertEqual(after[:-1], [
            before[0], before[1], before[2], before[3],
            # Written back with the fields the toolkit reads, in its order,
            # then the others as they were.
            {"key": "+4930200", "label": "", "code": "QRSTUV", "created": 0, "approved": False,
             "tier": "silver"},
            42,
        ])
        self.assertEqual(self.tool("pair", "QRSTUV"), "pair 1 key=+4930200")
        self.assertEqual(json.loads(self.read())[4]["approved"], True)
        self.assertEqual(json.loads(self.read())[4]["tier"], "silver")
        self.assertEqual(self.tool("remove", "+4930100"), "rc 0")
        self.assertEqual(json.loads(self.read()), [
            before[1], before[2], before[3],
            {"key": "+4930200", "label": "", "code": "QRSTUV", "created": 0, "approved": True, "tier": "silver"},
            42, fresh,
        ])


class Pairing(SendersFile):
    def test_a_code_matches_only_whole(self):
        m = re.fullmatch(r"allowed 0 code=([A-HJ-NP-Z2-9]{6})", self.tool("allowed", "+4930400"))
        self.assertIsNotNone(m)
        code = m.group(1)
        for probe in (code[0], code[:-1], code + "A", code.lower() + "a"):
            with self.subTest(probe=probe):
                self.assertEqual(self.tool("pair", probe), "pair 0 key=")
                self.assertEqual(self.tool("check", "+4930400"), "allowed 0")
        self.assertEqual(self.tool("pair", code), "pair 1 key=+4930400")
        self.assertEqual(self.tool("check", "+4930400"), "allowed 1")


if __name__ == "__main__":
    harness.main()
