"""The settings page in headless Chromium, served by Apache mod_cgi, against
local HTTPS stand-ins for GitHub. The browser side is
tests/browser/settings_page.js; screenshots go to tests/artifacts/."""
import json
import os
import subprocess

from harness import SOURCE_DIR, McpSession, clean_env, main
from cgi_case import CgiCase
from github_user_mock import UserMock

TOKEN = "ghp_mocktoken123"
MARKUP_LOGIN = '<img src=x onerror="window.__injected=1"><b>bold</b>&amp;'
MARKUP_TYPE = "<i>Org</i>"


class SettingsPageInChromium(CgiCase):
    mock_args = {"token": TOKEN, "login": "octocat-mock", "user_type": "User"}

    def run_browser(self, cfg):
        """Runs tests/browser/settings_page.js with `cfg` (its head lists the
        keys) against the running host."""
        env = dict(os.environ)
        env["NODE_PATH"] = os.path.join(SOURCE_DIR, ".deps", "node", "node_modules")
        script = os.path.join(SOURCE_DIR, "tests", "browser", "settings_page.js")
        p = subprocess.run(["node", script, json.dumps(cfg)], capture_output=True, env=env, timeout=300)
        out = p.stdout.decode(errors="replace") + p.stderr.decode(errors="replace")
        self.assertEqual(p.returncode, 0, out + "\n--- host log ---\n" + self.host.error_log()[-3000:])
        self.assertIn("browser checks passed", out)

    def test_page_in_chromium(self):
        markup = UserMock(os.path.join(self.tmp, "mock2"), token=TOKEN, login=MARKUP_LOGIN,
                          user_type=MARKUP_TYPE).start()
        self.addCleanup(markup.stop)
        bundle = os.path.join(self.tmp, "bundle.pem")
        with open(bundle, "w") as out:
            for f in (self.mock.ca_file, markup.ca_file):
                with open(f) as src:
                    out.write(src.read())
        os.chmod(bundle, 0o644)
        pwd = "p w+&d%"
        self.start_host(BOT_PASSWORD=pwd, VT_CA_BUNDLE=bundle)
        cfg = {
            "url": self.host.url(), "pwd": pwd, "token": TOKEN,
            "base": self.mock.base, "login": "octocat-mock", "userType": "User",
            "markupBase": markup.base, "markupLogin": MARKUP_LOGIN, "markupType": MARKUP_TYPE,
            "artifacts": os.path.join(SOURCE_DIR, "tests", "artifacts"),
        }
        self.run_browser(cfg)
        # The page asked GitHub only through the stand-ins, with the token.
        self.assertTrue(self.mock.requests())
        self.assertTrue(all(r["path"] == "/user" for r in self.mock.requests() + markup.requests()))
        # The switch the page saved holds for the MCP server: the writing
        # tool is left out, and a call to it reaches no server.
        self.assertIs(self.stored()["read_only"], True)
        seen = len(self.mock.requests())
        s = McpSession(clean_env(self.connector_dir, VT_CA_BUNDLE=bundle))
        self.addCleanup(s.stop)
        s.send('{"jsonrpc":"2.0","id":1,"method":"tools/list"}')
        names = [t["name"] for t in json.loads(s.answer())["result"]["tools"]]
        self.assertEqual(names, ["github_get_repo", "github_list_issues", "github_get_pull_request",
                                 "github_search_code"])
        s.send('{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"github_create_issue",'
               '"arguments":{"owner":"o","repo":"r","title":"t"}}}')
        self.assertEqual(json.loads(s.answer())["result"]["content"][0]["text"],
                         "github_create_issue is turned off: this connector is read-only")
        self.assertEqual(s.close(), (0, []))
        self.assertEqual(len(self.mock.requests()), seen)

    def test_environment_overrides_the_read_only_switch(self):
        self.start_host(GITHUB_READ_ONLY="0")
        self.post_json("save", {"read_only": True})
        self.run_browser({"url": self.host.url(), "pwd": "", "only": "readOnlyEnv",
                          "artifacts": os.path.join(SOURCE_DIR, "tests", "artifacts")})

    def test_another_site_cannot_change_the_settings(self):
        """Without a node password, as the page often runs: another site's
        page in the user's browser tries to save and to clear."""
        self.start_host(BOT_PASSWORD=None)
        self.post_json("save", {"token": TOKEN, "api_base": self.mock.base})
        path = os.path.join(self.connector_dir, "config.json")
        with open(path, "rb") as f:
            before = f.read()
        self.run_browser({"url": self.host.url(), "pwd": "", "config": path, "only": "crossSite",
                          "artifacts": os.path.join(SOURCE_DIR, "tests", "artifacts")})
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(self.stored()["token"], TOKEN)
        # What reached the program, as the host logged it: every attempt
        # refused, and the JSON fetch stopped at the browser's question. The
        # host writes a line when its worker has finished, so under load two
        # lines can land in another order than their requests: compare them
        # as a set of lines, each counted.
        with open(os.path.join(self.host.dir, "access.log")) as f:
            seen = [line.split()[1:] for line in f if "action=" in line]
        self.assertCountEqual([(m, t.split("?")[1], st) for m, t, _, st in seen], [
            ("POST", "action=save", "200"),
            ("POST", "action=save&format=json", "403"),
            ("POST", "action=clear", "403"),
            ("POST", "action=save&format=json", "403"),
            ("GET", "action=save&token=ghp_attacker_token&api_base=http%3A%2F%2F127.0.0.1%3A9%2F", "403"),
            ("GET", "action=clear&format=json", "403"),
            ("OPTIONS", "action=save&format=json", "403"),
        ])


if __name__ == "__main__":
    main()
