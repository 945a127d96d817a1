#!/usr/bin/env python3
"""Start-up time and memory of Quillmore against a bare GTK + WebKitGTK window, both showing the
dashboard.

Quillmore is the test build with the local dashboard (quillmore-dashboard-test: appUrl
"https://127.0.0.1"), which starts on its offline start page and hands over to the dashboard; the
baseline (bench/bare-webview-window) loads the dashboard's address directly. Both reach the same
local HTTPS dashboard (tests/dashboard/dashboard_server.py) under the same trust: the run takes the
dashboard tests' isolation (tests/dashboard/isolation.py), namespaces of its own in which port 443
of 127.0.0.1 is free and the test CA is bind-mounted into the system's trust bundle, with a virtual
display and a session bus of its own. For each program, in alternating rounds, this measures:
  - seconds from starting the process to the dashboard's load event (Quillmore's debug log line
    "page load finished: https://127.0.0.1/", the baseline's own line);
  - after some idle seconds, the resident (RSS), proportional (PSS) and private memory of the
    process together with its web and network processes, from /proc/<pid>/smaps_rollup.
It prints the medians and the ratios Quillmore / baseline (goals: load at most 1.10, memory at most
1.05).

  bench/startup_memory.py [--build-dir build] [--rounds 7] [--idle 5]

Build the programs first (cmake --build build --target quillmore-dashboard-test
bare-webview-window). Each run gets a fresh HOME and XDG folders, so that both start without
caches, and Quillmore its own runtime folder for the single-instance guard.
"""

import argparse
import os
import subprocess
import threading
import time

from bench_session import (HERE, BenchDesktop, RunFolder, alternating_rounds, check_programs, end_process_group,
                           load_text, median, poll_until)
from dashboard_server import DASHBOARD, DashboardSite

DASHBOARD_URL = "https://%s/" % DASHBOARD
MARK = "page load finished: " + DASHBOARD_URL


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            continue
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def memory_kib(pids):
    rss = pss = private = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                        private += int(line.split()[1])
        except OSError:
            continue
    return rss, pss, private


def measure(command, idle, session):
    folder = RunFolder()
    process = None
    try:
        env = folder.environment(session, {"QUILLMORE_LOG": "info,quillmore=debug,desktop_framework=debug",
                                           "QUILLMORE_LOG_STYLE": "never"})
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   start_new_session=True)
        loaded = {}

        def read():
            for line in process.stdout:
                if MARK in line and "at" not in loaded:
                    loaded["at"] = time.monotonic()
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        poll_until(lambda: "at" in loaded or process.poll() is not None, started + 60 - time.monotonic(),
                   interval=0.005)
        if "at" not in loaded:
            raise RuntimeError("%s did not load the dashboard" % command[0])
        seconds = loaded["at"] - started
        time.sleep(idle)
        return (seconds, *memory_kib(descendants(process.pid)))
    finally:
        end_process_group(process)
        folder.remove()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--idle", type=float, default=5.0)
    args = parser.parse_args()

    build = os.path.abspath(args.build_dir)
    programs = {
        "quillmore": [os.path.join(build, "quillmore-dashboard-test")],
        "baseline": [os.path.join(build, "bench", "bare-webview-window"), DASHBOARD_URL],
    }
    check_programs(parser, programs)

    desktop = BenchDesktop()
    site = DashboardSite(desktop.certificates, addresses=(DASHBOARD,))
    try:
        results = alternating_rounds(
            args.rounds, programs, lambda name, command: measure(command, args.idle, desktop.session),
            lambda values: "load %.3f s  RSS %7.1f MiB  PSS %7.1f MiB  private %7.1f MiB" % (
                values[0], values[1] / 1024, values[2] / 1024, values[3] / 1024))
    finally:
        site.close()
        desktop.close()

    print("%-10s %12s %12s %12s %12s" % ("", "load (s)", "RSS (MiB)", "PSS (MiB)", "private (MiB)"))
    for name in programs:
        print("%-10s %12.3f %12.1f %12.1f %12.1f" % (
            name, median(results, name, 0), median(results, name, 1) / 1024, median(results, name, 2) / 1024,
            median(results, name, 3) / 1024))
    ratios = [median(results, "quillmore", i) / median(results, "baseline", i) for i in range(4)]
    print("%-10s %12.2f %12.2f %12.2f %12.2f   (goals: load at most 1.10, memory at most 1.05)" % ("ratio", *ratios))
    print(load_text())


if __name__ == "__main__":
    main()
