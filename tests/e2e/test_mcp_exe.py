"""The executable as an MCP client and the platform start it."""
import json
import os
import socket
import subprocess
import time

from harness import EXE, ExeTest, command, main

INIT = b'{"id":1,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"plugin_github","version":"1.0.1"}},"jsonrpc":"2.0"}'
META = b'{"name":"github","desc":"GitHub tools","kind":"mcp","mcp":true,"daemon":false,"menus":false,"verified":"mock","version":"1.0.1"}\n'


class Mcp(ExeTest):
    def test_initialize_exact_bytes(self):
        self.assertEqual(self.mcp([b'{"jsonrpc":"2.0","id":1,"method":"initialize"}\n']), [INIT])

    def test_lock_step_with_the_input_held_open(self):
        # A client writes one request and waits for its answer before the
        # next, with its end of the pipe open all along; however the parent
        # made the input (a plain pipe, a pipe left non-blocking, a socket
        # pair as some client libraries use), each answer comes at once.
        def plain_pipe():
            return None

        def non_blocking_pipe():
            r, w = os.pipe()
            os.set_blocking(r, False)
            return r, os.fdopen(w, "wb")

        def socket_pair():
            ours, theirs = socket.socketpair()
            theirs.setblocking(False)
            return theirs.detach(), os.fdopen(ours.detach(), "wb")

        steps = [
            ('{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}}', INIT),
            ('{"jsonrpc":"2.0","method":"notifications/initialized"}', None),
            ('{"jsonrpc":"2.0","id":2,"method":"ping"}', b'{"id":2,"result":{},"jsonrpc":"2.0"}'),
            ('{"jsonrpc":"2.0","id":3,"method":"tools/list"}', "tools"),
            ('{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"github_get_repo","arguments":{}}}',
             b'{"id":4,"result":{"content":[{"type":"text","text":"missing required argument \'owner\'"}],'
             b'"isError":true},"jsonrpc":"2.0"}'),
            ('{"jsonrpc":"2.0","id":5,"method":"ping"}', b'{"id":5,"result":{},"jsonrpc":"2.0"}'),
        ]
        for make_input in (plain_pipe, non_blocking_pipe, socket_pair):
            with self.subTest(make_input.__name__):
                s = self.mcp_session(feed=make_input())
                for request, want in steps:
                    if want is None:  # a notification: nothing to wait for
                        s.send(request)
                        continue
                    s.send(request)
                    got = s.answer()
                    if want == "tools":
                        tools = json.loads(got)["result"]["tools"]
                        self.assertEqual(len(tools), 5)
                    else:
                        self.assertEqual(got, want)
                self.assertEqual(s.close(), (0, []), s.stderr())

    def test_line_framing(self):
        out = self.mcp([
            b'{"id":1,"method":"ping"}\r\n',        # CRLF
            b"\n", b"\r\n", b"   \n",              # blank, lone CR, spaces: silent
            b'{"id":2,"method":"ping"} {"id":3}\n',  # two values on a line: silent
            b'{"method":"notifications/initialized","id":4}\n',
            b'{"id":5,"method":"nope"}\n',
            b'{"method":"nope"}\n',
            b'\x00{"id":7,"method":"ping"}\n',        # the line ends at its NUL: empty, silent
            b'{"id":8,"method":"ping"}\x00tail\n',    # the text before the NUL is the request
            b'{"id":6,"method":"ping"}',           # last line without a line feed
        ])
        self.assertEqual(out, [
            b'{"id":1,"result":{},"jsonrpc":"2.0"}',
            b'{"id":5,"error":{"code":-32601,"message":"method not found"},"jsonrpc":"2.0"}',
            b'{"id":8,"result":{},"jsonrpc":"2.0"}',
            b'{"id":6,"result":{},"jsonrpc":"2.0"}',
        ])

    def test_request_in_pieces(self):
        # A line that arrives over several reads is answered once, when its
        # line feed arrives; a carriage return at the end of one piece and the
        # line feed in the next still make one CRLF.
        s = self.mcp_session()
        for piece in (b'{"id":1,', b'"method":"pi', b'ng"}\r'):
            s.send(piece)
            time.sleep(0.05)  # lets the server take each piece by itself
        self.assertEqual(s.exchange(b"\n"), [b'{"id":1,"result":{},"jsonrpc":"2.0"}'])
        self.assertEqual(s.close(), (0, []))

    def test_long_line_and_unknown_tool(self):
        big = "x" * (3 << 20)
        out = self.mcp([
            json.dumps({"id": 1, "method": "tools/call", "params": {"name": "nope", "arguments": {"pad": big}}}),
        ])
        self.assertEqual(out, [b'{"id":1,"result":{"content":[{"type":"text","text":"tool failed"}],"isError":true},"jsonrpc":"2.0"}'])

    def test_schema_matches_tools_list(self):
        rc, schema, _ = self.run_exe(["--schema"])
        self.assertEqual(rc, 0)
        listed = self.mcp(['{"id":1,"method":"tools/list"}'])[0]
        self.assertEqual(json.loads(schema)["tools"], json.loads(listed)["result"]["tools"])
        self.assertTrue(schema.endswith(b"}\n") and schema.count(b"\n") == 1)

    def test_closed_output_does_not_kill_the_server(self):
        # The client stops reading: every answer now fails to write, and the
        # server still reads its input to the end and exits normally.
        p = subprocess.Popen(command(EXE, "--mcp"), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=self.env())
        p.stdout.close()
        p.stdin.write(b'{"id":1,"method":"ping"}\n' * 2000)
        p.stdin.close()
        self.assertEqual(p.wait(timeout=60), 0)
        p.stderr.close()


