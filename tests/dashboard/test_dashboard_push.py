#!/usr/bin/env python3
"""Push registration and the platform as the dashboard page sees them in a run from the build tree,
which is no application bundle and has no push service: the page hears the
`quillmore:notification-permission` and `quillmore:push` events once it has loaded, with the push
view in the bootstrap global too; `push_registration` answers the unavailable view; the log and the
trace say so once; the platform word is "linux" in `app_info` and in the bootstrap global.

Run by CTest with --dashboard-program (see README.md)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PUSH = "quillmore_desktop_lib::push"
UNAVAILABLE = "push: not available in this build (signed without the push entitlement, or not an app bundle)"


class PushOutsideABundle(harness.RunTestCase):
    scenario = "remote"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.loaded = cls.shell.site.wait_for_report("loaded")

    def answer(self, command, args=None):
        result = self.shell.invoke(command, args)
        self.assertTrue(result["ok"], result)
        return result.get("answer")

    def shell_event(self, event_type):
        """The first event of this type that the loaded dashboard document heard."""
        token = self.loaded["token"]
        return self.site.wait_for_report(
            "shell-event", matching=lambda value: value["type"] == event_type and value["token"] == token)

    def test_the_page_hears_the_push_view_and_keeps_it_in_the_bootstrap_global(self):
        event = self.shell_event("quillmore:push")
        self.assertEqual({"state": "unavailable"}, event["detail"])
        self.assertEqual({"state": "unavailable"}, event["bootstrap"]["push"])

    def test_the_page_hears_the_notification_permission(self):
        event = self.shell_event("quillmore:notification-permission")
        self.assertIn("permission", event["detail"])
        self.assertEqual(event["detail"]["permission"], event["bootstrap"]["notificationPermission"])

    def test_push_registration_answers_the_unavailable_view(self):
        self.assertEqual({"state": "unavailable"}, self.answer("push_registration"))

    def test_the_log_and_the_trace_tell_once_that_push_is_unavailable(self):
        self.shell_event("quillmore:push")  # setup has long ended by then
        self.assertEqual([("INFO", UNAVAILABLE)], self.shell.log_records(PUSH, r"push: .*"))
        records = self.shell.trace_records("shell", "push")
        self.assertEqual([{"src": "shell", "ev": "push", "state": "unavailable"}],
                         [{k: v for k, v in r.items() if k != "t"} for r in records])

    def test_the_platform_word_is_linux(self):
        self.assertEqual("linux", self.loaded["bootstrap"]["platform"])
        self.assertEqual("linux", self.answer("app_info")["platform"])


if __name__ == "__main__":
    harness.main()
