#!/usr/bin/env python3
"""The status item with the dashboard's page behind it: the page's `set_badge` with a breakdown
puts the red and blue pills into the item's picture and the sentence into its tooltip, and the
item's "Inbox" entry, clicked through the menu's D-Bus interface as a panel would, opens /inbox in
the page; a burst of counts leaves the program's bus connection and its status item answering, with
the last count the one the launcher badge shows. The test is the status-notifier watcher on the
run's session bus (tests/support/status_notifier_watcher.py).

Run by CTest with --dashboard-program (see README.md)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import WAIT_GUARD, wait_until  # noqa: E402

ICON = 44


def has_colour_right_of_icon(picture, colour):
    width, height, pixel = picture
    return any(pixel(x, y)[3] == 255 and all(abs(c - w) < 8 for c, w in zip(pixel(x, y)[:3], colour))
               for x in range(ICON, width) for y in range(height))


class StatusItemWithThePage(harness.StatusItemTestCase):
    scenario = "remote"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        wait_until(lambda: cls.item.menu(), WAIT_GUARD, "the status item's menu")

    def test_set_badge_with_a_breakdown_shows_red_and_blue_pills_and_the_sentence(self):
        result = self.shell.invoke("set_badge", {"count": 7, "needsHuman": 2, "waiting": 5})
        self.assertTrue(result["ok"], result)
        self.assertIsNone(result["answer"])
        wait_until(lambda: self.item.title() == "Quillmore · 2 customers want a person · 5 wait for a reply",
                   WAIT_GUARD,
                   "the tooltip with the counts")
        picture = wait_until(lambda: (lambda p: p if p and p[0] > ICON else None)(self.item.picture()), WAIT_GUARD,
                             "the pills in the picture")
        self.assertTrue(has_colour_right_of_icon(picture, (255, 59, 48)), "a red pill")
        self.assertTrue(has_colour_right_of_icon(picture, (0, 122, 255)), "a blue pill")
        self.watcher.wait_for_badge(lambda b: b.get("count") == 7 and b.get("count-visible") is True)

    def test_the_inbox_entry_opens_the_inbox_in_the_page(self):
        self.item.click("Inbox")
        self.site.wait_for_report("navigate", matching=lambda value: value["route"] == "/inbox")


class ABurstOfCounts(harness.StatusItemTestCase):
    """A run of its own: a connection that a burst broke would take the other tests with it."""

    scenario = "remote"
    BATCHES = 4
    BATCH = 250

    def test_a_burst_of_counts_leaves_the_bus_and_the_status_item_answering_and_announces_the_last(self):
        count = 0
        for batch in range(self.BATCHES):
            # Each batch invoked by the page in one turn, without waiting for any answer.
            each = [{"count": count + i + 1} for i in range(self.BATCH)]
            count += self.BATCH
            self.assertEqual(self.BATCH, self.shell.invoke("page:burst", {"id": batch, "command": "set_badge",
                                                                          "each": each})["answer"])
            results = self.site.wait_for_report("burst", timeout=60,
                                                matching=lambda value: value.get("id") == batch)["results"]
            self.assertEqual([True] * self.BATCH, [result["ok"] for result in results])

        # The program's own connection still answers the bus's most basic call.
        self.watcher.call(self.item.bus, "/", "org.freedesktop.DBus.Peer", "Ping", None, None)
        # The status item and its menu still answer, with the last count.
        wait_until(lambda: self.item.title() == "Quillmore · %d conversations waiting for you" % count, WAIT_GUARD,
                   "the tooltip with the last count")
        self.assertIn("%d conversations waiting for you" % count, [entry.label for entry in self.item.menu()])
        # The launcher heard the last count last.
        wait_until(lambda: (self.watcher.badges() or [{}])[-1].get("count") == count, WAIT_GUARD,
                   "the last count on the launcher badge")
        self.assertTrue(self.watcher.badges()[-1]["count-visible"])


if __name__ == "__main__":
    harness.main()
