#!/usr/bin/env python3
"""The page-command round trip of Quillmore against a bare bridge, timed from the page.

Quillmore is the test build with the local dashboard (quillmore-dashboard-test: appUrl
"https://127.0.0.1"); the baseline (bench/bare-webview-window --bridge) is a bare GTK + WebKitGTK
window whose own web-process extension gives the page the same `window.__QUILLMORE__.invoke(
command, args)` and carries each call to the window's process and back over the same WebKit
channel, where it is answered at once. Both load one benchmark page from a local HTTPS server of this script on
127.0.0.1:443, under the dashboard tests' isolation (tests/dashboard/isolation.py) and trust, with
a virtual display and a session bus of their own; Quillmore reaches it through its start page like
the dashboard. The page times, with `ipc_check` and the arguments the dashboard sends:
  - one round trip: sequential calls in batches (the page's clock is too coarse for one call),
    the median of the batches' means;
  - a burst: 1,000 calls made at once until the last answer, the median of several bursts.
Each program runs in its own process per round, the two in alternating order; the script prints
each round, the medians, the ratios Quillmore / baseline (goal: at most 1.25 each) and the load
of the machine (which other work on it moves).

  bench/page_commands.py [--build-dir build] [--rounds 7]
  bench/page_commands.py --only quillmore --rounds 1 --batches 5 --bursts 5 \
      --wrapper "valgrind --tool=callgrind --callgrind-out-file=/tmp/invoke.%p"

Build the programs first (cmake --build build --target quillmore-dashboard-test
bare-webview-window). Quillmore runs with its default log settings, as a user's copy would (so
`ipc_check` logs its line each time), its output kept in a file like a journal; each run gets a
fresh HOME and XDG folders. The second form profiles the program's own process: each run ends with
the quit request (SIGTERM), so that a profiler around it writes its data.

The baseline answers in its own process rather than in the web process: an answer made in the web
process would leave out the crossing between the processes that every page command pays, and the
ratio would then weigh that crossing as the program's overhead.
"""

import argparse
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import urllib.parse

from bench_session import (HERE, BenchDesktop, RunFolder, alternating_rounds, check_programs, end_process_group,
                           load_text, median, poll_until)
from https_service import answer, serve_https

HOST = "127.0.0.1"
ADDRESS = "https://%s/" % HOST
BURST = 1000

# The page: it waits for the program to settle after its load, warms up, then times and posts
# what it measured (or the first answer that was not the expected null) to /report.
PAGE = """<!doctype html>
<meta charset="utf-8"><title>Page commands</title>
<script>
"use strict";
var settings = %(settings)s;
function report(value) {
  return fetch("/report", { method: "POST", headers: { "Content-Type": "application/json" },
                            body: JSON.stringify(value) });
}
function call() {
  return window.__QUILLMORE__.invoke("ipc_check", { origin: location.origin }).then(function (answer) {
    if (answer !== null) throw new Error("ipc_check answered " + JSON.stringify(answer));
  });
}
async function sequential(count) {
  for (var i = 0; i < count; i++) await call();
}
function burst(count) {
  var calls = [];
  for (var i = 0; i < count; i++) calls.push(call());
  return Promise.all(calls);
}
async function measure() {
  await new Promise(function (done) { setTimeout(done, settings.settleMs); });
  await sequential(settings.warmup);
  await burst(settings.burst);
  var single = [];
  for (var b = 0; b < settings.batches; b++) {
    var started = performance.now();
    await sequential(settings.batch);
    single.push((performance.now() - started) / settings.batch);
  }
  var bursts = [];
  for (var r = 0; r < settings.bursts; r++) {
    var began = performance.now();
    await burst(settings.burst);
    bursts.push(performance.now() - began);
  }
  return { single: single, bursts: bursts };
}
window.addEventListener("load", function () {
  if (!window.__QUILLMORE__) { report({ error: "no bridge in the page" }); return; }
  measure().then(report, function (error) { report({ error: String(error) }); });
});
</script>
<p>Timing page commands…</p>
"""


