"""Runs the test-only HTTP driver `vt_http_get` and parses what it prints."""
import os
import subprocess

from harness import BUILD_DIR

TOOL = os.path.join(BUILD_DIR, "vt_http_get")


class Result:
    def __init__(self, rc, out, err):
        self.rc = rc
        self.stdout = out
        self.stderr = err.decode(errors="replace")
        self.status = None
        self.tls = None
        self.headers = []
        self.lookups = {}
        self.body = None
        self.lines = None
        self.lines_end = None
        self.error = None
        self.resumed = None
        self.rest = b""  # what the driver printed for later requests
        rest = out
        while rest:
            line, nl, tail = rest.partition(b"\n")
            text = line.decode("latin-1")
            if text.startswith("body "):
                n = int(text[5:])
                self.body = tail[:n]
                self.rest = tail[n:]
                break
            if text == "next":
                self.rest = rest
                break
            rest = tail
            if text.startswith("status "):
                self.status = int(text[7:])
            elif text.startswith("tls "):
                self.tls = dict(kv.split("=", 1) for kv in text[4:].split())
            elif text.startswith("tls-resumed "):
                self.resumed = int(text[12:])
            elif text.startswith("header "):
                self.headers.append(text[7:])
            elif text.startswith("lookup "):
                item = text[7:]
                if item.endswith(" absent"):
                    self.lookups[item[:-7]] = None
                else:
                    name, _, value = item.partition("=")
                    self.lookups[name] = value
            elif text.startswith("line "):
                self.lines = (self.lines or []) + [text[5:]]
            elif text.startswith("lines-end "):
                self.lines = self.lines or []
                self.lines_end = int(text[10:])
            elif text.startswith("error "):
                self.error = text[6:]


def http_get(url, *args, env=None, timeout=60):
    """Runs `vt_http_get [args] url`; returns a Result."""
    p = subprocess.run([TOOL, *args, url], capture_output=True, env=env, timeout=timeout)
    return Result(p.returncode, p.stdout, p.stderr)


def http_get_steps(steps, *args, env=None, timeout=60):
    """Runs `vt_http_get [args] URL [step ...]`: several requests (and the
    steps between them) in one process. Returns one Result per request; each
    carries the process's exit status and standard error."""
    p = subprocess.run([TOOL, *args, *steps], capture_output=True, env=env, timeout=timeout)
    results, out = [], p.stdout
    while True:
        r = Result(p.returncode, out, p.stderr)
        results.append(r)
        if not r.rest.startswith(b"next\n"):
            return results
        out = r.rest[5:]
