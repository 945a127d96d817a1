#!/usr/bin/env python3
"""Start-up time and memory of Quillmore against a bare GTK + WebKitGTK window.

Both programs load the same page (the embedded offline start page) in a window of the same size.
For each, in alternating rounds, this measures:
  - seconds from starting the process to the first finished load of the window's page (Quillmore's
    debug log line "page load finished: ...", the baseline's own line);
  - after 5 s of idling, the resident (RSS) and proportional (PSS) memory of the process together
    with its web and network processes, from /proc/<pid>/smaps_rollup.
It prints the medians and the ratios Quillmore / baseline. The goal is a ratio of at most 1.10.

  bench/startup_memory.py [--build-dir build] [--rounds 5] [--idle 5]

Run it on a desktop session (or under xvfb-run) after scripts/build. Each run gets a fresh HOME and
XDG folders, so that both start without caches; Quillmore is started with its own runtime folder
for the single-instance guard, so that a Quillmore already running is left alone.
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

MARK = "page load finished:"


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
    rss = pss = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            continue
    return rss, pss


def environment(root):
    env = dict(os.environ)
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    wayland = env.get("WAYLAND_DISPLAY")
    if wayland and not os.path.isabs(wayland) and env.get("XDG_RUNTIME_DIR"):
        env["WAYLAND_DISPLAY"] = os.path.join(env["XDG_RUNTIME_DIR"], wayland)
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


def measure(command, idle):
    root = tempfile.mkdtemp(prefix="quillmore-bench-")
    try:
        started = time.monotonic()
        process = subprocess.Popen(command, env=environment(root), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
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
                raise RuntimeError("%s did not load its page" % command[0])
            time.sleep(0.005)
        seconds = loaded["at"] - started
        time.sleep(idle)
        rss, pss = memory_kib(descendants(process.pid))
        return seconds, rss, pss
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        except (ProcessLookupError, UnboundLocalError):
            pass
        shutil.rmtree(root, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(here, "..", "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--idle", type=float, default=5.0)
    args = parser.parse_args()

    build = os.path.abspath(args.build_dir)
    page = os.path.join(build, "generated", "offline", "index.html")
    if not os.path.exists(page):
        page = os.path.join(here, "..", "offline", "index.html")
    programs = {
        "quillmore": [os.path.join(build, "quillmore")],
        "baseline": [os.path.join(build, "bench", "bare-webview-window"), page],
    }
    results = {name: [] for name in programs}
    for round_number in range(args.rounds):
        order = list(programs) if round_number % 2 == 0 else list(reversed(programs))
        for name in order:
            results[name].append(measure(programs[name], args.idle))
            seconds, rss, pss = results[name][-1]
            print("round %d %-9s load %.3f s  RSS %7.1f MiB  PSS %7.1f MiB" % (
                round_number + 1, name, seconds, rss / 1024, pss / 1024), file=sys.stderr)

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    print("%-10s %12s %12s %12s" % ("", "load (s)", "RSS (MiB)", "PSS (MiB)"))
    for name in programs:
        print("%-10s %12.3f %12.1f %12.1f" % (name, median(name, 0), median(name, 1) / 1024, median(name, 2) / 1024))
    ratios = [median("quillmore", i) / median("baseline", i) for i in range(3)]
    print("%-10s %12.2f %12.2f %12.2f   (goal: at most 1.10)" % ("ratio", *ratios))


if __name__ == "__main__":
    main()