class BenchSite:
    """The benchmark page on 127.0.0.1:443; it also answers the start page's probe."""

    def __init__(self, certificates, settings):
        self._page = (PAGE % {"settings": json.dumps(settings)}).encode()
        self._results = []
        self._changed = threading.Condition()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/" and url.query.startswith("desktop-check="):
                    self._answer(200, b"reachable", "text/plain")
                elif url.path == "/":
                    self._answer(200, site._page, "text/html; charset=utf-8")
                else:
                    self._answer(404, b"not here", "text/plain")

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                self._answer(204, b"", None)
                if self.path == "/report":
                    with site._changed:
                        site._results.append(json.loads(body))
                        site._changed.notify_all()

            _answer = answer

            def log_message(self, *args):
                pass

        self._server = serve_https(Handler, certificates.cert, certificates.key, HOST, 443)[0]

    def clear(self):
        with self._changed:
            self._results.clear()

    def next_result(self, timeout, alive):
        with self._changed:
            poll_until(lambda: self._results or not alive(), timeout, interval=0.2, changed=self._changed)
            return self._results.pop(0) if self._results else None

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def measure(name, command, site, session, keep):
    folder = RunFolder()
    process = None
    site.clear()
    try:
        # Default log settings, as a user's copy has them.
        env = folder.environment(session, without=("QUILLMORE_LOG", "QUILLMORE_LOG_STYLE"))
        with open(os.path.join(folder.root, "output.log"), "w") as output:
            process = subprocess.Popen(command, env=env, stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
            result = site.next_result(180, lambda: process.poll() is None)
        if result is None or "error" in result:
            if keep:
                shutil.copy(os.path.join(folder.root, "output.log"), os.path.join(keep, name + ".log"))
            raise RuntimeError("%s: %s" % (name, result and result["error"] or "the page reported nothing"))
        return statistics.median(result["single"]), statistics.median(result["bursts"])
    finally:
        end_process_group(process, quit_first=True)
        folder.remove()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--batches", type=int, default=30, help="batches of sequential calls per run")
    parser.add_argument("--batch", type=int, default=100, help="sequential calls per batch")
    parser.add_argument("--bursts", type=int, default=15, help="bursts of %d calls per run" % BURST)
    parser.add_argument("--keep-logs", default=None, help="a folder for the output of a run that failed")
    parser.add_argument("--only", choices=("quillmore", "baseline"), help="run one program, without ratios")
    parser.add_argument("--wrapper", default="",
                        help="a command that runs the program, for profiling (e.g. \"valgrind --tool=callgrind\")")
    args = parser.parse_args()

    build = os.path.abspath(args.build_dir)
    programs = {
        "quillmore": [os.path.join(build, "quillmore-dashboard-test")],
        "baseline": [os.path.join(build, "bench", "bare-webview-window"), "--bridge", ADDRESS],
    }
    check_programs(parser, programs)
    if args.only:
        programs = {args.only: programs[args.only]}
    wrapper = args.wrapper.split()

    settings = {"settleMs": 1000, "warmup": 300, "batches": args.batches, "batch": args.batch, "bursts": args.bursts,
                "burst": BURST}
    desktop = BenchDesktop()
    site = BenchSite(desktop.certificates, settings)
    print("before: " + load_text(), file=sys.stderr)
    try:
        results = alternating_rounds(
            args.rounds, programs,
            lambda name, command: measure(name, wrapper + command, site, desktop.session, args.keep_logs),
            lambda values: "ipc_check %7.1f µs   burst of %d %7.1f ms" % (values[0] * 1000, BURST, values[1]))
    finally:
        site.close()
        desktop.close()

    print("%-10s %18s %18s" % ("", "ipc_check (µs)", "burst of %d (ms)" % BURST))
    for name in programs:
        print("%-10s %18.1f %18.1f" % (name, median(results, name, 0) * 1000, median(results, name, 1)))
    if not args.only:
        ratios = [median(results, "quillmore", i) / median(results, "baseline", i) for i in range(2)]
        print("%-10s %18.2f %18.2f   (goal: at most 1.25 each)" % ("ratio", *ratios))
    print(load_text())


if __name__ == "__main__":
    main()
