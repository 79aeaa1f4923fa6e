"""The settings JSON API, served by Apache mod_cgi, against a local HTTPS
stand-in for GitHub."""
import json
import os
import stat

from harness import main
from cgi_case import CgiCase
from github_user_mock import UserMock

TOKEN = "ghp_mocktoken123"
BASE_REFUSED = "api base must be an http(s) URL without a query or credentials"
CHANGE_REFUSED = b'{"ok":false,"error":"settings change refused: use the settings page"}\n'
UNAUTHORIZED_120 = (b"Status: 401 Unauthorized\r\nContent-Type: application/json; charset=utf-8\r\n\r\n"
                    b"{\"ok\":false,\"error\":\"invalid node password\"}\n")


class Status(CgiCase):
    def test_status_without_token_touches_no_network(self):
        self.start_host(GITHUB_API_BASE=self.mock.base)
        doc, raw = self.call("action=status")
        self.assertEqual(list(doc), ["ok", "id", "version", "api_base", "has_token", "connector_dir",
                                     "tls_insecure_env", "read_only", "read_only_env", "read_only_stored"])
        self.assertIs(doc["ok"], True)
        self.assertIs(doc["has_token"], False)
        self.assertNotIn("user", doc)
        self.assertEqual(doc["id"], "plugin_github")
        self.assertEqual(doc["version"], "1.0.1")
        self.assertEqual(doc["api_base"], self.mock.base)
        self.assertEqual(doc["connector_dir"], self.connector_dir)
        self.assertIs(doc["tls_insecure_env"], False)
        self.assertEqual(self.mock.requests(), [])

    def test_default_api_base_and_insecure_flag(self):
        self.start_host(VT_TLS_INSECURE="1")
        doc, _ = self.call("action=status")
        self.assertEqual(doc["api_base"], "https://api.github.com")
        self.assertIs(doc["tls_insecure_env"], True)

    def test_format_json_routes_to_api(self):
        self.start_host()
        doc, _ = self.call("format=json&action=status")
        self.assertIs(doc["ok"], True)

    def test_environment_token_counts_and_names_its_owner(self):
        self.start_host(GITHUB_API_BASE=self.mock.base, GITHUB_TOKEN=TOKEN)
        doc, _ = self.call("action=status")
        self.assertIs(doc["has_token"], True)
        self.assertEqual(doc["user"], "octo-mock")
        self.assertEqual(list(doc)[5], "user")
        self.assertEqual([r["authorization"] for r in self.mock.requests()], ["Bearer " + TOKEN])

    def test_wrong_token_leaves_user_out_silently(self):
        self.start_host(GITHUB_API_BASE=self.mock.base, GITHUB_TOKEN="ghp_wrongtoken")
        doc, _ = self.call("action=status")
        self.assertIs(doc["ok"], True)
        self.assertIs(doc["has_token"], True)
        self.assertNotIn("user", doc)


