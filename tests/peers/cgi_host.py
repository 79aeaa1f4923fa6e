"""A real CGI host for the tests: Apache httpd with mod_cgi (prefork), started
on 127.0.0.1 with a port chosen at run time and its own generated config in a
temporary directory, stopped by its process id.

Apache started as root runs CGI programs as www-data, so the executable is
copied into the host's own directory and the connector directory is handed to
www-data. The program's standard error (sanitizer reports included) lands in
the host's error log; `sanitizer_reports()` returns what it found there.

Run as a script it serves the page until interrupted and prints the URL:
    python3 tests/peers/cgi_host.py EXE [--password PWD]
"""
import http.client
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

MODULES = "/usr/lib/apache2/modules"
CGI_USER = "www-data"
SCRIPT_PATH = "/plugin_github"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _conf_value(v):
    return '"' + str(v).replace("\\", "\\\\").replace('"', '\\"') + '"'


class CgiHost:
    """`env` holds the variables the CGI program gets (SetEnv); values of None
    are left out. `connector_dir` becomes VT_CONNECTOR_DIR, writable by the
    user the host runs programs as."""

    def __init__(self, exe, connector_dir, env=None, workdir=None, extra_scripts=None):
        """`extra_scripts` maps a URL path to the text of a further CGI
        script served beside the program."""
        self.exe = exe
        self.extra_scripts = extra_scripts or {}
        self.connector_dir = connector_dir
        self.env = {k: v for k, v in (env or {}).items() if v is not None}
        self.own_workdir = workdir is None
        self.dir = workdir or tempfile.mkdtemp(prefix="vt-cgi-host-")
        self.proc = None
        self.port = 0

    # -- set-up -------------------------------------------------------------
    def _prepare(self):
        os.chmod(self.dir, 0o755)
        bindir = os.path.join(self.dir, "cgi-bin")
        os.makedirs(bindir, exist_ok=True)
        os.chmod(bindir, 0o755)
        target = os.path.join(bindir, "plugin_github")
        shutil.copyfile(self.exe, target)
        os.chmod(target, 0o755)
        self.extra_targets = {}
        for i, (path, text) in enumerate(self.extra_scripts.items()):
            script = os.path.join(bindir, f"extra{i}")
            with open(script, "w") as f:
                f.write(text)
            os.chmod(script, 0o755)
            self.extra_targets[path] = script
        os.makedirs(self.connector_dir, exist_ok=True)
        run_as = pwd.getpwnam(CGI_USER) if os.geteuid() == 0 else None
        # Every directory above the connector directory must be passable.
        d = os.path.dirname(os.path.abspath(self.connector_dir))
        while d not in ("/", ""):
            st = os.stat(d)
            if not st.st_mode & 0o001 and d.startswith(tempfile.gettempdir()):
                os.chmod(d, st.st_mode | 0o005)
            d = os.path.dirname(d)
        if run_as:
            os.chown(self.connector_dir, run_as.pw_uid, run_as.pw_gid)
        return target

    def _write_conf(self, target):
        env = dict(self.env)
        env.setdefault("VT_CONNECTOR_DIR", self.connector_dir)
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if k in os.environ and k not in env:
                env[k] = os.environ[k]
        lines = [
            f"ServerRoot {_conf_value(self.dir)}",
            f"Listen 127.0.0.1:{self.port}",
            "ServerName 127.0.0.1",
            f"PidFile {_conf_value(os.path.join(self.dir, 'httpd.pid'))}",
            f"DefaultRuntimeDir {_conf_value(self.dir)}",
            f"Mutex file:{self.dir} default",
            f"LoadModule mpm_prefork_module {MODULES}/mod_mpm_prefork.so",
            f"LoadModule authz_core_module {MODULES}/mod_authz_core.so",
            f"LoadModule alias_module {MODULES}/mod_alias.so",
            f"LoadModule env_module {MODULES}/mod_env.so",
            f"LoadModule cgi_module {MODULES}/mod_cgi.so",
            "StartServers 1",
            "MinSpareServers 1",
            "MaxSpareServers 4",
            "MaxRequestWorkers 16",
            f"ErrorLog {_conf_value(os.path.join(self.dir, 'error.log'))}",
            "LogLevel warn",
            "LogFormat \"%h %r %>s\" plain",
            f"CustomLog {_conf_value(os.path.join(self.dir, 'access.log'))} plain",
            "Timeout 30",
            f"ScriptAlias {SCRIPT_PATH} {_conf_value(target)}",
            *[f"ScriptAlias {p} {_conf_value(t)}" for p, t in self.extra_targets.items()],
            f"<Directory {_conf_value(os.path.dirname(target))}>",
            "  Options +ExecCGI",
            "  Require all granted",
            # Without it Apache keeps the Authorization header from programs.
            "  CGIPassAuth On",
            "</Directory>",
        ]
        if os.geteuid() == 0:
            lines += [f"User {CGI_USER}", f"Group {CGI_USER}"]
        for k, v in env.items():
            lines.append(f"SetEnv {k} {_conf_value(v)}")
        conf = os.path.join(self.dir, "httpd.conf")
        with open(conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        return conf

    def start(self, port=0):
        target = self._prepare()
        last = ""
        for _ in range(5):
            self.port = port or free_port()
            conf = self._write_conf(target)
            log = open(os.path.join(self.dir, "httpd.out"), "ab")
            # Its own session: on shutdown prefork signals its whole process
            # group, which must not include the test runner.
            self.proc = subprocess.Popen(["apache2", "-f", conf, "-DFOREGROUND"],
                                         stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                                         start_new_session=True,
                                         env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                              "LANG": "C"})
            log.close()
            deadline = time.time() + 15
            while time.time() < deadline:
                if self.proc.poll() is not None:
                    break
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                    return self
                except OSError:
                    time.sleep(0.05)
            self.stop()
            with open(os.path.join(self.dir, "httpd.out"), errors="replace") as f:
                last = f.read()
            if port:
                break
        raise RuntimeError("apache did not start: " + last[-2000:])

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def cleanup(self):
        self.stop()
        if self.own_workdir:
            shutil.rmtree(self.dir, True)

    # -- use ----------------------------------------------------------------
    def url(self, query=""):
        base = f"http://127.0.0.1:{self.port}{SCRIPT_PATH}"
        return base + ("?" + query if query else "")

    def request(self, method="GET", query="", body=None, headers=None, path=SCRIPT_PATH):
        """One request; returns (status, reason, headers dict, body bytes).
        `query` goes on the URL as it is (no encoding)."""
        path = path + ("?" + query if query else "")
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            if isinstance(body, str):
                body = body.encode()
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, r.reason, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()

    def error_log(self):
        try:
            with open(os.path.join(self.dir, "error.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def sanitizer_reports(self):
        log = self.error_log()
        return [l for l in log.splitlines()
                if "Sanitizer" in l or "runtime error:" in l]


def main(argv):
    import argparse
    ap = argparse.ArgumentParser(description="Serve the settings page through Apache mod_cgi.")
    ap.add_argument("exe")
    ap.add_argument("--password", default=None, help="BOT_PASSWORD for the page")
    ap.add_argument("--port", type=int, default=0)
    a = ap.parse_args(argv)
    work = tempfile.mkdtemp(prefix="vt-page-")
    host = CgiHost(os.path.abspath(a.exe), os.path.join(work, "connector"),
                   env={"BOT_PASSWORD": a.password}, workdir=work)
    try:
        host.start(a.port)
        q = "pwd=" + a.password if a.password else ""
        print("settings page: " + host.url(q), flush=True)
        print("connector directory: " + host.connector_dir, flush=True)
        print("press Ctrl-C to stop", flush=True)
        # Blocked only now: Apache must not inherit a mask that hides SIGTERM.
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGINT, signal.SIGTERM])
        signal.sigwait([signal.SIGINT, signal.SIGTERM])
    except KeyboardInterrupt:
        pass
    finally:
        host.stop()
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main(sys.argv[1:])
