"""A TCP port that never answers a connect: it listens with no room in its
accept queue, fills that queue itself and never accepts.

    python3 blackhole.py      prints "port N", then waits to be stopped

`Blackhole` starts and stops such a process (by its pid) from a test.
"""
import os
import socket
import subprocess
import sys
import time
from peer_process import stop_peer


class Blackhole:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__)], stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode().split()
        if len(line) != 2 or line[0] != "port":
            self.stop()
            raise RuntimeError("blackhole did not start")
        self.port = int(line[1])

    def stop(self):
        stop_peer(self.proc)


if __name__ == "__main__":
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(0)
    port = srv.getsockname()[1]
    filler = socket.create_connection(("127.0.0.1", port))
    print("port", port, flush=True)
    while True:
        time.sleep(60)
