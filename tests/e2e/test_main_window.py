#!/usr/bin/env python3
"""The real program on the real desktop: the main window, its start page, the trace file's start
record, a page command that goes through the real web view, and a second launch."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402


class MainWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bus = e2e.SessionBus()
        cls.sandbox = e2e.Sandbox(cls.bus)
        cls.trace = cls.sandbox.path("trace.jsonl")
        cls.program = cls.sandbox.start(e2e.ARGS.program, "--notify-trace=" + cls.trace)
        with e2e.showing_log_on_failure(cls.sandbox, cls.program, cls.tearDownClass):
            cls.window = e2e.wait_until(lambda: e2e.windows_of(cls.program.pid, "Quillmore"), e2e.WAIT_GUARD,
                                        "the main window")[0]
            e2e.wait_until(lambda: "page load finished: quillmore-app://localhost/index.html"
                           in cls.sandbox.log_of(cls.program), 30, "the start page to load")

    @classmethod
    def tearDownClass(cls):
        cls.sandbox.close()
        cls.bus.close()

    def test_the_main_window_opens_at_its_size_with_its_title(self):
        info = e2e.window_info(self.window)
        self.assertEqual((info["title"], info["Width"], info["Height"]), ("Quillmore", "1280", "820"))
        self.assertIn("minimum size: 1024 by 680", e2e.window_property(self.window, "WM_NORMAL_HINTS"))
        self.assertIn('"quillmore", "Quillmore"', e2e.window_property(self.window, "WM_CLASS"))

    def test_the_start_page_is_drawn(self):
        # A blank or black web view has a colour or two; the start page's text and mark many more.
        shot = self.sandbox.path("window.png")
        e2e.wait_until(lambda: e2e.distinct_colours(self.window, shot) > 20, e2e.WAIT_GUARD,
                       "the start page on screen", 0.5)

    def test_the_trace_file_starts_with_the_start_record(self):
        records = e2e.wait_until(lambda: e2e.read_trace(self.trace), e2e.WAIT_GUARD, "the trace file")
        start = records[0]
        self.assertEqual(
            {key: start[key] for key in ("src", "ev", "version", "identifier", "flavour", "pid")},
            {"src": "shell", "ev": "start", "version": "1.0.5", "identifier": "com.vantorelle.quillmore.desktop",
             "flavour": "prod", "pid": self.program.pid})
        self.assertFalse(start["appUrl"].endswith("/"))

    def test_the_start_page_reaches_the_shell_through_the_bridge(self):
        # With tracing on, the page-side trace script runs in the start page and reports the page
        # through the `trace` command: from the page, through the web-process extension, the
        # permission check for the local start page and the dispatcher, into the trace file.
        def page_record():
            return [r for r in e2e.read_trace(self.trace) if r.get("src") == "page" and r.get("ev") == "page"]
        record = e2e.wait_until(page_record, e2e.WAIT_GUARD, "the page's own trace record")[0]
        self.assertEqual(record["origin"], "quillmore-app://localhost")
        self.assertEqual(record["path"], "/index.html")

    def test_a_second_launch_hands_over_and_the_first_goes_on(self):
        second = self.sandbox.run(e2e.ARGS.program, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIsNone(self.program.poll())
        self.assertEqual(e2e.windows_of(self.program.pid, "Quillmore"), [self.window])


if __name__ == "__main__":
    e2e.main()
