"""Starts and stops the WebSocket server of ws_peer.js (the npm `ws`
package) for a test, by its process id.

    peer = WsPeer(tls_cert=None, tls_key=None)
    peer.port             the port it listens on (127.0.0.1)
    peer.events()         the JSON event lines it has logged so far
    peer.stop()
"""
import json
import os
import subprocess
import threading
import time
from peer_process import stop_peer

_HERE = os.path.dirname(os.path.abspath(__file__))
_SOURCE = os.path.dirname(os.path.dirname(_HERE))
NODE_MODULES = os.path.join(_SOURCE, ".deps", "node", "node_modules")


class WsPeer:
    def __init__(self, tls_cert=None, tls_key=None):
        args = ["node", os.path.join(_HERE, "ws_peer.js")]
        if tls_cert:
            args += ["--cert", tls_cert, "--key", tls_key]
        env = dict(os.environ, NODE_PATH=NODE_MODULES)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, env=env)
        first = self.proc.stdout.readline()
        if not first:
            self.proc.wait(5)
            raise RuntimeError("ws_peer.js did not start (is the ws package installed?)")
        self.port = json.loads(first)["port"]
        self._lines = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self._lock:
                self._lines.append(json.loads(line))

    def events(self):
        with self._lock:
            return list(self._lines)

    def wait_for(self, pred, seconds=5.0):
        """Waits until some logged event satisfies `pred`; returns it or None."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for e in self.events():
                if pred(e):
                    return e
            time.sleep(0.02)
        return None

    def stop(self):
        stop_peer(self.proc)
