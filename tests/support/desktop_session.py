"""What the tests that run real programs share: waiting for a condition, a private home, the end
of a program with everything it started, and a display and a session bus of a test's own.

The bus activates no services (tests/session-bus.conf): a test that needs one plays it itself,
and nothing is started behind its back that could outlive it."""

import os
import re
import signal
import subprocess
import tempfile
import time

SESSION_BUS_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session-bus.conf")


def _wait_guard():
    """The C++ tests' one bound on a wait (base::kWaitGuard), in seconds: one value for both."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "base", "wait_guard.h")
    with open(header, encoding="utf-8") as text:
        found = re.search(r"kWaitGuard\{(\d+)\}", text.read())
    if not found:
        raise RuntimeError("no kWaitGuard in " + header)
    return int(found.group(1)) / 1000


# The bound on a wait for what a program, a bus or a main loop brings about: it only keeps a broken
# test from hanging, since a wait ends as soon as its condition holds.
WAIT_GUARD = _wait_guard()


def private_home(home, runtime, reuse=False):
    """Makes a home folder (with `reuse`, an earlier run's home is kept as it is) and a runtime
    folder only the user may enter; answers HOME, the XDG folders inside it and the runtime
    folder, the environment of a program run in that home."""
    os.makedirs(home, exist_ok=reuse)
    os.makedirs(runtime)
    # makedirs' mode passes through the umask; the runtime folder must be the user's alone.
    os.chmod(runtime, 0o700)
    return {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_RUNTIME_DIR": runtime,
    }


def wait_until(condition, timeout, what, interval=0.05, step=None, changed=None):
    """The first true value of `condition()`; fails the test after `timeout` seconds, saying that it
    waited for `what` (a text, or a function that gives one, called then to show the state at that
    moment). Between two checks see poll_until."""
    value = poll_until(condition, timeout, interval, step, changed)
    if not value:
        raise AssertionError("timed out after %gs waiting for %s" % (timeout, what() if callable(what) else what))
    return value


def poll_until(condition, timeout, interval=0.05, step=None, changed=None):
    """The first true value of `condition()`, or its last false one after `timeout` seconds. Between
    two checks it runs `step()` (a main loop's iteration, say) and sleeps `interval` only when that
    did nothing. With `changed`, the threading.Condition that guards what `condition` reads (the
    caller holds its lock), it waits to be notified instead, `interval` at the most."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        left = deadline - time.monotonic()
        if left < 0:
            return value
        if changed is not None:
            changed.wait(min(interval, left))
        elif step is None or not step():
            time.sleep(interval)


def end_process_group(process, quit_first=False):
    """Ends a program started in a session of its own (start_new_session=True) with everything it
    started, its web processes among them. With quit_first, the quit request (SIGTERM) comes first,
    so that a profiler around it writes its data."""
    if process is None:
        return
    if quit_first and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(60)
        except subprocess.TimeoutExpired:  # still running: killed below
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


class VirtualDisplay:
    """An Xvfb of the test's own; it takes the first free display number. Xvfbs that start side by
    side can reach for the same number, and the one that loses ends at once: it is started again,
    a few times, before the test gives up with what the last one said."""

    ATTEMPTS = 3

    def __init__(self):
        for _ in range(self.ATTEMPTS):
            read_end, write_end = os.pipe()
            with tempfile.TemporaryFile(mode="w+") as said_file:
                self.process = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                    pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=said_file)
                os.close(write_end)
                with os.fdopen(read_end) as f:
                    number = f.readline().strip()
                if number:
                    self.display = ":" + number
                    return
                self.process.wait()
                said_file.seek(0)
                said = said_file.read().strip()
        raise RuntimeError("Xvfb did not start: " + said[-2000:])

    def close(self):
        self.process.kill()
        self.process.wait()


class SessionBus:
    """A dbus-daemon of the test's own, so that tests running side by side never share a bus."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + SESSION_BUS_CONFIG, "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
