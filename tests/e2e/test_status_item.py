#!/usr/bin/env python3
"""The status item on the real desktop, as a panel sees it: the test is the status-notifier watcher
and host on its own session bus, and reads the item's menu over the menu's D-Bus interface, its
picture with the count pills beside the icon, and its title (where the tooltip goes); the
launcher badge signal carries the count; a middle click on the item (its secondary activation)
brings the closed main window back."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402
from status_notifier_watcher import StatusNotifierWatcher  # noqa: E402

RED = (255, 59, 48)
BLUE = (0, 122, 255)
ICON = 44  # the icon's width in the picture; the pills come after it


def columns_of(picture, colour):
    """The x of every column right of the icon that holds a solid pixel of about `colour`."""
    width, height, pixel = picture
    found = []
    for x in range(ICON, width):
        for y in range(height):
            r, g, b, a = pixel(x, y)
            if a == 255 and all(abs(c - w) < 8 for c, w in zip((r, g, b), colour)):
                found.append(x)
                break
    return found


class StatusItemTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bus = e2e.SessionBus()
        cls.watcher = StatusNotifierWatcher(cls.bus.address)
        cls.sandbox = e2e.Sandbox(cls.bus)
        cls.program = cls.sandbox.start(e2e.ARGS.program)
        with e2e.showing_log_on_failure(cls.sandbox, cls.program, cls.tearDownClass):
            e2e.wait_until(lambda: e2e.windows_of(cls.program.pid, "Quillmore"), e2e.WAIT_GUARD, "the main window")
            cls.item = cls.watcher.wait_for_item_with_menu()

    @classmethod
    def tearDownClass(cls):
        cls.sandbox.close()
        cls.watcher.close()
        cls.bus.close()

    # The tests share one run and go in the order of their names: the counts come second.

    def test_1_the_menu_holds_its_entries_in_order(self):
        menu = [("-" if e.separator else e.label, e.enabled) for e in self.item.menu()]
        self.assertEqual(menu, [
            ("Open Quillmore", True),
            ("No one is waiting for you", False),
            ("-", True),
            ("Inbox", True),
            ("Team", True),
            ("Settings…", True),
            ("-", True),
            ("Start at Login", True),
            ("Check for Updates…", True),
            ("-", True),
            ("Quit Quillmore", True),
        ])
        self.assertEqual(self.item.title(), "Quillmore")
        width, height, _ = self.item.picture()
        self.assertEqual((width, height), (ICON, ICON), "the icon alone before any count")

    def test_2_counts_reach_the_pills_the_tooltip_the_count_entry_and_the_launcher_badge(self):
        second = self.sandbox.run(e2e.ARGS.program, "--test-badge=2,5", timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)

        sentence = "2 customers want a person · 5 wait for a reply"
        e2e.wait_until(lambda: self.item.title() == "Quillmore · " + sentence, e2e.WAIT_GUARD,
                       "the tooltip with the counts")
        count_entry = e2e.wait_until(lambda: [e for e in self.item.menu() if e.label == sentence], e2e.WAIT_GUARD,
                                     "the count entry")[0]
        self.assertTrue(count_entry.enabled)

        picture = e2e.wait_until(lambda: (lambda p: p if p and p[0] > ICON else None)(self.item.picture()),
                                 e2e.WAIT_GUARD,
                                 "the pills in the picture")
        red, blue = columns_of(picture, RED), columns_of(picture, BLUE)
        self.assertTrue(red, "a red pill right of the icon")
        self.assertTrue(blue, "a blue pill right of the icon")
        self.assertLess(max(red), min(blue), "red first, then blue")

        badge = self.watcher.wait_for_badge(lambda b: b.get("count") == 7)
        self.assertIs(badge["count-visible"], True)

    def test_3_a_middle_click_on_the_item_brings_the_closed_window_back(self):
        for method in ("SecondaryActivate", "XAyatanaSecondaryActivate"):
            with self.subTest(method):
                closed = self.sandbox.run(e2e.ARGS.program, "--test-window=closed", timeout=60)
                self.assertEqual(closed.returncode, 0, closed.stderr)
                e2e.wait_until(lambda: not e2e.windows_of(self.program.pid, "Quillmore"), e2e.WAIT_GUARD,
                               "the window to close")
                self.item.activate_secondarily(method)
                e2e.wait_until(lambda: e2e.windows_of(self.program.pid, "Quillmore"), e2e.WAIT_GUARD,
                               "the window to come back")


if __name__ == "__main__":
    e2e.main()
