"""What the benchmarks share: the dashboard tests' isolation (tests/dashboard/isolation.py, with
namespaces of its own in which port 443 of 127.0.0.1 is free and the test CA is trusted), a
virtual display and a session bus of their own, a fresh home for every run of a program, and
rounds that run the programs in alternating order, so that both see the same machine."""

import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "dashboard"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import isolation  # noqa: E402
from certificates import TestCertificates  # noqa: E402
from desktop_session import SessionBus, VirtualDisplay, end_process_group, poll_until, private_home  # noqa: E402,F401


class BenchDesktop:
    """The isolated desktop, entered for the rest of the process: `certificates` for the local
    servers, `session` for the programs' environment. Close it after the servers."""

    def __init__(self):
        isolation.enter()
        self.certificates = TestCertificates(isolation.private_path("certificates"))
        bundle = self.certificates.bundle_with(isolation.SYSTEM_BUNDLE, isolation.private_path("trusted-bundle.crt"))
        self._display = VirtualDisplay()
        self._bus = SessionBus()
        self._trust = isolation.TrustedBundle(bundle)
        self._trust.__enter__()
        self.session = {"DISPLAY": self._display.display, "DBUS_SESSION_BUS_ADDRESS": self._bus.address,
                        "NO_AT_BRIDGE": "1"}

    def close(self):
        self._trust.__exit__(None, None, None)
        self._bus.close()
        self._display.close()


class RunFolder:
    """A fresh home and runtime folder for one run of a program, removed afterwards."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillmore-bench-", dir=isolation.private_path())

    def environment(self, session, extra=None, without=()):
        env = dict(os.environ)
        home_env = private_home(os.path.join(self.root, "home"), os.path.join(self.root, "runtime"))
        for name in ("WAYLAND_DISPLAY",) + tuple(without):
            env.pop(name, None)
        env.update(session)
        env.update(home_env)
        env.update(extra or {})
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def check_programs(parser, programs):
    """Stops with a usage error when a program has not been built."""
    for command in programs.values():
        if not os.access(command[0], os.X_OK):
            parser.error("no program at %s (build it first)" % command[0])


def alternating_rounds(rounds, programs, measure, describe):
    """Runs measure(name, command) for every program in every round, the order reversed every other
    round; prints describe(values) for each run. Answers {name: [values of each round]}."""
    results = {name: [] for name in programs}
    for round_number in range(rounds):
        order = list(programs) if round_number % 2 == 0 else list(reversed(programs))
        for name in order:
            results[name].append(measure(name, programs[name]))
            print("round %d %-9s %s" % (round_number + 1, name, describe(results[name][-1])), file=sys.stderr)
    return results


def median(results, name, index):
    return statistics.median(values[index] for values in results[name])


def load_text():
    return "load average %.2f %.2f %.2f on %d processors" % (*os.getloadavg(), os.cpu_count())
