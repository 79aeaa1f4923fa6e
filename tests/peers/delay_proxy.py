"""A loopback TCP proxy that delays every chunk by a fixed time in each
direction, so that a round trip costs what it costs on a real network.

    proxy = DelayProxy(target_port, delay_ms)    # listens on 127.0.0.1
    ... connect to proxy.port ...
    proxy.accepts                                # connections accepted
    proxy.stop()

One round trip is 2 x delay. Loopback connects complete at once, so the TCP
handshake's round trip is charged separately: nothing a client sends reaches
the target before one round trip has passed since the client connected.
The proxy runs on threads of the calling process; order within a direction
is kept, and an end of stream is passed on after the same delay.
"""
import queue
import socket
import threading
import time


class DelayProxy:
    def __init__(self, target_port, delay_ms, target_host="127.0.0.1"):
        self.target = (target_host, target_port)
        self.delay = delay_ms / 1000.0
        self.accepts = 0
        self._socks = []
        self._lock = threading.Lock()
        self._srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._srv.bind(("127.0.0.1", 0))
        self._srv.listen(16)
        self.port = self._srv.getsockname()[1]
        threading.Thread(target=self._accept_loop, daemon=True).start()

    def _accept_loop(self):
        while True:
            try:
                client, _ = self._srv.accept()
            except OSError:
                return
            connected = time.monotonic()
            with self._lock:
                self.accepts += 1
            try:
                upstream = socket.create_connection(self.target)
            except OSError:
                client.close()
                continue
            for s in (client, upstream):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self._lock:
                self._socks += [client, upstream]
            # SYN and SYN-ACK: the client could not have sent anything before
            # one round trip after it began to connect.
            self._pipe(client, upstream, not_before=connected + 2 * self.delay)
            self._pipe(upstream, client, not_before=0)

    def _pipe(self, src, dst, not_before):
        chunks = queue.Queue()

        def read():
            while True:
                try:
                    data = src.recv(65536)
                except OSError:
                    data = b""
                chunks.put((max(time.monotonic(), not_before) + self.delay, data))
                if not data:
                    return

        def write():
            while True:
                due, data = chunks.get()
                left = due - time.monotonic()
                if left > 0:
                    time.sleep(left)
                try:
                    if not data:
                        dst.shutdown(socket.SHUT_WR)
                        return
                    dst.sendall(data)
                except OSError:
                    return

        threading.Thread(target=read, daemon=True).start()
        threading.Thread(target=write, daemon=True).start()

    def stop(self):
        self._srv.close()
        with self._lock:
            for s in self._socks:
                try:
                    s.close()
                except OSError:
                    pass
