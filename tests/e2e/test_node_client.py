"""The platform node client (inbox, conversation, event stream) against a
local stand-in of the node on loopback."""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from node_peer import NodePeer
from test_pki import make_pki

TOOL = harness.tool("vt_msg_tool")


class NodeClient(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vt-node-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.node = NodePeer(self.tmp)
        self.addCleanup(self.node.stop)

    def run_tool(self, *args, **env):
        e = harness.clean_env(os.path.join(self.tmp, "connector"), VT_NODE_API=self.node.base, **env)
        p = subprocess.run(harness.command(TOOL, *args), capture_output=True, env=e, timeout=60)
        self.assertIn(p.returncode, (0, 3), p.stderr.decode(errors="replace"))
        return p.stdout.decode().splitlines()

    def test_inbox_post_with_and_without_mode_and_password(self):
        self.assertEqual(self.run_tool("inbox", "u1", "hello \"you\"\n"), ["ok"])
        self.assertEqual(self.run_tool("inbox", "u2", "x", "chat", BOT_PASSWORD="se\r\ncret"), ["ok"])
        first, second = self.node.requests()
        self.assertEqual((first["method"], first["path"], first["raw_query"]), ("POST", "/inbox", "id=u1"))
        self.assertEqual(first["body"], '{"text":"hello \\"you\\"\\n"}')
        self.assertEqual(first["content_type"], "application/json")
        self.assertIsNone(first["password"])
        self.assertEqual(second["raw_query"], "id=u2&mode=chat")
        self.assertEqual(second["password"], "secret")

    def test_inbox_message_longer_than_seventy_thousand_bytes_goes_whole(self):
        self.assertEqual(self.run_tool("inbox", "u3", "@250000"), ["ok"])
        body = self.node.requests()[0]["body"]
        self.assertEqual(body, '{"text":"%s"}' % ("m" * 250000))

    def test_inbox_statuses(self):
        self.assertEqual(self.run_tool("inbox", "status-204", "x"), ["ok"])
        self.assertEqual(self.run_tool("inbox", "status-500", "x"), ["error node inbox status 500"])
        self.assertEqual(self.run_tool("inbox", "status-301", "x"), ["error node inbox status 301"])
        self.assertEqual(self.run_tool("inbox", "hangup", "x"), ["error node inbox status 0"])

    def test_conversation_fetch(self):
        out = self.run_tool("conversation", "c1", "5", "10", BOT_PASSWORD="pw")
        self.assertEqual(out, ['body 71 {"id": "c1", "after": "5", "limit": "10", "messages": [{"text": "hi"}]}'])
        req = self.node.requests()[0]
        self.assertEqual((req["method"], req["raw_query"], req["password"]), ("GET", "id=c1&after=5&limit=10", "pw"))
        self.assertEqual(self.run_tool("conversation", "big", "0", "1")[0][:11], "body 300000")
        self.assertEqual(self.run_tool("conversation", "status-204", "0", "1"),
                         ["error node conversation status 204"])
        self.assertEqual(self.run_tool("conversation", "status-404", "-1", "0"),
                         ["error node conversation status 404"])

    def test_event_stream_events_keepalives_and_non_json(self):
        out = self.run_tool("sse", "events", "0", "3000", "2", BOT_PASSWORD="pw")
        self.assertEqual(out, [
            "open",
            'event event=x id=a session=s1 total=3 after=41 data={"id":"a","session_id":"s1","total":3,"after":41}',
            "event event=note id= session= total=0 after=0 data=not json at all",
        ])
        req = self.node.requests()[0]
        self.assertEqual((req["path"], req["raw_query"], req["password"]), ("/hashes_sse", "id=events", "pw"))

    def test_ids_that_are_not_url_safe_are_sent_percent_encoded(self):
        rows = [("room x", "room%20x"), ("room#x", "room%23x"), ("room&mode=admin", "room%26mode%3Dadmin"),
                ("u-1._~AZ", "u-1._~AZ")]
        for ident, encoded in rows:
            with self.subTest(ident=ident):
                self.assertEqual(self.run_tool("inbox", ident, "x"), ["ok"])
                self.assertEqual(self.run_tool("conversation", ident, "0", "5")[0][:5], "body ")
                self.assertEqual(self.run_tool("sse", ident, "4", "3000", "1"), ["open", "end"])
        got = [(r["target"], r["query"]) for r in self.node.requests()]
        want = []
        for ident, encoded in rows:
            want += [("/inbox?id=" + encoded, {"id": ident}),
                     ("/conversation?id=%s&after=0&limit=5" % encoded, {"id": ident, "after": "0", "limit": "5"}),
                     ("/hashes_sse?id=%s&after=4" % encoded, {"id": ident, "after": "4"})]
        self.assertEqual(got, want)

    def test_an_id_too_long_for_the_path_is_refused_not_cut(self):
        # "/inbox?id=" and 500 encoded bytes fit the node's 511-byte path;
        # one byte more, or a byte that encodes to three, does not.
        fits, over, wide = "a" * 500, "a" * 502, "a" * 499 + " "
        self.assertEqual(self.run_tool("inbox", fits, "x"), ["ok"])
        for ident in (over, wide):
            with self.subTest(length=len(ident)):
                self.assertEqual(self.run_tool("inbox", ident, "x"), ["error node id too long"])
                self.assertEqual(self.run_tool("conversation", ident, "0", "5"), ["error node id too long"])
                self.assertEqual(self.run_tool("sse", ident, "0", "3000", "1"), ["error node id too long"])
        self.assertEqual([r["query"]["id"] for r in self.node.requests()], [fits])

    def test_event_fields_end_at_every_blank_line_and_cr_lf_or_both_end_a_line(self):
        out = self.run_tool("sse", "hostile", "0", "3000", "4")
        self.assertEqual(out, [
            "open",
            'event event= id=one session= total=0 after=0 data={"id":"one"}',
            'event event=cr id=two session= total=2 after=0 data={"id":"two","total":2}',
            'event event=split id=three session= total=0 after=0 data={"id":"three"}',
            'event event=mixed id=four session= total=0 after=0 data={"id":"four"}',
        ])

    def test_event_stream_silence_past_the_wait_closes_it(self):
        self.assertEqual(self.run_tool("sse", "silent", "0", "300", "2"), ["open", "fail open=0", "fail open=0"])

    def test_event_stream_end_and_after(self):
        self.assertEqual(self.run_tool("sse", "end", "7", "3000", "3"),
                         ["open", "event event= id=only session= total=0 after=0 data={\"id\":\"only\"}",
                          "end", "fail open=0"])
        self.assertEqual(self.node.requests()[0]["raw_query"], "id=end&after=7")

    def test_event_stream_status(self):
        self.assertEqual(self.run_tool("sse", "status-403", "0", "100", "1"), ["error hashes_sse status 403"])

    def test_stream_over_four_mebibytes_is_reopened_where_it_stopped(self):
        out = self.run_tool("follow", "flood", "10000", "1500")
        self.assertNotIn("stalled", out)
        reopens = [l for l in out if l.startswith("reopen ")]
        self.assertGreaterEqual(len(reopens), 1, out)
        self.assertEqual([l for l in out if l.startswith("gap")], [])
        self.assertEqual(out[-1], "last 1500")
        queries = [r["raw_query"] for r in self.node.requests()]
        self.assertEqual(queries[0], "id=flood")
        self.assertEqual(queries[1:], ["id=flood&after=%s" % l.split()[1] for l in reopens])

    def test_bad_base_url(self):
        e = harness.clean_env(os.path.join(self.tmp, "connector"), VT_NODE_API="ftp://nowhere")
        for args in (["inbox", "u", "x"], ["conversation", "u", "0", "1"], ["sse", "u", "0", "100", "1"]):
            p = subprocess.run(harness.command(TOOL, *args), capture_output=True, env=e, timeout=60)
            self.assertIn(p.returncode, (0, 3), p.stderr.decode(errors="replace"))
            self.assertRegex(p.stdout.decode(), r"^error .+\n$")
            self.assertEqual(self.node.requests(), [])


class NodeClientTls(unittest.TestCase):
    """An https base makes the same calls over TLS."""

    def test_inbox_conversation_and_stream_over_tls(self):
        tmp = tempfile.mkdtemp(prefix="vt-node-tls-")
        self.addCleanup(shutil.rmtree, tmp, True)
        os.makedirs(os.path.join(tmp, "pki"))
        pki = make_pki(os.path.join(tmp, "pki"))
        node = NodePeer(tmp, pki.leaf, pki.key)
        self.addCleanup(node.stop)
        e = harness.clean_env(os.path.join(tmp, "connector"), VT_NODE_API=node.base, VT_CA_BUNDLE=pki.ca)

        def run(*args):
            p = subprocess.run(harness.command(TOOL, *args), capture_output=True, env=e, timeout=60)
            self.assertIn(p.returncode, (0, 3), p.stderr.decode(errors="replace"))
            return p.stdout.decode().splitlines()

        self.assertEqual(run("inbox", "t1", "over tls", "m"), ["ok"])
        self.assertEqual(run("conversation", "t2", "1", "2")[0][:7], "body 70")
        self.assertEqual(run("sse", "events", "0", "3000", "1")[1][:20], "event event=x id=a s")
        self.assertEqual([r["raw_query"] for r in node.requests()],
                         ["id=t1&mode=m", "id=t2&after=1&limit=2", "id=events"])
        del e["VT_CA_BUNDLE"]
        self.assertTrue(run("inbox", "t3", "x")[0].startswith("error "))


if __name__ == "__main__":
    harness.main()
