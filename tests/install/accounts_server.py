"""A local HTTPS stand-in for the accounts service. The first path segment names the status to
answer ("/s204/v1/..." answers 204); every request is appended to the record file as one JSON
line. Prints the port it listens on, then serves until killed."""

import argparse
import http.server
import json
import ssl
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--record", required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode("utf-8", "replace")
            first = self.path.split("/")[1] if self.path.count("/") >= 1 else ""
            status = int(first[1:]) if first.startswith("s") and first[1:].isdigit() else 404
            with open(args.record, "a", encoding="utf-8") as record:
                record.write(json.dumps({"method": "POST", "path": self.path,
                                         "headers": {k.lower(): v for k, v in self.headers.items()},
                                         "body": body}) + "\n")
            self.send_response(status)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