class Dispatch(ExeTest):
    def test_meta_line(self):
        self.assertEqual(self.run_exe(["--meta"])[:2], (0, META))
        self.assertEqual(self.run_exe([], env=self.env(VT_PLUGIN_META=""))[:2], (0, META))

    def test_flag_precedence(self):
        ping = b'{"id":1,"method":"ping"}\n'
        answer = b'{"id":1,"result":{},"jsonrpc":"2.0"}\n'
        cases = [
            (["--meta", "--mcp"], {}, answer),
            (["--mcp"], {"VT_PLUGIN_META": "1"}, answer),
            (["x", "--schema", "--meta"], {}, None),  # schema document
            # A misspelled flag selects nothing: the request is a page request.
            (["--MCP"], {}, "page"),
            (["-mcp", "--mcp=1"], {}, "page"),
        ]
        _, schema, _ = self.run_exe(["--schema"])
        for args, extra, want in cases:
            if want == answer:  # the MCP server: driven with its input open
                s = self.mcp_session(self.env(**extra), args=args)
                self.assertEqual(s.exchange(ping), [answer.rstrip(b"\n")], args)
                self.assertEqual(s.close(), (0, []), args)
                continue
            rc, out, _ = self.run_exe(args, ping, self.env(**extra))
            self.assertEqual(rc, 0, args)
            if want == "page":
                self.assertTrue(out.startswith(b"Content-Type: text/html; charset=utf-8\r\n\r\n<!DOCTYPE html>"), args)
            else:
                self.assertEqual(out, schema if want is None else want, args)

    def test_help_and_version_on_a_terminal(self):
        for args in (["--help"], ["-h"], ["--mcp", "--help"], ["-h", "--version"]):
            with self.subTest(args=args):
                rc, out, err = self.run_exe(args, b'{"id":1,"method":"ping"}\n')
                self.assertEqual((rc, err), (0, b""))
                text = out.decode()
                self.assertTrue(text.startswith("Usage: plugin_github --mcp"), text[:200])
                for word in ("--schema", "--meta", "GITHUB_TOKEN", "GITHUB_API_BASE", "GITHUB_READ_ONLY",
                             "GITHUB_TOOLS", "VT_CONNECTOR_DIR", "config.json"):
                    self.assertIn(word, text)
                self.assertLess(text.count("\n"), 40)
        for args in (["--version"], ["-V"], ["--mcp", "-V"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_exe(args), (0, b"plugin_github 1.0.1\n", b""))
        # Asking for help creates no connector directory.
        self.assertFalse(os.path.exists(self.connector_dir))

    def test_cgi_request_never_takes_a_mode_from_arguments(self):
        # A web server may pass "?--mcp" as an argument: a request must not
        # reach the MCP server (or the schema or metadata printers) that way.
        ping = b'{"id":1,"method":"ping"}\n'
        for flag in ("--mcp", "--schema", "--meta", "--help", "-h", "--version", "-V"):
            env = self.env(GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="GET", QUERY_STRING=flag)
            rc, out, err = self.run_exe([flag], ping, env)
            self.assertEqual(rc, 0, (flag, err, out[:200]))
            self.assertNotIn(b'"jsonrpc"', out, flag)
            self.assertNotIn(b'"verified"', out, flag)
            # The settings page answers instead of the schema.
            self.assertTrue(out.startswith(b"Content-Type: text/html; charset=utf-8\r\n\r\n"), flag)


if __name__ == "__main__":
    main()
