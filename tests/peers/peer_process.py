"""Stopping a peer process that a test started: by its process id, never by
name, and without leaving it behind when it ignores the polite signal."""
import os
import signal
import subprocess


def stop_peer(proc, grace=10):
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if proc.stdout:
        proc.stdout.close()
