#!/usr/bin/env python3
"""The install report end to end: the test build (flavour "prod", accounts host 127.0.0.6) posts
its report once, 8 s after the start, to an accounts service of the test's own behind the test
certificate; the answer 204 leaves the flag file in the data folder, and the next start from the
same home reports nothing.

Run by CTest with --dashboard-program (see README.md)."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from accounts_server import AccountsService  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

ACCOUNTS_HOST = "127.0.0.6"  # the test build's accounts host (tests/CMakeLists.txt)
INSTALL = "quillmore_desktop_lib::install"
UPDATER = "quillmore_desktop_lib::updater"
FLAG = os.path.join("com.vantorelle.quillmore.desktop", "install_ping_sent")  # below the data folder
KEYS = ["platform", "version", "build", "channel", "reinstall", "device", "os", "locale"]


class InstallReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        certificates = harness.certificates()
        cls.accounts = AccountsService(certificates.cert, certificates.key, address=ACCOUNTS_HOST, port=443,
                                       status=204)
        cls.addClassCleanup(cls.accounts.close)

    def start(self, later=False):
        shell = harness.ShellRun(type(self).__name__, "handover", later_start=later)
        self.addCleanup(shell.close)
        return shell

    def test_a_prod_build_reports_once_and_the_flag_stops_the_next_start_from_reporting(self):
        first = self.start()
        report = wait_until(self.accounts.received, 40, "the install report")[0]
        self.assertEqual("/v1/quillmore/installs", report["path"])
        self.assertEqual("Quillmore-Desktop/1.0.5 (linux)", report["headers"]["user-agent"])
        self.assertEqual("application/json", report["headers"]["content-type"])
        body = json.loads(report["body"])
        # Compact, the keys in their order with the unknown ones left out, never null.
        self.assertEqual(json.dumps(body, separators=(",", ":"), ensure_ascii=False), report["body"])
        self.assertEqual([key for key in KEYS if key in body], list(body))
        self.assertEqual({"platform": "linux", "version": "1.0.5", "build": "local", "channel": "download",
                          "reinstall": False}, {key: body[key] for key in KEYS[:5]})
        self.assertNotIn(None, body.values())

        first.wait_for_log(INSTALL, r"install announced")
        flag = os.path.join(first.env["XDG_DATA_HOME"], FLAG)
        with open(flag, "rb") as f:
            self.assertEqual(b"1", f.read())
        first.close()

        second = self.start(later=True)
        # The update check, 15 s after the start, comes well after the report would have gone.
        second.wait_for_log(UPDATER, r"updater unavailable: .*", timeout=40)
        self.assertEqual(1, len(self.accounts.received()))
        self.assertEqual([], second.log_records(INSTALL, r".*"))


if __name__ == "__main__":
    harness.main()
