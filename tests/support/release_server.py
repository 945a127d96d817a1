"""A release service for the updater's tests: HTTPS with a test certificate, serving the files of a
folder. A request for /status/<code> is answered with that status (and no reason phrase); a file
that is missing gets 404 Not Found. /redirect/<path> answers 302 to /<path> on the same server,
/redirect-http/<path> answers 302 to http://<same host>/<path>, and /chunked/<path> sends the file
in chunks, without a length. Every request's path and Accept header are recorded, and appended
with its User-Agent to <folder>/requests.log.

The C++ tests run it as a program on 127.0.0.1 and a free port, with a CA made for the run
(tests/dashboard/certificates.py); it prints "port <n>" once it listens:

    release_server.py FOLDER CERTIFICATE_FOLDER

The dashboard tests serve it in-process on the test build's release host (ReleaseService)."""

import http.server
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from https_service import serve_https, serve_until_parent_ends  # noqa: E402


class ReleaseService:
    """Serves `folder` on address:port until close(); requests: (path, Accept header) in arrival
    order."""

    def __init__(self, folder, cert, key, address="127.0.0.1", port=0):
        self.folder = folder
        self.requests = []
        self._lock = threading.Lock()
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                service._record(self.path, self.headers.get("Accept", ""), self.headers.get("User-Agent", ""))
                for prefix, origin in (("/redirect/", ""), ("/redirect-http/", "http://" + self.headers["Host"])):
                    if self.path.startswith(prefix):
                        self.send_response(302)
                        self.send_header("Location", origin + "/" + self.path[len(prefix):])
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                chunked = self.path.startswith("/chunked/")
                if chunked:
                    self.path = self.path[len("/chunked"):]
                if self.path.startswith("/status/"):
                    # send_response_only: a code without a reason phrase goes out without one.
                    self.send_response_only(int(self.path[len("/status/"):]))
                    self.send_header("Content-Length", "5")
                    self.end_headers()
                    self.wfile.write(b"error")
                    return
                path = os.path.join(service.folder, self.path.lstrip("/"))
                if not os.path.isfile(path):
                    self.send_error(404)
                    return
                with open(path, "rb") as f:
                    body = f.read()
                if chunked:
                    self.protocol_version = "HTTP/1.1"
                    self.close_connection = True
                    self.send_response(200)
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    for start in range(0, len(body), 4096):
                        piece = body[start:start + 4096]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.write(b"0\r\n\r\n")
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._server, self.port, self._thread = serve_https(Handler, cert, key, address, port)

    def _record(self, path, accept, user_agent):
        with self._lock:
            self.requests.append((path, accept))
            with open(os.path.join(self.folder, "requests.log"), "a") as log:
                log.write("%s\t%s\t%s\n" % (path, accept, user_agent))

    def paths(self):
        with self._lock:
            return [path for path, _ in self.requests]

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def main():
    folder, certificate_folder = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dashboard"))
    from certificates import TestCertificates
    certificates = TestCertificates(certificate_folder)
    service = ReleaseService(folder, certificates.cert, certificates.key)
    print("port %d" % service.port, flush=True)
    serve_until_parent_ends(service._thread)


if __name__ == "__main__":
    main()
