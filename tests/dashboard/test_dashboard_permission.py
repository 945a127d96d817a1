#!/usr/bin/env python3
"""The notification permission of the copy installed as the application, end to end: started on a
session bus without a notification service, it finds notifications off, shows the orange
"Notifications are off" button at the right end of the main window's top bar, puts the permission
entry at the top of the status item's menu and the orange "!" into its picture, and tells the page;
once the service is on the bus and the window gains the focus (a refresh), all of it is gone.
The test is the status-notifier watcher on the run's session bus
(tests/support/status_notifier_watcher.py). The screenshots stay in the run's folder.

Run by CTest with --dashboard-program (see README.md)."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from notification_server import NotificationServer  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import WAIT_GUARD, wait_until  # noqa: E402

MAIN_TITLE = "Quillmore"
TARGET = "quillmore_desktop_lib::permission"
PERMISSION_ENTRY = "Notifications are off: Open Settings…"
ORANGE = (255, 149, 0)
ICON = 44  # the status item's icon, left of its pills


def is_orange(rgb):
    return all(abs(c - o) < 24 for c, o in zip(rgb, ORANGE))


def read_png(path):
    """The picture as (width, height, pixel(x, y) -> (r, g, b))."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    width, height = pixbuf.get_width(), pixbuf.get_height()
    channels, stride, data = pixbuf.get_n_channels(), pixbuf.get_rowstride(), pixbuf.get_pixels()
    return width, height, lambda x, y: tuple(data[y * stride + x * channels:y * stride + x * channels + 3])


def orange_pixels_top_right(window, path):
    """A screenshot of the window saved at path; the orange pixels in its top bar's right half."""
    subprocess.run(["import", "-window", str(window), path], check=True, capture_output=True)
    width, height, pixel = read_png(path)
    return sum(1 for x in range(width // 2, width) for y in range(min(height, 48)) if is_orange(pixel(x, y)))


def orange_right_of_icon(picture):
    width, height, pixel = picture
    return any(pixel(x, y)[3] == 255 and is_orange(pixel(x, y)[:3]) for x in range(ICON, width) for y in range(height))


class InstalledPermission(harness.StatusItemTestCase):
    scenario = "remote"
    installed = True

    def focused(self):
        result = self.shell.invoke("window_focused")
        self.assertTrue(result["ok"], result)
        return result["answer"]

    def refocus(self, window):
        """The main window loses the focus to another program's window (xmessage), then gains it
        again."""
        other = subprocess.Popen(["xmessage", "-title", "focus-taker", "-geometry", "+10+600", "elsewhere"],
                                 env=dict(os.environ), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            taker = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^focus-taker$"],
                                                      capture_output=True, text=True).stdout.split(), 20,
                               "the other program's window")[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", taker], check=True)
            wait_until(lambda: not self.focused(), WAIT_GUARD, "the main window to lose the focus")
        finally:
            other.kill()
            other.wait()
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
        wait_until(self.focused, WAIT_GUARD, "the main window to have the focus")

    def screenshot(self, name):
        return os.path.join(self.shell.folder, name)

    def test_the_warning_shows_while_the_service_is_missing_and_goes_once_it_is_back(self):
        self.shell.wait_for_log(TARGET, r"notification permission: denied \(was unknown\)")
        self.assertEqual("denied", self.shell.wait_for_trace("shell", "permission")[0]["state"])
        self.assertEqual("denied", self.shell.invoke("notification_permission")["answer"])

        window = self.shell.wait_for_window(MAIN_TITLE)
        wait_until(lambda: orange_pixels_top_right(window, self.screenshot("notifications-off.png")) > 200, WAIT_GUARD,
                   "the orange title-bar button (notifications-off.png)")
        wait_until(lambda: self.item.menu() and self.item.menu()[0].label == PERMISSION_ENTRY, WAIT_GUARD,
                   "the permission entry at the top of the status item's menu")
        wait_until(lambda: (lambda p: p and orange_right_of_icon(p))(self.item.picture()), WAIT_GUARD,
                   "the orange ! in the status item's picture")

        service = NotificationServer(harness.session_bus_address())
        self.addCleanup(service.close)
        self.refocus(window)
        self.shell.wait_for_log(TARGET, r"notification permission: granted \(was denied\)")
        wait_until(lambda: orange_pixels_top_right(window, self.screenshot("notifications-on.png")) == 0, WAIT_GUARD,
                   "the title-bar button to go (notifications-on.png)")
        wait_until(lambda: self.item.menu() and self.item.menu()[0].label != PERMISSION_ENTRY, WAIT_GUARD,
                   "the permission entry to leave the status item's menu")
        self.assertNotIn(PERMISSION_ENTRY, [entry.label for entry in self.item.menu()])
        wait_until(lambda: (lambda p: p and not orange_right_of_icon(p))(self.item.picture()), WAIT_GUARD,
                   "the ! to leave the status item's picture")
        self.assertEqual("granted", self.shell.invoke("notification_permission")["answer"])
        self.shell.assert_running()


if __name__ == "__main__":
    harness.main()
