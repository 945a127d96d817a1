#!/usr/bin/env python3
"""The link policy in the real program: the dashboard's own addresses stay in the main window,
a link to another site or a mail address goes to the system's default handler (a stand-in that
writes down each address), and every request for a new window goes to the system too, while the
main window stays on its page.

Run by CTest with --dashboard-program (see README.md)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from dashboard_server import DASHBOARD, FOREIGN  # noqa: E402

WINDOW = "quillmore_desktop_lib::window"


class LinksFollowedByTheDashboard(harness.RunTestCase):
    scenario = "links"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.first = cls.shell.site.wait_for_report("loaded")
        # The page follows one link at a time, each once the system has the one before.
        for handed_over in (1, 2):
            cls.shell.opener.wait_for(handed_over)
            cls.shell.site.send_command({"command": "next link"})
        cls.after_links = cls.shell.site.wait_for_report("links-followed")

    def test_link_to_another_site_goes_to_the_system_and_the_window_stays(self):
        self.assertIn("https://127.0.0.3/elsewhere", self.shell.opener.wait_for(1))
        self.assertEqual([("INFO", "navigation to https://127.0.0.3/elsewhere → system browser")],
                         self.shell.log_records(WINDOW, r"navigation to https://127\.0\.0\.3/elsewhere .*"))
        self.assertEqual({"token": self.first["token"], "href": "https://127.0.0.1/"}, self.after_links)
        # Decided before any request: the window itself must not fetch the other site (a one-time
        # link would be used up before the browser opens it).
        self.assertEqual([], self.site.paths(FOREIGN), "the program requested the other site itself")

    def test_mail_link_goes_to_the_system(self):
        self.assertIn("mailto:help@quillmore.example?subject=Hello", self.shell.opener.wait_for(2))

    def test_link_to_a_dashboard_address_stays_in_the_window(self):
        inside = self.site.wait_for_report("loaded", matching=lambda v: v["href"] == "https://127.0.0.1/app/inside")
        self.assertNotEqual(self.first["token"], inside["token"])
        self.assertIn("/app/inside", self.site.paths(DASHBOARD))
        self.assertFalse([a for a in self.shell.opener.opened() if "/app/inside" in a], self.shell.opener.opened())


class NewWindowsRequestedByTheDashboard(harness.RunTestCase):
    scenario = "new-windows"

    def click_page(self):
        window = self.shell.wait_for_window("Quillmore")
        self.shell.click(window, 640, 400)

    def test_every_new_window_goes_to_the_system_and_the_window_stays(self):
        loaded = self.site.wait_for_report("loaded")
        self.click_page()
        self.assertEqual(["https://127.0.0.3/popup"], self.shell.opener.wait_for(1))
        self.click_page()
        # A new window for the dashboard's own address goes to the system as well.
        self.assertEqual(["https://127.0.0.3/popup", "https://127.0.0.1/app/new-window"],
                         self.shell.opener.wait_for(2))
        second = self.site.wait_for_report("click", matching=lambda v: v["step"] == 2)
        self.assertEqual({"token": loaded["token"], "href": "https://127.0.0.1/"}, second["state"])
        self.assertEqual([], self.site.paths(FOREIGN))
        self.assertNotIn("/app/new-window", self.site.paths(DASHBOARD))
        self.assertEqual(["Quillmore"], self.shell.window_titles())


if __name__ == "__main__":
    harness.main()