class Save(CgiCase):
    def test_save_through_json_body(self):
        self.start_host()
        doc, _ = self.post_json("save", {"token": TOKEN, "api_base": self.mock.base + "/"})
        self.assertIs(doc["ok"], True)
        self.assertIs(doc["has_token"], True)
        self.assertEqual(doc["api_base"], self.mock.base)
        self.assertEqual(doc["user"], "octo-mock")
        stored = self.stored()
        self.assertEqual(list(stored), ["api_base", "token", "updated_utc"])
        self.assertEqual(stored["token"], TOKEN)
        mode = stat.S_IMODE(os.stat(os.path.join(self.connector_dir, "config.json")).st_mode)
        self.assertEqual(mode, 0o600)

    def test_query_string_fields_are_not_read(self):
        """A link can carry a query string; only the page's own JSON body
        says what to store."""
        self.start_host()
        base = self.mock.base.replace(":", "%3A").replace("/", "%2F")
        doc, raw = self.post_json("save", {}, status=400, extra_query=f"token={TOKEN}&api_base={base}")
        self.assertEqual(raw, b'{"ok":false,"error":"nothing to save - send token and/or api_base"}\n')
        self.assertFalse(os.path.exists(os.path.join(self.connector_dir, "config.json")))

    def test_only_api_base_keeps_the_token(self):
        self.start_host()
        self.post_json("save", {"token": TOKEN, "api_base": self.mock.base})
        doc, _ = self.post_json("save", {"api_base": "http://127.0.0.1:9"})
        self.assertEqual(doc["api_base"], "http://127.0.0.1:9")
        self.assertIs(doc["has_token"], True)
        self.assertEqual(self.stored()["token"], TOKEN)

    def test_field_rules(self):
        """Where each field comes from: a string member of a JSON object body
        settles it (even empty); the query string is never read."""
        self.start_host()
        cases = [
            # (body, query, HTTP status, error or None, token stored after)
            ('{"token":12345678}', "token=fromquery1", 400, "nothing to save - send token and/or api_base", None),
            ('{"token":""}', "token=fromquery2", 400, "nothing to save - send token and/or api_base", None),
            ("not json", "token=fromquery3", 400, "nothing to save - send token and/or api_base", None),
            ('["token","x"]', "token=fromquery4", 400, "nothing to save - send token and/or api_base", None),
            ('{"token":"frombody5","token":"second"}', "token=fromquery5", 200, None, "frombody5"),
            ('{"token":"1234567"}', "", 400, "that token is too short to be a GitHub credential", None),
            ('{"token":"1234567","api_base":"ftp://x"}', "", 400,
             "that token is too short to be a GitHub credential", None),
            ('{"token":"12345678"}', "", 200, None, "12345678"),
            ("{}", "", 400, "nothing to save - send token and/or api_base", None),
            ("", "", 400, "nothing to save - send token and/or api_base", None),
            ('{"api_base":"ftp://example.com"}', "", 400, BASE_REFUSED, None),
            ('{"token":"abcdefgh","api_base":"https://h.example?x=1"}', "", 400, BASE_REFUSED, None),
            ('{"token":"abcdefgh","api_base":"https://h.example/api/v3?x=1"}', "", 400, BASE_REFUSED, None),
            ('{"token":"abcdefgh","api_base":"https://u:p@h.example/api/v3"}', "", 400, BASE_REFUSED, None),
            # A base longer than the setting holds is refused whole, never
            # cut to another host, port or path that would then receive the
            # token.
            ('{"token":"abcdefgh","api_base":"https://' + "h" * 250 + ':8443"}', "", 400, BASE_REFUSED, None),
            ('{"token":"abcdefgh","api_base":"https://' + "h" * 250 + '.example"}', "", 400, BASE_REFUSED, None),
            ('{"token":"abcdefgh","api_base":"https://h.example/' + "p" * 240 + '"}', "", 400, BASE_REFUSED,
             None),
        ]
        for body, query, status, error, token in cases:
            with self.subTest(body=body, query=query):
                before = self.stored()["token"] if os.path.exists(
                    os.path.join(self.connector_dir, "config.json")) else None
                q = "action=save" + ("&" + query if query else "")
                doc, raw = self.call(q, "POST", body, {"Content-Type": "application/json"}, status)
                if error:
                    self.assertEqual(raw, json.dumps({"ok": False, "error": error},
                                                     separators=(",", ":")).encode() + b"\n")
                    if before is not None:
                        self.assertEqual(self.stored()["token"], before)
                else:
                    self.assertIs(doc["ok"], True)
                    self.assertEqual(self.stored()["token"], token)

    def test_bad_request_status_line(self):
        self.start_host()
        st, reason, hd, raw = self.host.request("POST", "action=save", "{}", {"Content-Type": "application/json"})
        self.assertEqual((st, reason), (400, "Bad Request"))

    def test_unwritable_directory_answers_500(self):
        if os.geteuid() != 0:
            self.skipTest("needs the host to run programs as another user")
        self.start_host()
        # The directory stays, but the program may no longer write in it.
        os.chown(self.connector_dir, 0, 0)
        os.chmod(self.connector_dir, 0o755)
        # The message names the file, so the user sees where it failed.
        where = os.path.join(self.connector_dir, "config.json")
        doc, _ = self.post_json("save", {"token": TOKEN}, status=500)
        self.assertEqual(doc, {"ok": False, "error": "could not write the connector config at " + where})
        doc, _ = self.post_json("clear", {}, status=500)
        self.assertEqual(doc, {"ok": False, "error": "could not rewrite the connector config at " + where})
        self.assertFalse(os.path.exists(os.path.join(self.connector_dir, "config.json")))

    def test_status_without_connector_directory(self):
        blocker = os.path.join(self.tmp, "blocker")
        with open(blocker, "w") as f:
            f.write("a file, not a directory")
        os.chmod(blocker, 0o644)
        self.start_host(VT_CONNECTOR_DIR=os.path.join(blocker, "sub"))
        doc, _ = self.call("action=status")
        self.assertIs(doc["ok"], True)
        self.assertNotIn("connector_dir", doc)


