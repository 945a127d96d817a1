#!/usr/bin/env python3
"""The dashboard page talks to the real program through the Page API
(`window.__QUILLMORE__.invoke(command, args)`): the core commands answer as the page expects and
leave their marks in the log and the trace file, and frames are judged by their own origin: the
web application's origin may invoke commands, a foreign site's frame and a frame without an origin
may not.

Run by CTest with --dashboard-program (see README.md)."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from dashboard_server import FOREIGN, WEB_APP  # noqa: E402

COMMANDS = "quillmore_desktop_lib::commands"
APP_INFO = {"version": "1.0.5", "flavour": "prod", "appUrl": "https://127.0.0.1/", "platform": "linux"}


class CommandsFromTheDashboard(harness.RunTestCase):
    scenario = "commands"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        results = cls.shell.site.wait_for_report("commands")
        cls.results = {}
        for result in results:
            cls.results.setdefault(result["command"], []).append(result)

    def answer(self, command, index=0):
        result = self.results[command][index]
        self.assertTrue(result["ok"], "%s was refused: %s" % (command, result.get("error")))
        self.assertIn("answer", result, "%s answered undefined" % command)
        return result["answer"]

    def test_app_info_answers_version_flavour_address_and_platform(self):
        self.assertEqual(APP_INFO, self.answer("app_info"))

    def test_app_info_keys_come_in_their_order(self):
        self.assertEqual(list(APP_INFO), list(self.answer("app_info")))

    def test_ipc_check_answers_null_and_logs_the_origin(self):
        self.assertIsNone(self.answer("ipc_check"))
        self.assertEqual([("INFO", "IPC reachable from https://127.0.0.1")],
                         self.shell.log_records(COMMANDS, r"IPC reachable from https://127\.0\.0\.1"))

    def test_window_focused_answers_a_boolean(self):
        self.assertIsInstance(self.answer("window_focused"), bool)

    def test_set_badge_answers_null_and_traces_the_counts(self):
        self.assertIsNone(self.answer("set_badge", 0))
        badges = self.shell.wait_for_trace("shell", "badge")
        self.assertEqual({"src": "shell", "ev": "badge", "count": 7, "needsHuman": 3, "waiting": 4},
                         {k: v for k, v in badges[0].items() if k != "t"})

    def test_set_badge_with_a_negative_count_is_refused_and_traces_nothing(self):
        refused = self.results["set_badge"][1]
        self.assertFalse(refused["ok"])
        self.assertTrue(refused["error"].startswith("invalid args `count` for command `set_badge`: "),
                        refused["error"])
        self.shell.wait_for_trace("shell", "badge")
        self.assertEqual(1, len(self.shell.trace_records("shell", "badge")))

    def test_trace_answers_null_and_writes_a_page_record(self):
        self.assertIsNone(self.answer("trace"))
        record = self.shell.wait_for_trace("page", "dashboard.ready")[0]
        self.assertEqual({"src": "page", "ev": "dashboard.ready", "from": "test dashboard", "answers": [1, "two"]},
                         {k: v for k, v in record.items() if k != "t"})
        self.assertIsInstance(record["t"], int)
        with open(self.shell.trace_path, encoding="utf-8") as f:
            line = next(line for line in f if '"dashboard.ready"' in line)
        keys = list(json.loads(line, object_pairs_hook=lambda pairs: pairs))
        self.assertEqual(sorted(k for k, _ in keys), [k for k, _ in keys])

    def test_a_frame_of_the_web_application_may_invoke_commands(self):
        frame = self.site.wait_for_report("frame", host=WEB_APP)
        app_info, ipc_check = frame["results"]
        self.assertEqual({"command": "app_info", "ok": True, "answer": APP_INFO}, app_info)
        self.assertEqual({"command": "ipc_check", "ok": True, "answer": None}, ipc_check)
        self.shell.wait_for_log(COMMANDS, r"IPC reachable from https://127\.0\.0\.2")

    def test_a_frame_of_a_foreign_site_is_refused_every_command(self):
        frame_address = "https://127.0.0.3/frame.html"
        harness.wait_until(lambda: self.site.paths(FOREIGN) or frame_address in self.shell.opener.opened(),
                           harness.WAIT_GUARD,
                           "the foreign frame to load")
        self.assertNotIn(frame_address, self.shell.opener.opened(),
                         "the frame's load was handed to the system opener instead of loading in the page")
        frame = self.site.wait_for_report("frame", host=FOREIGN)
        self.assertEqual("https://127.0.0.3", frame["origin"])
        self.assertEqual([
            {"command": "app_info", "ok": False, "error": "Command app_info not allowed by ACL"},
            {"command": "ipc_check", "ok": False, "error": "Command ipc_check not allowed by ACL"},
        ], frame["results"])
        self.assertEqual([], self.shell.log_records(COMMANDS, r"IPC reachable from .*127\.0\.0\.3.*"))

    def test_a_frame_without_an_origin_is_refused_every_command(self):
        frame = self.site.wait_for_report("data-frame")
        self.assertEqual("null", frame["origin"])
        self.assertEqual([
            {"command": "app_info", "ok": False, "error": "Command app_info not allowed by ACL"},
            {"command": "ipc_check", "ok": False, "error": "Command ipc_check not allowed by ACL"},
        ], frame["results"])
        self.assertEqual([], self.shell.log_records(COMMANDS, r"IPC reachable from data"))


if __name__ == "__main__":
    harness.main()
