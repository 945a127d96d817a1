"""A release service for the updater tests: HTTPS on 127.0.0.1 with a certificate of a CA made for
the run (tests/dashboard/certificates.py), serving the files of a folder. A request for
/status/<code> is answered with that status. Each request's path and Accept header are appended to
<folder>/requests.log. Prints "port <n>" once it listens.

    updater_release_server.py FOLDER CERTIFICATE_FOLDER
"""

import http.server
import os
import ssl
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dashboard"))
from certificates import TestCertificates  # noqa: E402

FOLDER, CERTIFICATE_FOLDER = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write("%s\t%s\n" % (self.path, self.headers.get("Accept", "")))
        if self.path.startswith("/status/"):
            # send_response_only: a code without a reason phrase goes out without one.
            self.send_response_only(int(self.path[len("/status/"):]))
            self.send_header("Content-Length", "5")
            self.end_headers()
            self.wfile.write(b"error")
            return
        path = os.path.join(FOLDER, self.path.lstrip("/"))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


certificates = TestCertificates(CERTIFICATE_FOLDER)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificates.cert, certificates.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