class ReadOnly(CgiCase):
    """The read-only switch: saved alone or with the other fields, kept by
    every later save and clear, and shown as the environment decides it."""
    use_mock = False

    def switch(self, doc):
        return doc["read_only"], doc["read_only_env"], doc["read_only_stored"]

    def test_saved_alone_kept_by_later_saves_and_clear(self):
        self.start_host()
        doc, _ = self.call("action=status")
        self.assertEqual(self.switch(doc), (False, False, False))
        doc, _ = self.post_json("save", {"read_only": True})
        self.assertEqual(self.switch(doc), (True, False, True))
        self.assertEqual(self.stored(), {"api_base": "https://api.github.com", "token": "",
                                         "read_only": True, "updated_utc": self.stored()["updated_utc"]})
        self.assertEqual(list(self.stored()), ["api_base", "token", "read_only", "updated_utc"])
        self.post_json("save", {"token": TOKEN})
        self.post_json("save", {"api_base": "http://127.0.0.1:9"})
        doc, _ = self.post_json("clear", {})
        self.assertEqual(self.switch(doc), (True, False, True))
        doc, _ = self.post_json("save", {"token": TOKEN, "api_base": "http://127.0.0.1:9", "read_only": False})
        self.assertEqual(self.switch(doc), (False, False, False))
        self.assertEqual((self.stored()["token"], self.stored()["read_only"]), (TOKEN, False))

    def test_wrong_types_are_refused_and_store_nothing(self):
        self.start_host()
        self.post_json("save", {"token": TOKEN, "read_only": True})
        before = self.stored()
        for value in ["true", 1, 0, None, [], {}]:
            with self.subTest(value=value):
                _, raw = self.post_json("save", {"token": "ghp_other12345", "read_only": value}, status=400)
                self.assertEqual(raw, b'{"ok":false,"error":"read_only must be true or false"}\n')
                self.assertEqual(self.stored(), before)

    def test_environment_overrides_the_stored_switch(self):
        for env, stored, want in [("0", True, False), ("off", True, False), ("YES", False, True),
                                  ("1", False, True), ("", True, True)]:
            with self.subTest(env=env, stored=stored):
                self.start_host(GITHUB_READ_ONLY=env)
                doc, _ = self.post_json("save", {"read_only": stored})
                self.assertEqual(self.switch(doc), (want, env != "", stored))


class EnterpriseBase(CgiCase):
    """A GitHub Enterprise server serves its API under a path on its host;
    the base keeps that path and every call goes under it."""
    use_mock = False

    def test_base_keeps_its_path_and_calls_go_under_it(self):
        mock = UserMock(os.path.join(self.tmp, "ghe"), token=TOKEN, prefix="/api/v3").start()
        self.addCleanup(mock.stop)
        self.start_host(VT_CA_BUNDLE=mock.ca_file)
        doc, _ = self.post_json("save", {"token": TOKEN, "api_base": mock.base + "/api/v3/"})
        self.assertEqual(doc["api_base"], mock.base + "/api/v3")
        self.assertEqual(doc["user"], "octo-mock")
        self.assertEqual(self.stored()["api_base"], mock.base + "/api/v3")
        doc, _ = self.call("action=test")
        self.assertEqual(doc, {"user_type": "User", "ok": True, "user": "octo-mock", "status": 200,
                               "api_base": mock.base + "/api/v3", "authenticated": True})
        self.assertEqual([r["path"] for r in mock.requests()], ["/api/v3/user"] * 2)

    def test_normalised_forms(self):
        """What is stored for each base the page may send; a base without a
        path is stored exactly as before."""
        self.start_host()
        for sent, stored in [
            ("https://ghe.example/api/v3", "https://ghe.example/api/v3"),
            ("https://ghe.example:443/api/v3/", "https://ghe.example/api/v3"),
            ("http://ghe.example:8080/api/v3//", "http://ghe.example:8080/api/v3"),
            ("https://ghe.example/api/v3#section", "https://ghe.example/api/v3"),
            ("https://GHE.example/API/v3", "https://GHE.example/API/v3"),
            ("https://ghe.example/", "https://ghe.example"),
            ("https://ghe.example", "https://ghe.example"),
            ("http://ghe.example:80", "http://ghe.example"),
            ("https://ghe.example:8443/", "https://ghe.example:8443"),
        ]:
            with self.subTest(sent=sent):
                doc, _ = self.post_json("save", {"api_base": sent})
                self.assertEqual(doc["api_base"], stored)
                self.assertEqual(self.stored()["api_base"], stored)


