"""The README's client configurations are what a user copies: each JSON
block must parse and start the MCP server."""
import json
import os
import re
import unittest

from harness import SOURCE_DIR, main


class Readme(unittest.TestCase):
    def test_every_json_block_parses_and_starts_the_mcp_server(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            blocks = re.findall(r"^```json\n(.*?)^```", f.read(), re.S | re.M)
        self.assertGreaterEqual(len(blocks), 3)
        for block in blocks:
            with self.subTest(block=block[:60]):
                doc = json.loads(block)
                servers = doc.get("mcpServers") or doc.get("servers")
                self.assertTrue(servers, block)
                for server in servers.values():
                    self.assertEqual(server["args"], ["--mcp"])
                    self.assertRegex(server["command"], r"plugin_github(\.exe)?$")

    def test_claude_code_lines_start_the_mcp_server(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            lines = [l for l in f.read().splitlines() if l.startswith("claude mcp add ")]
        self.assertTrue(lines)
        for line in lines:
            self.assertRegex(line, r" -- \S*plugin_github --mcp$")


if __name__ == "__main__":
    main()
