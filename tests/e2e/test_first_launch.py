#!/usr/bin/env python3
"""The test switches of the first launch, which setup hands to the same reader as a later launch's:
the counts reach the status item, the main window asks the desktop to minimize it, and the
push-state file holds the state from before push registration, while a later launch's file holds
the state after it."""

import json
import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402
from status_notifier_watcher import StatusNotifierWatcher  # noqa: E402

SENTENCE = "3 conversations waiting for you"


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class RootWatch:
    """What a window manager is asked over the root window. The virtual display has no window
    manager, so a minimize stays a request: a WM_CHANGE_STATE message (ICCCM's iconify request)
    from the window, which xev reports without its data."""

    def __init__(self, sandbox):
        self.path = sandbox.path("root-events.txt")
        self.out = open(self.path, "w")
        self.process = subprocess.Popen(["xev", "-root", "-event", "substructure", "-event", "property"],
                                        stdout=self.out, stderr=subprocess.STDOUT)
        # Listening once it reports a property the test sets on the root window, again and again
        # until it does.
        def mark():
            subprocess.run(["xprop", "-root", "-f", "_QUILLMORE_TEST_MARK", "8s", "-set", "_QUILLMORE_TEST_MARK", "1"],
                           check=True)
        e2e.wait_until(lambda: "_QUILLMORE_TEST_MARK" in self.text(), e2e.WAIT_GUARD,
                       "xev to listen on the root window", interval=0.1, step=mark)

    def text(self):
        with open(self.path) as f:
            return f.read()

    def change_state_requests(self):
        """The windows that asked to change their state, by id, in order."""
        windows = []
        for block in self.text().split("\n\n"):
            if block.strip().startswith("ClientMessage event") and "(WM_CHANGE_STATE)" in block:
                windows.append(int(block.split("window ", 1)[1].split(",", 1)[0], 16))
        return windows

    def close(self):
        self.process.kill()
        self.process.wait()
        self.out.close()


class FirstLaunchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bus = e2e.SessionBus()
        cls.watcher = StatusNotifierWatcher(cls.bus.address)
        cls.sandbox = e2e.Sandbox(cls.bus)
        cls.root = RootWatch(cls.sandbox)
        cls.trace = cls.sandbox.path("trace.jsonl")
        cls.push_file = cls.sandbox.path("push-first.json")
        # --test-push-register makes push available here, so that registration changes the state
        # after the launch's own arguments have been read.
        cls.program = cls.sandbox.start(e2e.ARGS.program, "--notify-trace=" + cls.trace, "--test-push-register",
                                        "--test-badge=3", "--test-window=minimized",
                                        "--test-push-token=" + cls.push_file)
        with e2e.showing_log_on_failure(cls.sandbox, cls.program, cls.tearDownClass):
            cls.item = cls.watcher.wait_for_item_with_menu()

    @classmethod
    def tearDownClass(cls):
        cls.sandbox.close()
        cls.root.close()
        cls.watcher.close()
        cls.bus.close()

    def records(self, event):
        return [r for r in e2e.read_trace(self.trace) if r.get("src") == "shell" and r.get("ev") == event]

    def test_the_counts_reach_the_status_item_and_the_launcher_badge(self):
        e2e.wait_until(lambda: self.item.title() == "Quillmore · " + SENTENCE, e2e.WAIT_GUARD,
                       "the tooltip with the count")
        entry = e2e.wait_until(lambda: [e for e in self.item.menu() if e.label == SENTENCE], e2e.WAIT_GUARD,
                               "the count entry")[0]
        self.assertTrue(entry.enabled)
        badge = self.watcher.wait_for_badge(lambda b: b.get("count") == 3)
        self.assertIs(badge["count-visible"], True)

    def test_the_main_window_asks_to_be_minimized(self):
        record = e2e.wait_until(lambda: self.records("window.test"), e2e.WAIT_GUARD, "the switch's trace record")
        self.assertEqual([r["state"] for r in record], ["minimized"])
        window = e2e.wait_until(lambda: e2e.windows_of(self.program.pid, "Quillmore"), e2e.WAIT_GUARD,
                                "the main window")[0]
        self.assertEqual(e2e.wait_until(self.root.change_state_requests, e2e.WAIT_GUARD,
                                        "the minimize request"), [window])

    def test_the_push_state_file_holds_the_state_before_registration(self):
        e2e.wait_until(lambda: os.path.exists(self.push_file) and os.path.getsize(self.push_file) > 0, e2e.WAIT_GUARD,
                       "the push-state file")
        self.assertEqual(read_text(self.push_file), '{\n  "state": "unavailable"\n}')
        self.assertEqual(stat.S_IMODE(os.stat(self.push_file).st_mode), 0o600)
        # Registration has begun since: a later launch's file shows what it made of the state.
        later = self.sandbox.path("push-later.json")
        second = self.sandbox.run(e2e.ARGS.program, "--test-push-token=" + later, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        e2e.wait_until(lambda: os.path.exists(later) and os.path.getsize(later) > 0, e2e.WAIT_GUARD,
                       "the later push-state file")
        self.assertNotEqual(json.loads(read_text(later))["state"], "unavailable")
        self.assertIsNone(self.program.poll())


if __name__ == "__main__":
    e2e.main()