class ChangesOnlyFromThePage(CgiCase):
    """Saving and clearing act only on a POST whose body a cross-site page
    cannot send without the browser asking this server first: JSON, or no
    declared type, from the page's own origin when the browser says where a
    request comes from. Everything else is refused and changes nothing."""

    def config_bytes(self):
        with open(os.path.join(self.connector_dir, "config.json"), "rb") as f:
            return f.read()

    def test_refused_requests_leave_config_unchanged(self):
        self.start_host()
        self.post_json("save", {"token": TOKEN, "api_base": self.mock.base})
        before = self.config_bytes()
        evil = json.dumps({"token": "ghp_attacker_token", "api_base": "http://127.0.0.1:9"})
        evil_query = "token=ghp_attacker_token&api_base=http%3A%2F%2F127.0.0.1%3A9"
        form = "multipart/form-data; boundary=XX"
        multipart = ('--XX\r\nContent-Disposition: form-data; name="token"\r\n\r\nghp_attacker_token\r\n'
                     '--XX--\r\n')
        cases = [
            # (method, query, request headers, body)
            ("GET", "action=save&" + evil_query, {}, None),
            ("GET", "action=save&format=json&" + evil_query, {"Sec-Fetch-Site": "cross-site"}, None),
            ("GET", "action=clear", {}, None),
            ("GET", "action=clear", {"Sec-Fetch-Site": "same-origin"}, None),
            ("PUT", "action=save", {"Content-Type": "application/json"}, evil),
            ("DELETE", "action=clear", {}, None),
            # What a cross-site form can send: its three types, the first
            # with a body shaped as JSON.
            ("POST", "action=save", {"Content-Type": "text/plain"}, evil),
            ("POST", "action=save", {"Content-Type": "text/plain;charset=UTF-8", "Sec-Fetch-Site": "cross-site"},
             evil),
            ("POST", "action=save&" + evil_query, {"Content-Type": "application/x-www-form-urlencoded"},
             evil_query),
            ("POST", "action=save", {"Content-Type": form}, multipart),
            ("POST", "action=clear", {"Content-Type": "text/plain"}, ""),
            ("POST", "action=clear", {"Content-Type": "application/x-www-form-urlencoded"}, "a=b"),
            ("POST", "action=save", {"Content-Type": "json/application"}, evil),
            # JSON, but the browser says another site sent it.
            ("POST", "action=save", {"Content-Type": "application/json", "Sec-Fetch-Site": "cross-site"}, evil),
            ("POST", "action=save", {"Content-Type": "application/json", "Sec-Fetch-Site": "same-site"}, evil),
            ("POST", "action=clear", {"Content-Type": "application/json", "Sec-Fetch-Site": "cross-site"}, "{}"),
            ("POST", "action=clear", {"Sec-Fetch-Site": "same-site"}, None),
        ]
        for method, query, headers, body in cases:
            with self.subTest(method=method, query=query, headers=headers):
                st, reason, hd, raw = self.host.request(method, query, body, headers)
                self.assertEqual((st, reason), (403, "Forbidden"))
                self.assertEqual(hd.get("content-type"), "application/json; charset=utf-8")
                self.assertEqual(raw, CHANGE_REFUSED)
                self.assertEqual(self.config_bytes(), before)

    def test_requests_from_the_page_and_other_clients_are_accepted(self):
        self.start_host()
        for i, headers in enumerate([
            {"Content-Type": "application/json"},
            {"Content-Type": "application/json; charset=utf-8", "Sec-Fetch-Site": "same-origin"},
            {"Content-Type": "Application/JSON", "Sec-Fetch-Site": "none"},
            {},  # a client that is no browser: no type, no fetch metadata
        ]):
            with self.subTest(headers=headers):
                token = "ghp_accepted_%d" % i
                doc, _ = self.call("action=save", "POST", json.dumps({"token": token}), headers)
                self.assertIs(doc["has_token"], True)
                self.assertEqual(self.stored()["token"], token)
                doc, _ = self.call("action=clear", "POST", None, headers)
                self.assertIs(doc["has_token"], False)
                self.assertEqual(self.stored()["token"], "")

    def test_reading_actions_still_answer_get(self):
        self.start_host(GITHUB_API_BASE=self.mock.base, GITHUB_TOKEN=TOKEN)
        for action in ("status", "test", "tools"):
            with self.subTest(action=action):
                doc, _ = self.call("action=" + action, "GET", None, {"Sec-Fetch-Site": "cross-site"})
                self.assertIs(doc["ok"], True)


