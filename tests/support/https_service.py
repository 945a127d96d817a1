"""What the tests' local HTTP and HTTPS services share: serving a request handler (over TLS, or
plain) on a thread, an answer that is never cached, and running as a program for a C++ test until
that test ends."""

import http.server
import math
import os
import ssl
import threading

from desktop_session import poll_until


def serve_https(handler, cert, key, address="127.0.0.1", port=0):
    """Serves `handler` over TLS with the certificate and key on address:port (0: a free one), on a
    thread of its own. Answers the server, its port and the thread."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return _serve(handler, address, port, context)


def serve_http(handler, address="127.0.0.1", port=0):
    """serve_https without TLS."""
    return _serve(handler, address, port, None)


def _serve(handler, address, port, context):
    server = http.server.ThreadingHTTPServer((address, port), handler)
    server.daemon_threads = True
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server, server.server_address[1], thread


def answer(handler, status, body, mime_type):
    """Answers a request of a BaseHTTPRequestHandler with the body, never cached."""
    handler.send_response(status)
    if mime_type:
        handler.send_header("Content-Type", mime_type)
    handler.send_header("Content-Length", str(len(body)))
    handler.send_header("Cache-Control", "no-store")
    handler.end_headers()
    handler.wfile.write(body)


def serve_until_parent_ends(thread):
    """Run by a C++ test: ends with it, even when it crashed before stopping this server, which would
    otherwise keep the test's output open and its runner waiting."""
    parent = os.getppid()
    poll_until(lambda: os.getppid() != parent or not thread.is_alive(), math.inf, interval=0.2)
