"""What every end-to-end test of the real program needs: a private home with XDG folders, a
private session bus, the program started and always killed, and the X tools that read its
windows.

The tests run under a virtual display (scripts/test provides one). Every address outside the
machine goes to a closed port on 127.0.0.1 through the proxy variables, so that the start page's
probe of the dashboard fails at once and nothing leaves the machine.
"""

import argparse
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import WAIT_GUARD, SessionBus, end_process_group, private_home, wait_until  # noqa: E402,F401

ARGS = None


def parse_args():
    """Reads --program, --build-dir and --source-dir and leaves the rest to unittest."""
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    sys.argv = [sys.argv[0]] + rest
    return ARGS


@contextlib.contextmanager
def showing_log_on_failure(sandbox, program, tear_down=None):
    """For a test's set-up: when it fails, the program's log goes to standard error, and
    `tear_down` (a class's tearDownClass, which unittest does not call after a failed
    setUpClass) runs before the failure goes on."""
    try:
        yield
    except Exception:
        print(sandbox.log_of(program), file=sys.stderr)
        if tear_down:
            tear_down()
        raise


class Sandbox:
    """A temporary HOME with its XDG folders and a private 0700 runtime folder."""

    def __init__(self, bus=None):
        self.root = tempfile.mkdtemp(prefix="quillmore-e2e-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.env = {
            key: value for key, value in os.environ.items()
            if key in ("PATH", "DISPLAY", "XAUTHORITY", "LANG", "LC_ALL", "TZ")
        }
        self.env.update(private_home(self.home, self.runtime))
        self.env.update({
            "TMPDIR": self.root,
            "NO_AT_BRIDGE": "1",
            "http_proxy": "http://127.0.0.1:9",
            "https_proxy": "http://127.0.0.1:9",
            "no_proxy": "127.0.0.1,localhost",
            # The tests read the framework's page-load records, which the default filter leaves out.
            "QUILLMORE_LOG": "info,quillmore=debug,desktop_framework=debug",
            "QUILLMORE_LOG_STYLE": "never",
        })
        if bus is not None:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        self.processes = []

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def start(self, program, *args, env=None, cwd=None):
        log = open(self.path("program-%d.log" % len(self.processes)), "w+")
        process = subprocess.Popen([program, *args], env=env or self.env, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True, cwd=cwd)
        process.log = log
        self.processes.append(process)
        return process

    def run(self, program, *args, timeout=60):
        return subprocess.run([program, *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def log_of(self, process):
        process.log.flush()
        with open(process.log.name) as f:
            return f.read()

    def close(self):
        for process in self.processes:
            end_process_group(process)
            process.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


def windows_of(pid, name=None):
    """The visible top-level windows of a process, optionally with an exact title."""
    command = ["xdotool", "search", "--onlyvisible", "--pid", str(pid)]
    if name is not None:
        command += ["--name", "^%s$" % name]
    else:
        command += ["--name", ""]
    found = subprocess.run(command, capture_output=True, text=True)
    return [int(line) for line in found.stdout.split()]


def window_info(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True, check=True).stdout
    info = {}
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("xwininfo: Window id:"):
            info["title"] = line.split('"', 1)[1].rsplit('"', 1)[0] if '"' in line else ""
        elif ":" in line:
            key, value = line.split(":", 1)
            info[key.strip()] = value.strip()
    return info


def window_property(window, name):
    return subprocess.run(["xprop", "-id", str(window), name], capture_output=True, text=True).stdout


def distinct_colours(window, path):
    """Takes a screenshot of the window and answers how many colours it holds."""
    subprocess.run(["import", "-window", str(window), path], check=True, capture_output=True)
    out = subprocess.run(["convert", path, "-format", "%k", "info:"], check=True, capture_output=True, text=True)
    return int(out.stdout.strip())


def read_trace(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def main():
    parse_args()
    unittest.main(verbosity=2)
