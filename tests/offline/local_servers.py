"""Stand-ins for the dashboard's host on 127.0.0.1: one that answers (on a port of its own, or on
one a refusing port held before), one that never does, and a port that refuses connections."""

import http.server
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from https_service import serve_http  # noqa: E402


class AnsweringHost:
    """Answers every GET with one status and records the requests it saw."""

    def __init__(self, status, port=0):
        self.requests = []  # (path, headers) in arrival order
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                host.requests.append((self.path, dict(self.headers)))
                body = b"dashboard"
                self.send_response(status)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._server, port, self._thread = serve_http(Handler, port=port)
        self.url = "http://127.0.0.1:%d" % port

    def paths(self):
        return [path for path, _ in self.requests]

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class HangingHost:
    """Accepts connections and reads the request, but never answers."""

    def __init__(self):
        self.request_lines = []
        self._connections = []
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(16)
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()
        self.url = "http://127.0.0.1:%d" % self._listener.getsockname()[1]

    def _accept(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            self._connections.append(connection)
            try:
                head = connection.recv(65536)
            except OSError:
                continue
            if head:
                self.request_lines.append(head.split(b"\r\n", 1)[0].decode("latin-1"))

    def close(self):
        # shutdown() wakes the thread blocked in accept(); close() alone may not.
        for sock in [self._listener] + self._connections:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
        self._thread.join(timeout=5)


class RefusingPort:
    """A port bound but never listening: connections to it are refused at once. Holding the
    binding keeps anyone else from taking the port while the test runs."""

    def __init__(self):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.bind(("127.0.0.1", 0))
        self.port = self._socket.getsockname()[1]
        self.url = "http://127.0.0.1:%d" % self.port

    def close(self):
        self._socket.close()
