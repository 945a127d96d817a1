#!/usr/bin/env python3
"""Downloads at the end of a run, end to end: a download still running when the program is asked to
end (SIGTERM, as at logout) leaves nothing in the Downloads folder, no private folder and no
partial file; and what a killed run left there is gone once the program starts again.

Run by CTest with --dashboard-program (see README.md)."""

import json
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import WAIT_GUARD, wait_until  # noqa: E402

IDENTIFIER = "com.vantorelle.quillmore.desktop"
# A later run: the close hint was shown in an earlier one, so no dialog comes in between.
HINT_SHOWN = {os.path.join(".local", "share", IDENTIFIER, "settings.json"): json.dumps({"closeHint": True})}


class DownloadRun(harness.RunTestCase):
    """A run of the page whose download the test starts and keeps open."""

    scenario = "remote"
    home_files = HINT_SHOWN

    def downloads(self):
        return os.path.join(self.shell.env["HOME"], "Downloads")

    def private_folders(self):
        """The private folders in Downloads, which the first download makes."""
        if not os.path.isdir(self.downloads()):
            return []
        return [name for name in os.listdir(self.downloads()) if name.startswith(".download-")]

    def partial_files(self):
        """The files the web view is writing, in its private folders."""
        return [os.path.join(name, inner) for name in self.private_folders()
                for inner in os.listdir(os.path.join(self.downloads(), name))]

    def start_slow_download(self):
        self.addCleanup(self.shell.site.slow_release.set)
        self.shell.site.wait_for_report("loaded")
        result = self.shell.invoke("page:download", {"href": "/slow/notes.txt", "name": "notes.txt"})
        self.assertTrue(result["ok"], result)
        self.shell.site.wait_for(lambda: self.shell.site.slow_started, WAIT_GUARD, "the download's first half")
        wait_until(self.partial_files, WAIT_GUARD, "the partial file in the private folder")


class DownloadRunningAtTheEnd(DownloadRun):
    def test_a_download_running_when_the_program_ends_in_order_leaves_nothing_in_downloads(self):
        self.start_slow_download()
        self.shell.process.send_signal(signal.SIGTERM)
        self.assertEqual(0, self.shell.process.wait(timeout=WAIT_GUARD))
        self.assertEqual([], os.listdir(self.downloads()))


class DownloadRunningWhenKilled(DownloadRun):
    def test_a_download_running_when_the_program_is_killed_is_cleared_away_at_the_next_start(self):
        self.start_slow_download()
        self.shell.close()  # killed, with its web processes
        self.assertTrue(self.private_folders())

        later = harness.ShellRun(type(self).__name__, self.scenario, later_start=True)
        self.addCleanup(later.close)
        later.site.wait_for_report("loaded")
        self.assertEqual([], os.listdir(self.downloads()))


if __name__ == "__main__":
    harness.main()
