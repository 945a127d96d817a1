#!/usr/bin/env python3
"""Printing from the dashboard in the real program: `print_html` answers null and opens the print
window (a second top-level window with the page's title beside the main window), which then
starts printing: the system's print dialog appears. The printed page itself may invoke no
command. Nothing waits for a printer; the program is killed at the end.

Run by CTest with --dashboard-program (see README.md)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class PrintFromTheDashboard(harness.RunTestCase):
    scenario = "print"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.answer = cls.shell.site.wait_for_report("print")

    def test_print_html_answers_null_and_opens_the_print_window(self):
        self.assertEqual({"command": "print_html", "ok": True, "answer": None},
                         {k: v for k, v in self.answer.items() if k != "args"})
        self.shell.wait_for_window("Quillmore receipt")
        self.assertIn("Quillmore", self.shell.window_titles())

    def test_the_print_window_starts_printing_once_its_page_has_loaded(self):
        # GTK's print dialog; printing goes no further without a person to answer it.
        self.shell.wait_for_window("Print")
        self.shell.assert_running()

    def test_the_printed_page_may_invoke_no_command(self):
        printed = self.site.wait_for_report("print-window")
        self.assertEqual({"origin": "null", "result": {"ok": False, "error": "Command app_info not allowed by ACL"}},
                         printed)


if __name__ == "__main__":
    harness.main()
