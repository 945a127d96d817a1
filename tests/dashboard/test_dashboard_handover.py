#!/usr/bin/env python3
"""The real program against the local HTTPS dashboard: the offline start page probes the dashboard
and hands over to it once the connection is trusted, and not when the test CA is not trusted
(which also proves that the trust comes from the bundle the run mounts, not from a switch); a
route given while the dashboard cannot be reached waits on the start page, which opens it once
the dashboard answers.

Run by CTest with --dashboard-program (see README.md)."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from dashboard_server import DASHBOARD  # noqa: E402

PROBE = re.compile(r"^/\?desktop-check=(\d+)$")
GTK = "desktop_framework::gtk"


class TrustedDashboard(harness.RunTestCase):
    scenario = "handover"

    def test_offline_page_probes_then_hands_over_to_the_dashboard(self):
        loaded = self.site.wait_for_report("loaded")
        self.assertEqual("https://127.0.0.1/", loaded["href"])
        # The start page replaced itself: the dashboard is the window's only history entry.
        self.assertEqual(1, loaded["historyLength"])
        self.assertEqual("function", loaded["bridge"])
        self.assertEqual("https://127.0.0.1", loaded["bootstrap"]["appUrl"])

        paths = self.site.paths(DASHBOARD)
        probe = PROBE.match(paths[0])
        self.assertTrue(probe, "the first request is not the probe: %r" % paths)
        self.assertLess(abs(int(probe.group(1)) - time.time() * 1000), 120_000, "the probe's time is not now")
        self.assertEqual("/", paths[1])
        self.assertEqual([], self.site.handshake_failures)
        self.shell.assert_running()


class UntrustedDashboard(harness.RunTestCase):
    scenario = "handover"
    trusted = False

    def test_dashboard_with_an_untrusted_certificate_is_never_reached(self):
        def failures():
            return [f for f in self.site.handshake_failures if f[0] == DASHBOARD]
        first = self.site.wait_for(failures, harness.WAIT_GUARD, "the probe's failed handshake")
        first_seen = time.monotonic()
        # The page probes again 5 s after a failed probe. That probe's failed handshake is the later
        # event: a page that ignored the first failure would have followed it long before. The
        # handshakes of one probe come within moments of each other, so the retry's is the first one
        # seen seconds later.
        probe = {"handshakes": len(first)}

        def retried():
            if time.monotonic() - first_seen < 3:
                probe["handshakes"] = len(failures())
                return None
            return len(failures()) > probe["handshakes"] and failures()
        failures_seen = self.site.wait_for(retried, harness.WAIT_GUARD, "the page's next probe's failed handshake")
        self.assertEqual([], self.site.paths(DASHBOARD), "a request got through after %r" % failures_seen)
        self.assertNotIn("loaded", self.site.report_names())
        self.shell.assert_running()


# A short name: the run folder, and so the single-instance socket path, is named after it.
class RouteWhileOffline(harness.RunTestCase):
    scenario = "handover"
    dashboard_up = False
    route = "/app/after-the-outage"

    def test_the_start_page_keeps_probing_and_opens_the_route_when_the_dashboard_answers(self):
        self.shell.wait_for_log(GTK, r"page load finished: quillmore-app://localhost/index\.html")
        self.shell.launch_again("--test-click=" + self.route)
        self.assertEqual(self.route, self.shell.wait_for_trace("shell", "notification.click")[0]["path"])

        site = self.shell.bring_dashboard_up()
        # The start page probes again within 30 s of its last failure.
        loaded = site.wait_for_report("loaded", timeout=90)
        self.assertEqual("https://127.0.0.1" + self.route, loaded["href"])
        self.assertEqual(1, loaded["historyLength"], "the start page replaced itself with the route")
        pages = [p for p in site.paths(DASHBOARD) if not PROBE.match(p) and p != "/dashboard.js"]
        self.assertEqual([self.route], pages, "the dashboard's root was never opened")
        # The route's bridge call waited for the dashboard and runs in the page that is there.
        navigated = site.wait_for_report("navigate")
        self.assertEqual({"route": self.route, "token": loaded["token"]}, navigated)
        self.shell.assert_running()


if __name__ == "__main__":
    harness.main()
