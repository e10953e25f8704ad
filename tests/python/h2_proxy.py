"""A loopback TCP proxy in front of a gRPC server that sees where each call starts (a client HEADERS frame
that opens a new HTTP/2 stream) and can misbehave from there on:
  record   forwards everything, noting the monotonic time of each call's start before passing it on;
  die      reads the first call and closes both connections without answering it;
  trickle  once a call has started, passes the server's bytes on one at a time, `trickle_gap` apart."""

import socket
import struct
import threading
import time

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
HEADERS = 0x1
FRAME_HEAD = 9


class H2Proxy:
    def __init__(self, target_url, mode="record", trickle_gap=0.05):
        host, port = target_url.split("://")[-1].rstrip("/").rsplit(":", 1)
        self._target = (host, int(port))
        self.mode = mode
        self.trickle_gap = trickle_gap
        self.calls = []  # monotonic time of each call's start, in order
        self._lock = threading.Lock()
        self._closed = threading.Event()
        self._sockets = []
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.url = f"http://127.0.0.1:{self._listener.getsockname()[1]}"
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self._closed.set()
        self._listener.close()
        with self._lock:
            for sock in self._sockets:
                self._shut(sock)

    @staticmethod
    def _shut(sock):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()

    def _accept(self):
        while not self._closed.is_set():
            try:
                client, _ = self._listener.accept()
                server = socket.create_connection(self._target, timeout=10)
            except OSError:
                return
            server.settimeout(None)
            with self._lock:
                self._sockets += [client, server]
            started = threading.Event()
            threading.Thread(target=self._upstream, args=(client, server, started), daemon=True).start()
            threading.Thread(target=self._downstream, args=(server, client, started), daemon=True).start()

    def _upstream(self, client, server, started):
        pending = b""
        preface_left = len(PREFACE)
        highest = 0
        try:
            while data := client.recv(65536):
                pending += data
                if preface_left:
                    taken = min(preface_left, len(pending))
                    preface_left -= taken
                    forward, pending = pending[:taken], pending[taken:]
                else:
                    forward = b""
                while len(pending) >= FRAME_HEAD:
                    length = int.from_bytes(pending[:3], "big")
                    if len(pending) < FRAME_HEAD + length:
                        break
                    kind = pending[3]
                    stream = struct.unpack(">I", pending[5:9])[0] & 0x7FFFFFFF
                    if kind == HEADERS and stream > highest:
                        highest = stream
                        with self._lock:
                            self.calls.append(time.monotonic())
                        started.set()
                        if self.mode == "die":
                            self._shut(client)
                            self._shut(server)
                            return
                    forward += pending[:FRAME_HEAD + length]
                    pending = pending[FRAME_HEAD + length:]
                server.sendall(forward)
        except OSError:
            pass
        finally:
            self._shut(server)

    def _downstream(self, server, client, started):
        try:
            while data := server.recv(65536):
                if self.mode == "trickle" and started.is_set():
                    for i in range(len(data)):
                        if self._closed.wait(self.trickle_gap):
                            return
                        client.sendall(data[i:i + 1])
                else:
                    client.sendall(data)
        except OSError:
            pass
        finally:
            self._shut(client)
