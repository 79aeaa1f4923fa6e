"""Runs the test-only HTTP driver `vt_http_get` and parses what it prints."""
import os
import subprocess

from harness import command, tool

TOOL = tool("vt_http_get")


def _errors(err):
    """The driver's error records on standard error, in order: a line
    "error STAGE: MESSAGE" and the hint lines that go on with it."""
    records = []
    for line in err.splitlines():
        if line.startswith("error "):
            records.append(line[6:])
        elif line.startswith("hint: ") and records:
            records[-1] += "\n" + line
    return records


def _without_errors(err):
    kept, in_record = [], False
    for line in err.splitlines(keepends=True):
        if line.startswith("error "):
            in_record = True
        elif not (in_record and line.startswith("hint: ")):
            in_record = False
            kept.append(line)
    return "".join(kept)


class Result:
    def __init__(self, rc, out, err, failures_before=0):
        self.rc = rc
        self.stdout = out
        # What the program under test wrote; the driver's own error records
        # are in `error`.
        self.raw_stderr = err.decode(errors="replace")
        self.stderr = _without_errors(self.raw_stderr)
        self.status = None
        self.tls = None
        self.headers = []
        self.lookups = {}
        self.body = None
        self.lines = None
        self.lines_end = None
        self.error = None
        self.failed = failures_before  # failures up to this request's end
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
            elif text.startswith("failed "):
                records = _errors(self.raw_stderr)
                self.failed = failures_before + 1
                self.error = records[failures_before] if failures_before < len(records) else text


def http_get(url, *args, env=None, timeout=60):
    """Runs `vt_http_get [args] url`; returns a Result."""
    p = subprocess.run(command(TOOL, *args, url), capture_output=True, env=env, timeout=timeout)
    return Result(p.returncode, p.stdout, p.stderr)


def http_get_steps(steps, *args, env=None, timeout=60):
    """Runs `vt_http_get [args] URL [step ...]`: several requests (and the
    steps between them) in one process. Returns one Result per request; each
    carries the process's exit status and standard error."""
    p = subprocess.run(command(TOOL, *args, *steps), capture_output=True, env=env, timeout=timeout)
    results, out, failures = [], p.stdout, 0
    while True:
        r = Result(p.returncode, out, p.stderr, failures)
        failures = r.failed
        results.append(r)
        if not r.rest.startswith(b"next\n"):
            return results
        out = r.rest[5:]
