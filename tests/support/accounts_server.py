"""A local HTTPS stand-in for the accounts service, which takes the install report. Every request
is recorded with its path, headers (names in lower case) and body; with a record file, also
appended to it as one JSON line.

Each request is answered with the service's fixed status or, without one, with the status that
the first path segment names ("/s204/v1/..." answers 204, anything else 404), so that one server
can give a test every answer. A redirect status ("/s307/...") points at the same path with "s204"
on plain HTTP. The C++ tests run it as a program on 127.0.0.1 and a free port,
which it prints before serving until killed:

    accounts_server.py --cert CERT --key KEY --record FILE

The dashboard tests serve it in-process on the test build's accounts host (AccountsService)."""

import argparse
import http.server
import json
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from https_service import serve_https, serve_until_parent_ends  # noqa: E402


class AccountsService:
    def __init__(self, cert, key, record=None, address="127.0.0.1", port=0, status=None):
        self.requests = []
        self._changed = threading.Condition()
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length).decode("utf-8", "replace")
                first = self.path.split("/")[1] if self.path.count("/") >= 1 else ""
                answer = status
                if answer is None:
                    answer = int(first[1:]) if first.startswith("s") and first[1:].isdigit() else 404
                service._record({"method": "POST", "path": self.path,
                                 "headers": {k.lower(): v for k, v in self.headers.items()}, "body": body}, record)
                self.send_response(answer)
                if 300 <= answer < 400:
                    rest = self.path.split("/", 2)[2] if self.path.count("/") >= 2 else ""
                    self.send_header("Location", "http://%s/s204/%s" % (self.headers["Host"], rest))
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *_):
                pass

        self._server, self.port, self._thread = serve_https(Handler, cert, key, address, port)

    def _record(self, request, record):
        with self._changed:
            self.requests.append(request)
            if record:
                with open(record, "a", encoding="utf-8") as f:
                    f.write(json.dumps(request) + "\n")
            self._changed.notify_all()

    def received(self):
        with self._changed:
            return list(self.requests)

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--record", required=True)
    args = parser.parse_args()
    service = AccountsService(args.cert, args.key, record=args.record)
    print(service.port, flush=True)
    sys.stdout.close()
    serve_until_parent_ends(service._thread)


if __name__ == "__main__":
    main()
