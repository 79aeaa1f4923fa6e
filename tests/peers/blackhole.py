"""A TCP port that never answers a connect: it listens with no room in its
accept queue, fills that queue itself and never accepts.

    python3 blackhole.py [ADDRESS [PORT]]
                              prints "port N", then waits to be stopped

It listens on ADDRESS (default 127.0.0.1) at PORT (default: one the system
picks). `Blackhole` starts and stops such a process (by its pid) from a test.
"""
import os
import socket
import subprocess
import sys
import time
from peer_process import stop_peer


class Blackhole:
    def __init__(self, address="127.0.0.1", port=0):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), address, str(port)],
                                     stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode().split()
        if len(line) != 2 or line[0] != "port":
            self.stop()
            raise RuntimeError("blackhole did not start")
        self.port = int(line[1])

    def stop(self):
        stop_peer(self.proc)


if __name__ == "__main__":
    address = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
    srv = socket.socket()
    srv.bind((address, int(sys.argv[2]) if len(sys.argv) > 2 else 0))
    srv.listen(0)
    port = srv.getsockname()[1]
    filler = socket.create_connection((address, port))
    print("port", port, flush=True)
    while True:
        time.sleep(60)