class Actions(CgiCase):
    def test_unknown_actions(self):
        self.start_host()
        for method, query in [("GET", "action=Status"), ("GET", "format=json"), ("POST", ""),
                              ("GET", "action=nope"), ("GET", "action=%73tatus%20")]:
            with self.subTest(method=method, query=query):
                doc, raw = self.call(query, method, "" if method == "POST" else None, status=400)
                self.assertEqual(raw, b'{"ok":false,"error":"unknown action"}\n')

    def test_clear_keeps_api_base(self):
        self.start_host()
        self.post_json("save", {"token": TOKEN, "api_base": self.mock.base})
        doc, _ = self.post_json("clear", {})
        self.assertIs(doc["ok"], True)
        self.assertIs(doc["has_token"], False)
        self.assertNotIn("user", doc)
        self.assertEqual(doc["api_base"], self.mock.base)
        self.assertEqual(self.stored()["token"], "")
        self.assertEqual(self.stored()["api_base"], self.mock.base)

    def test_clear_with_environment_token_still_has_one(self):
        self.start_host(GITHUB_TOKEN=TOKEN, GITHUB_API_BASE=self.mock.base)
        doc, _ = self.post_json("clear", {})
        self.assertIs(doc["has_token"], True)

    def test_test_success_puts_user_type_first(self):
        self.start_host()
        self.post_json("save", {"token": TOKEN, "api_base": self.mock.base})
        doc, raw = self.call("action=test")
        self.assertEqual(list(doc), ["user_type", "ok", "user", "status", "api_base", "authenticated"])
        self.assertEqual(doc, {"user_type": "User", "ok": True, "user": "octo-mock", "status": 200,
                               "api_base": self.mock.base, "authenticated": True})

    def test_test_with_rejected_token(self):
        self.start_host()
        self.post_json("save", {"token": "ghp_notthetoken", "api_base": self.mock.base})
        doc, raw = self.call("action=test")
        self.assertEqual(doc, {"ok": False, "error": "GitHub HTTP 401: Bad credentials\nhint: GitHub refused the "
                               "token (expired, revoked or mistyped); save a new one on the settings page",
                               "status": 401, "api_base": self.mock.base})

    def test_test_with_unusable_answers(self):
        cases = [
            (b"this is not json", {"ok": True, "user": "", "status": 200}),
            ([{"login": "in-an-array"}], {"ok": True, "user": "", "status": 200}),
            ({"login": 42, "type": "Bot"}, {"user_type": "Bot", "ok": True, "user": "", "status": 200}),
            ({"login": "x" * 200}, {"ok": True, "user": "x" * 127, "status": 200}),
        ]
        for i, (body, want) in enumerate(cases):
            with self.subTest(body=body):
                mock = UserMock(os.path.join(self.tmp, "m%d" % i), token=TOKEN, user=body).start()
                try:
                    self.start_host(GITHUB_TOKEN=TOKEN, GITHUB_API_BASE=mock.base, VT_CA_BUNDLE=mock.ca_file)
                    doc, _ = self.call("action=test")
                    want = dict(want, api_base=mock.base, authenticated=True)
                    self.assertEqual(list(doc), list(want))
                    self.assertEqual(doc, want)
                    status, _ = self.call("action=status")
                    if isinstance(body, dict) and isinstance(body.get("login"), str):
                        self.assertEqual(status["user"], want["user"])
                    else:
                        self.assertNotIn("user", status)
                finally:
                    self.stop_host()
                    mock.stop()

    def test_test_transport_failure(self):
        # Nothing trusts the mock's certificate here.
        self.start_host(VT_CA_BUNDLE=None, GITHUB_API_BASE=self.mock.base, GITHUB_TOKEN=TOKEN)
        doc, raw = self.call("action=test")
        self.assertEqual(list(doc), ["ok", "error", "api_base"])
        self.assertIs(doc["ok"], False)
        self.assertTrue(doc["error"])
        self.assertEqual(self.mock.requests(), [])

    def test_tools_lists_five(self):
        self.start_host()
        doc, _ = self.call("action=tools")
        self.assertIs(doc["ok"], True)
        names = [t["name"] for t in doc["tools"]]
        self.assertEqual(names, ["github_get_repo", "github_list_issues", "github_create_issue",
                                 "github_get_pull_request", "github_search_code"])
        required = [t["inputSchema"]["required"] for t in doc["tools"]]
        self.assertEqual(required, [["owner", "repo"], ["owner", "repo"], ["owner", "repo", "title"],
                                    ["owner", "repo", "number"], ["query"]])
        for t in doc["tools"]:
            self.assertEqual(list(t), ["name", "description", "inputSchema"])
            self.assertEqual(t["inputSchema"]["type"], "object")


