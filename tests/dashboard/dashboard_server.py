"""The test dashboard: HTTPS servers on port 443 of three loopback addresses, all with the test
certificate. 127.0.0.1 is the dashboard's own host (appUrl), 127.0.0.2 the web application's
(extraOrigins), 127.0.0.3 a foreign site. Each serves the dashboard page at "/" (running the
scenario the test chose), the frame page at "/frame.html", answers the offline page's probe
"/?desktop-check=…", takes the pages' reports (POST /report with a JSON object) and hands the
test's commands to a page that asks for them (GET /command waits for the next one), and answers
"/slow/…" with a body whose second half waits for the test. Every request
and every failed TLS handshake is recorded, so that a test can also see what did not happen."""

import http.server
import json
import os
import ssl
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import WAIT_GUARD, poll_until, wait_until  # noqa: E402
from https_service import answer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DASHBOARD = "127.0.0.1"
WEB_APP = "127.0.0.2"
FOREIGN = "127.0.0.3"
PORT = 443

_FILES = {
    "/dashboard.js": ("dashboard.js", "text/javascript; charset=utf-8"),
    "/frame.html": ("frame.html", "text/html; charset=utf-8"),
}


class DashboardSite:
    def __init__(self, certificates, addresses=(DASHBOARD, WEB_APP, FOREIGN)):
        self.scenario = "handover"
        self.requests = []  # (host, method, path), in arrival order
        self.reports = []  # (host, report object)
        self.handshake_failures = []  # (host, error text)
        self.commands = []  # for the page, oldest first
        self.slow_started = []  # paths of "/slow/…" answers that have sent their first half
        self.slow_release = threading.Event()  # lets every slow answer send its second half
        self._changed = threading.Condition()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificates.cert, certificates.key)
        self._servers = [self._serve(context, address) for address in addresses]

    # --- what the tests read ---------------------------------------------------------------------

    def wait_for(self, condition, timeout, what):
        """Waits until condition() (called under the site's lock) gives a true value; returns it."""
        with self._changed:
            return wait_until(condition, timeout,
                              lambda: "%s; requests: %r; reports: %r; handshake failures: %r"
                              % (what, self.requests, self.reports, self.handshake_failures),
                              interval=timeout, changed=self._changed)

    def wait_for_report(self, name, timeout=WAIT_GUARD, host=DASHBOARD, matching=lambda value: True):
        """The value of the first report called name from a page of host that matches."""
        def found():
            for from_host, report in self.reports:
                if from_host == host and report.get("name") == name and matching(report.get("value")):
                    return [report.get("value")]
            return None
        return self.wait_for(found, timeout, "the report %r from %s" % (name, host))[0]

    def report_names(self, host=DASHBOARD):
        with self._changed:
            return [report.get("name") for from_host, report in self.reports if from_host == host]

    def paths(self, host=DASHBOARD, method="GET"):
        with self._changed:
            return [path for from_host, m, path in self.requests if from_host == host and m == method]

    def send_command(self, command):
        """Queues a JSON object for the page's next GET /command."""
        self._record("commands", command)

    def _next_command(self, timeout):
        with self._changed:
            if not poll_until(lambda: self.commands, timeout, interval=timeout, changed=self._changed):
                return None
            return self.commands.pop(0)

    def close(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()

    # --- serving ---------------------------------------------------------------------------------

    def _record(self, field, entry):
        with self._changed:
            getattr(self, field).append(entry)
            self._changed.notify_all()

    def _serve(self, context, address):
        site = self

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def finish_request(self, request, client_address):
                # The handshake runs in the connection's own thread, so one stalled client
                # cannot hold up the others.
                request.settimeout(15)
                try:
                    connection = context.wrap_socket(request, server_side=True)
                except (ssl.SSLError, OSError) as e:
                    site._record("handshake_failures", (address, str(e)))
                    return
                try:
                    super().finish_request(connection, client_address)
                finally:
                    connection.close()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site._record("requests", (address, "GET", self.path))
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/" and url.query.startswith("desktop-check="):
                    self._answer(200, b"reachable", "text/plain")
                elif url.path == "/" or url.path.startswith("/app/"):
                    with open(os.path.join(HERE, "dashboard.html"), "rb") as f:
                        page = f.read().replace(b"@SCENARIO@", site.scenario.encode())
                    self._answer(200, page, "text/html; charset=utf-8")
                elif url.path == "/command":
                    # A long poll: the page asks again after an empty answer.
                    command = site._next_command(10)
                    if command is None:
                        self._answer(204, b"", None)
                    else:
                        self._answer(200, json.dumps(command).encode(), "application/json")
                elif url.path.startswith("/slow/"):
                    self._answer_slowly(url.path)
                elif url.path in _FILES:
                    name, mime_type = _FILES[url.path]
                    with open(os.path.join(HERE, name), "rb") as f:
                        self._answer(200, f.read(), mime_type)
                else:
                    self._answer(404, b"not here", "text/plain")

            def do_POST(self):
                site._record("requests", (address, "POST", self.path))
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                if self.path != "/report":
                    self._answer(404, b"not here", "text/plain")
                    return
                try:
                    report = json.loads(body)
                except ValueError:
                    report = {"name": "unreadable-report", "value": body.decode("utf-8", "replace")}
                site._record("reports", (address, report))
                self._answer(204, b"", None)

            _answer = answer

            def _answer_slowly(self, path):
                """A body in two halves, the second only once the test releases it. The first is
                long enough for the web view to stop sniffing the type and start the download."""
                first, second = b"the first half\n" * 4096, b"the second half\n"
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(first) + len(second)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(first)
                self.wfile.flush()
                site._record("slow_started", path)
                site.slow_release.wait(60)
                self.wfile.write(second)

            def log_message(self, *args):
                pass

        server = Server((address, PORT), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server
