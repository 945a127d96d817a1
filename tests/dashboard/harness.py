"""What every dashboard test needs: the isolated run (see isolation.py), the test certificates and
the trusted bundle, the program started against the test dashboard with a private home and
always killed, and readers for what it leaves behind (log, trace file, windows).

A test program calls main(); test classes start one ShellRun each and read from it."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import isolation  # noqa: E402
from desktop_session import (WAIT_GUARD, SessionBus, VirtualDisplay, end_process_group, private_home,  # noqa: E402,F401
                             wait_until)
from certificates import TestCertificates
from dashboard_server import DashboardSite
from opener import StandInOpener

ARGS = None
_CERTIFICATES = None
_TRUSTED_BUNDLE = None
_DISPLAY = None
_BUS = None
_LOG_RECORD = re.compile(r"^\S+ ([A-Z]+) +(\S+?): (.*)$")


SKIPPED = 77  # CTest's skip status for these tests (tests/CMakeLists.txt)


def main():
    global ARGS, _CERTIFICATES, _TRUSTED_BUNDLE, _DISPLAY, _BUS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dashboard-program",
                        help="the program with the local test dashboard's settings (quillmore-dashboard-test)")
    parser.add_argument("--program")
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir")
    ARGS, rest = parser.parse_known_args()
    if not ARGS.dashboard_program:
        print("skipped: no --dashboard-program (tests/CMakeLists.txt passes the build's quillmore-dashboard-test)")
        sys.exit(SKIPPED)
    ARGS.dashboard_program = os.path.abspath(ARGS.dashboard_program)
    if not os.access(ARGS.dashboard_program, os.X_OK):
        parser.error("no program at %s" % ARGS.dashboard_program)
    isolation.enter()
    _CERTIFICATES = TestCertificates(isolation.private_path("certificates"))
    _TRUSTED_BUNDLE = _CERTIFICATES.bundle_with(isolation.SYSTEM_BUNDLE, isolation.private_path("trusted-bundle.crt"))
    _DISPLAY = VirtualDisplay()
    _BUS = SessionBus()
    os.environ["DISPLAY"] = _DISPLAY.display
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    finally:
        _BUS.close()
        _DISPLAY.close()
    sys.exit(0 if program.result.wasSuccessful() else 1)


def session_bus_address():
    """The address of the session bus that every run of this test program uses."""
    return _BUS.address


def certificates():
    """The run's test certificates (TestCertificates): one server certificate for every test
    address, trusted by the program while a trusted run lasts."""
    return _CERTIFICATES


def window_title(window):
    return subprocess.run(["xdotool", "getwindowname", str(window)], capture_output=True, text=True,
                          check=True).stdout.rstrip("\n")


def install_application(prefix, env):
    """Installs the program under test as the application (packaging/install) into prefix, with
    the given environment's home; the installed program."""
    source = ARGS.source_dir or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    script = os.path.join(source, "packaging", "install")
    done = subprocess.run([script, "--prefix", prefix, "--program", ARGS.dashboard_program], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("packaging/install failed:\n" + done.stdout + done.stderr)
    return os.path.join(prefix, "lib", "quillmore", "quillmore")


class ShellRun:
    """The program on the test dashboard, in a fresh home under <build-dir>/dashboard-e2e/<name>
    (kept after the run for a look at the log, the trace and the opener's record).

    trusted: whether the test CA is in the system trust while the program runs.
    installed: whether to run a copy installed as the application by packaging/install (into
    <folder>/prefix, with the run's own home) rather than the built program itself.
    home_files: files to place in the fresh home before the start, {path below home: text}.
    accessible: whether the program's windows are seen on the accessibility bus (which the test
    then provides: tests/support/accessibility.py).
    later_start: a start after an earlier run of the same name, with what that run left in its
    home (and its installed copy) rather than a fresh one.
    dashboard_up: whether the dashboard's servers answer from the start; without them nothing
    listens on port 443 (the dashboard cannot be reached) until bring_dashboard_up()."""

    def __init__(self, name, scenario, trusted=True, installed=False, home_files=None, accessible=False,
                 later_start=False, dashboard_up=True):
        self.folder = os.path.join(ARGS.build_dir, "dashboard-e2e", name)
        if not later_start:
            shutil.rmtree(self.folder, ignore_errors=True)
        home = os.path.join(self.folder, "home")
        runtime = isolation.private_path("runtime-" + name)
        shutil.rmtree(runtime, ignore_errors=True)
        home_env = private_home(home, runtime, reuse=later_start)
        self.trace_path = os.path.join(self.folder, "trace.jsonl")
        self.log_path = os.path.join(self.folder, "program.log")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "DISPLAY": _DISPLAY.display,
            "DBUS_SESSION_BUS_ADDRESS": _BUS.address,
            **home_env,
            "TMPDIR": isolation.private_path(),
            "NO_AT_BRIDGE": "1",
            "QUILLMORE_LOG": "debug",
            "QUILLMORE_LOG_STYLE": "never",
        }
        if accessible:
            del env["NO_AT_BRIDGE"]
        self.opener = StandInOpener(env["XDG_DATA_HOME"], env["XDG_CONFIG_HOME"],
                                    os.path.join(self.folder, "opened.txt"))
        self.env = env
        for path, text in (home_files or {}).items():
            os.makedirs(os.path.dirname(os.path.join(home, path)), exist_ok=True)
            with open(os.path.join(home, path), "w", encoding="utf-8") as f:
                f.write(text)
        self.program = ARGS.dashboard_program
        if installed:
            prefix = os.path.join(self.folder, "prefix")
            self.program = os.path.join(prefix, "lib", "quillmore", "quillmore")
            if not later_start:
                install_application(prefix, env)
        self._commands_sent = 0
        self._scenario = scenario
        self.site = None
        if dashboard_up:
            self.bring_dashboard_up()
        self._trust = isolation.TrustedBundle(_TRUSTED_BUNDLE) if trusted else None
        self._log = open(self.log_path, "w")
        self.process = None
        try:
            if self._trust:
                self._trust.__enter__()
            self.process = subprocess.Popen(
                [self.program, "--notify-trace=" + self.trace_path], env=env,
                stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT, start_new_session=True)
        except BaseException:
            self.close()
            raise

    def close(self):
        """Kills the program with everything it started (its web processes share its session)."""
        end_process_group(self.process)
        if self.site is not None:
            self.site.close()
        if self._trust:
            self._trust.__exit__(None, None, None)
            self._trust = None
        self._log.close()

    def bring_dashboard_up(self):
        """Starts the dashboard's servers (of a run that began without them); the site."""
        self.site = DashboardSite(_CERTIFICATES)
        self.site.scenario = self._scenario
        return self.site

    def launch_again(self, *args, timeout=WAIT_GUARD):
        """A second launch of the program with these arguments: it hands them to the running one
        and ends."""
        launch = subprocess.run([self.program, *args], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=timeout)
        if launch.returncode != 0:
            raise AssertionError("the second launch %r ended with status %d:\n%s"
                                 % (args, launch.returncode, launch.stdout + launch.stderr))
        return launch

    def invoke(self, command, args=None, timeout=WAIT_GUARD):
        """Has the page of the "remote" scenario invoke a command now; its outcome as the page saw
        it ({"ok": True, "answer": …} or {"ok": False, "error": …})."""
        self._commands_sent += 1
        number = self._commands_sent
        self.site.send_command({"id": number, "command": command, "args": args or {}})
        return self.site.wait_for_report("command", timeout=timeout, matching=lambda value: value.get("id") == number)

    # --- what the program left behind ------------------------------------------------------------

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_records(self, target, message_pattern, level=None):
        """The log records of target whose message matches the regular expression, as
        (level, message). A record reads "<time> <LEVEL> <target>: <message>"."""
        found = []
        for line in self.log().splitlines():
            record = _LOG_RECORD.match(line)
            if not record or record.group(2) != target:
                continue
            if re.fullmatch(message_pattern, record.group(3)) and (level is None or record.group(1) == level):
                found.append((record.group(1), record.group(3)))
        return found

    def wait_for_log(self, target, message_pattern, timeout=WAIT_GUARD):
        return wait_until(lambda: self.log_records(target, message_pattern), timeout,
                          "a log record of %s matching %r" % (target, message_pattern))

    def trace_records(self, src=None, ev=None):
        try:
            with open(self.trace_path, encoding="utf-8") as f:
                records = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return [r for r in records if (src is None or r.get("src") == src) and (ev is None or r.get("ev") == ev)]

    def wait_for_trace(self, src, ev, timeout=WAIT_GUARD):
        return wait_until(lambda: self.trace_records(src, ev), timeout, "a trace record %s/%s" % (src, ev))

    def assert_running(self):
        if self.process.poll() is not None:
            raise AssertionError("the program ended with status %s; its log:\n%s"
                                 % (self.process.returncode, self.log()[-4000:]))

    # --- its windows -----------------------------------------------------------------------------

    def windows(self, title):
        """The program's visible top-level windows with exactly this title."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                                "--name", "^%s$" % re.escape(title)], capture_output=True, text=True)
        return [int(line) for line in found.stdout.split()]

    def window_titles(self):
        """The titles of the program's visible top-level windows (GDK's untitled helper windows
        left out)."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name", "."],
                               capture_output=True, text=True)
        return sorted(title for title in (window_title(int(w)) for w in found.stdout.split()) if title)

    def wait_for_window(self, title, timeout=WAIT_GUARD):
        return wait_until(lambda: self.windows(title), timeout, "a window titled %r" % title)[0]

    def click(self, window, x, y):
        """A real pointer click at (x, y) inside the window, through the X server."""
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"], check=True)