class NodePassword(CgiCase):
    use_mock = False

    def test_exact_401_answer(self):
        """The program's own bytes, as a CGI host reads them."""
        from harness import clean_env
        import subprocess
        from harness import EXE, command
        env = clean_env(self.connector_dir, GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="GET",
                        QUERY_STRING="action=status", BOT_PASSWORD="s3cret")
        p = subprocess.run(command(EXE), env=env, capture_output=True, timeout=30)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(len(p.stdout), 120)
        self.assertEqual(p.stdout, UNAUTHORIZED_120)

    def test_password_through_the_host(self):
        self.start_host(BOT_PASSWORD="s3 cr&t")
        for query, headers, ok in [
            ("action=status", {}, False),
            ("action=status&pwd=wrong", {}, False),
            ("action=status&pwd=s3+cr%26t", {}, True),
            ("action=status", {"X-Bot-Password": "s3 cr&t"}, True),
            ("action=status", {"Authorization": "Bearer  s3 cr&t"}, True),
            ("action=status", {"Authorization": "bearer s3 cr&t"}, False),
            ("", {}, False),
            ("pwd=s3%20cr%26t", {}, True),
        ]:
            with self.subTest(query=query, headers=headers):
                st, reason, hd, raw = self.host.request("GET", query, None, headers)
                if ok:
                    self.assertEqual(st, 200)
                else:
                    self.assertEqual((st, reason), (401, "Unauthorized"))
                    self.assertEqual(hd["content-type"], "application/json; charset=utf-8")
                    self.assertEqual(raw, UNAUTHORIZED_120.split(b"\r\n\r\n", 1)[1])



class Hints(CgiCase):
    """The test action's error answer carries the same hint line as the
    tools' errors."""

    def test_error_line_then_hint(self):
        from github_mock import Answer
        import time
        reset = int(time.time()) + 3600
        at = time.strftime("%H:%M:%S", time.gmtime(reset))
        sso = "%s/orgs/acme/sso?authorization_request=ABC" % self.mock.base
        saml = "Resource protected by organization SAML enforcement."
        rows = [
            (TOKEN, Answer(403, {"message": saml}, [("X-GitHub-SSO", "required; url=" + sso)]),
             "GitHub HTTP 403: %s\nhint: an organisation requires single sign-on for this token; authorise it at %s"
             % (saml, sso)),
            (None, Answer(403, {"message": "API rate limit exceeded for 127.0.0.1."},
                          [("X-RateLimit-Remaining", "0"), ("X-RateLimit-Reset", str(reset)),
                           ("X-RateLimit-Resource", "core")]),
             "GitHub HTTP 403: API rate limit exceeded for 127.0.0.1.\nhint: rate limit reached (core); it resets "
             "at %s UTC, in 60 min \u2014 a saved token raises the limit" % at),
            (TOKEN, Answer(403, {"message": "Forbidden"}, [("X-RateLimit-Remaining", "12")]),
             "GitHub HTTP 403: Forbidden"),
        ]
        for token, answer, error in rows:
            with self.subTest(error=error[:60]):
                self.mock.route("GET", "/user", answer)
                self.start_host(GITHUB_API_BASE=self.mock.base, GITHUB_TOKEN=token)
                doc, _ = self.call("action=test")
                self.assertEqual(doc, {"ok": False, "error": error, "status": 403, "api_base": self.mock.base})
                self.stop_host()


if __name__ == "__main__":
    main()
