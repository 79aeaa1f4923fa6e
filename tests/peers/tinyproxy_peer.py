"""A real HTTP proxy for the tests: Debian's tinyproxy, started on a loopback
port chosen at run time with a configuration file written here, and stopped
by its process id.

    proxy = TinyProxy(directory, connect_ports=[mock.port], basic_auth=("alice", "p.ss"))
    proxy.url()                  "http://127.0.0.1:PORT" ("http://[::1]:PORT" with listen="::1")
    proxy.requests()             request lines it received, e.g.
                                 "CONNECT localhost:4321 HTTP/1.1"
    proxy.connections()          client connections it accepted
    proxy.stop()

`connect_ports` become ConnectPort lines: tinyproxy refuses CONNECT to any
other port once one is listed. tinyproxy only accepts user names and
passwords of letters, digits, '-', '.' and '_' in its BasicAuth line. It
runs as the user who starts it (as root it warns and goes on).
"""
import os
import re
import socket
import subprocess
import time

from peer_process import stop_peer

_START_TRIES = 5
_READY_SECONDS = 10
_REQUEST = re.compile(r"Request \(file descriptor \d+\): (.*)$")
_CONNECT = re.compile(r"Connect \(file descriptor \d+\): ")


def _free_port(address):
    s = socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET)
    s.bind((address, 0))
    port = s.getsockname()[1]
    s.close()
    return port


class TinyProxy:
    def __init__(self, directory, connect_ports=(), basic_auth=None, listen="127.0.0.1"):
        os.makedirs(directory, exist_ok=True)
        self.dir = directory
        self.listen = listen
        self.log_path = os.path.join(directory, "tinyproxy.log")
        self.conf_path = os.path.join(directory, "tinyproxy.conf")
        self.proc = None
        # tinyproxy needs its port in the file; a port taken between the
        # choice and the start makes it exit, and another port is tried.
        for _ in range(_START_TRIES):
            self.port = _free_port(listen)
            self._write_conf(connect_ports, basic_auth)
            if self._start():
                return
        raise RuntimeError("tinyproxy did not start: " + self.log()[-2000:])

    def _write_conf(self, connect_ports, basic_auth):
        lines = ["Port %d" % self.port,
                 "Listen " + self.listen,
                 "Timeout 60",
                 'LogFile "%s"' % self.log_path,
                 "LogLevel Info",
                 "MaxClients 50",
                 "DisableViaHeader Yes"]
        lines += ["ConnectPort %d" % p for p in connect_ports]
        if basic_auth:
            lines.append("BasicAuth %s %s" % basic_auth)
        with open(self.conf_path, "w") as f:
            f.write("\n".join(lines) + "\n")

    def _start(self):
        if os.path.exists(self.log_path):
            os.unlink(self.log_path)
        out = open(os.path.join(self.dir, "tinyproxy.out"), "wb")
        self.proc = subprocess.Popen(["tinyproxy", "-d", "-c", self.conf_path], stdout=out,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        out.close()
        end = time.monotonic() + _READY_SECONDS
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                self.proc = None
                return False
            if "Accepting connections" in self.log():
                return True
            time.sleep(0.05)
        self.stop()
        return False

    def url(self, userinfo=""):
        host = "[%s]" % self.listen if ":" in self.listen else self.listen
        return "http://%s%s:%d" % (userinfo + "@" if userinfo else "", host, self.port)

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def requests(self):
        return [m.group(1).strip() for m in map(_REQUEST.search, self.log().splitlines()) if m]

    def connections(self):
        return sum(1 for line in self.log().splitlines() if _CONNECT.search(line))

    def stop(self):
        if self.proc is not None:
            stop_peer(self.proc)
            self.proc = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
