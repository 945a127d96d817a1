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
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DASHBOARD_TESTS = os.path.join(HERE, "..", "tests", "dashboard")
sys.path.insert(0, DASHBOARD_TESTS)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import isolation  # noqa: E402
from certificates import TestCertificates  # noqa: E402
from dashboard_server import DASHBOARD, DashboardSite  # noqa: E402
from desktop_session import SessionBus, VirtualDisplay  # noqa: E402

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


def environment(root, session):
    env = dict(os.environ)
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(session)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "QUILLMORE_LOG": "info,quillmore=debug,desktop_framework=debug",
        "QUILLMORE_LOG_STYLE": "never",
    })
    return env


def measure(command, idle, session):
    root = tempfile.mkdtemp(prefix="quillmore-bench-", dir=isolation.private_path())
    try:
        started = time.monotonic()
        process = subprocess.Popen(command, env=environment(root, session), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True, start_new_session=True)
        loaded = {}

        def read():
            for line in process.stdout:
                if MARK in line and "at" not in loaded:
                    loaded["at"] = time.monotonic()
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        deadline = started + 60
        while "at" not in loaded:
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("%s did not load the dashboard" % command[0])
            time.sleep(0.005)
        seconds = loaded["at"] - started
        time.sleep(idle)
        return (seconds, *memory_kib(descendants(process.pid)))
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        except (ProcessLookupError, UnboundLocalError):
            pass
        shutil.rmtree(root, ignore_errors=True)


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
    for command in programs.values():
        if not os.access(command[0], os.X_OK):
            parser.error("no program at %s (build it first)" % command[0])

    isolation.enter()
    certificates = TestCertificates(isolation.private_path("certificates"))
    bundle = certificates.bundle_with(isolation.SYSTEM_BUNDLE, isolation.private_path("trusted-bundle.crt"))
    display = VirtualDisplay()
    bus = SessionBus()
    site = DashboardSite(certificates, addresses=(DASHBOARD,))
    session = {"DISPLAY": display.display, "DBUS_SESSION_BUS_ADDRESS": bus.address, "NO_AT_BRIDGE": "1"}
    results = {name: [] for name in programs}
    try:
        with isolation.TrustedBundle(bundle):
            for round_number in range(args.rounds):
                order = list(programs) if round_number % 2 == 0 else list(reversed(programs))
                for name in order:
                    results[name].append(measure(programs[name], args.idle, session))
                    seconds, rss, pss, private = results[name][-1]
                    print("round %d %-9s load %.3f s  RSS %7.1f MiB  PSS %7.1f MiB  private %7.1f MiB" % (
                        round_number + 1, name, seconds, rss / 1024, pss / 1024, private / 1024), file=sys.stderr)
    finally:
        site.close()
        bus.close()
        display.close()

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    print("%-10s %12s %12s %12s %12s" % ("", "load (s)", "RSS (MiB)", "PSS (MiB)", "private (MiB)"))
    for name in programs:
        print("%-10s %12.3f %12.1f %12.1f %12.1f" % (
            name, median(name, 0), median(name, 1) / 1024, median(name, 2) / 1024, median(name, 3) / 1024))
    ratios = [median("quillmore", i) / median("baseline", i) for i in range(4)]
    print("%-10s %12.2f %12.2f %12.2f %12.2f   (goals: load at most 1.10, memory at most 1.05)" % ("ratio", *ratios))


if __name__ == "__main__":
    main()