class RunTestCase(unittest.TestCase):
    """A test class that shares one run of the program between its tests; the subclass names the
    scenario (and whether the test CA is trusted, and whether the installed copy runs)."""

    scenario = None
    trusted = True
    installed = False
    home_files = None
    accessible = False
    dashboard_up = True
    shell = None

    @classmethod
    def setUpClass(cls):
        cls.shell = ShellRun(cls.__name__, cls.scenario, trusted=cls.trusted, installed=cls.installed,
                             home_files=cls.home_files, accessible=cls.accessible, dashboard_up=cls.dashboard_up)
        # A class cleanup runs even when the rest of a subclass's setUpClass fails, so the next
        # class finds port 443 free again.
        cls.addClassCleanup(cls.shell.close)

    @property
    def site(self):
        return self.shell.site


class StatusItemTestCase(RunTestCase):
    """A run whose status item a watcher of the test's own sees: cls.watcher, and cls.item once
    the dashboard has loaded. Needs the system's Python, /usr/bin/python3."""

    @classmethod
    def setUpClass(cls):
        from status_notifier_watcher import StatusNotifierWatcher
        # The watcher first, so that the item exports itself as soon as it exists.
        cls.watcher = StatusNotifierWatcher(session_bus_address())
        cls.addClassCleanup(cls.watcher.close)
        super().setUpClass()
        cls.shell.site.wait_for_report("loaded")
        cls.item = cls.watcher.wait_for_item()
