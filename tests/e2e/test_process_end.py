#!/usr/bin/env python3
"""How the real program ends, and how a second launch does: the system's quit signals end it in
order, with its window state and settings saved and status 0; without a display it ends with
status 1 and says why; a second launch with a very large argument list is still handed over."""

import json
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402

DATA_FOLDER = os.path.join(".local", "share", "com.vantorelle.quillmore.desktop")


class ProcessEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bus = e2e.SessionBus()

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()

    def setUp(self):
        self.sandbox = e2e.Sandbox(self.bus)
        self.addCleanup(self.sandbox.close)

    def start_with_window(self, *args):
        program = self.sandbox.start(e2e.ARGS.program, *args)
        try:
            window = e2e.wait_until(lambda: e2e.windows_of(program.pid, "Quillmore"), e2e.WAIT_GUARD,
                                    "the main window")[0]
        except AssertionError:
            print(self.sandbox.log_of(program), file=sys.stderr)
            raise
        return program, window

    def test_quit_signals_end_the_program_in_order_with_its_state_saved(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                sandbox = e2e.Sandbox(self.bus)
                self.addCleanup(sandbox.close)
                self.sandbox = sandbox
                trace = sandbox.path("trace.jsonl")
                program, window = self.start_with_window("--notify-trace=" + trace)
                # A size of its own, which only the exit work can have written to the state file.
                subprocess.run(["xdotool", "windowsize", str(window), "1100", "760"], check=True)
                e2e.wait_until(lambda: (e2e.window_info(window)["Width"], e2e.window_info(window)["Height"])
                               == ("1100", "760"), 15, "the new window size")
                # The program has taken in the new size once a later launch's switch went through
                # its loop after it.
                self.assertEqual(sandbox.run(e2e.ARGS.program, "--test-window=front").returncode, 0)
                e2e.wait_until(lambda: [r for r in e2e.read_trace(trace) if r.get("ev") == "window.test"],
                               e2e.WAIT_GUARD,
                               "the later launch's switch")

                os.kill(program.pid, number)
                try:
                    status = program.wait(timeout=e2e.WAIT_GUARD)
                except subprocess.TimeoutExpired:
                    self.fail("the program did not end after %s" % number.name)
                self.assertEqual(status, 0, sandbox.log_of(program))

                data = os.path.join(sandbox.home, DATA_FOLDER)
                with open(os.path.join(data, ".window-state.json")) as f:
                    main = json.load(f)["main"]
                self.assertEqual((main["width"], main["height"]), (1100, 760))
                with open(os.path.join(data, "settings.json")) as f:
                    self.assertIsInstance(json.load(f), dict)

    def test_without_a_display_the_program_says_so_and_ends_with_one(self):
        env = {key: value for key, value in self.sandbox.env.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        ended = subprocess.run([e2e.ARGS.program], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(ended.returncode, 1, ended.stderr)
        self.assertIn("cannot open the display", ended.stderr)

    def test_a_second_launch_with_a_very_large_argument_list_is_handed_over(self):
        program, window = self.start_with_window()
        # About 1.2 MB, each argument below the system's limit for one.
        large = ["--%d-%s" % (i, "x" * 100_000) for i in range(12)]
        second = subprocess.run([e2e.ARGS.program, *large], env=self.sandbox.env, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr[-2000:])
        self.assertNotIn("too large", second.stderr)
        self.assertIsNone(program.poll())
        self.assertEqual(e2e.windows_of(program.pid, "Quillmore"), [window])


if __name__ == "__main__":
    e2e.main()
