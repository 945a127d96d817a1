#!/usr/bin/env python3
"""The everyday desktop, end to end: a download started by the page lands in Downloads under a
numbered name beside the file already there, and the desktop hears "Saved to Downloads"; a file the
user moves to the name of a running download stays, and the download takes the next name; the menu
bar, read on the accessibility bus as a screen reader would, holds its five submenus with their
labels and shortcuts; "Start at Login" writes the XDG autostart entry and both menus' check marks
follow; Control+= zooms the page, the factor goes to settings.json and comes back after a restart;
a second launch with --test-click=/inbox takes the page to /inbox and leaves the window as it was,
and one with --test-push-token=FILE writes the registration's pretty view, readable by the user
alone.

Run by CTest with --dashboard-program (see README.md)."""

import json
import os
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from notification_server import NotificationServer  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility  # noqa: E402
import harness  # noqa: E402
from harness import WAIT_GUARD, wait_until  # noqa: E402
from status_notifier_watcher import StatusNotifierWatcher  # noqa: E402

MAIN_TITLE = "Quillmore"
IDENTIFIER = "com.vantorelle.quillmore.desktop"
SETTINGS = os.path.join(IDENTIFIER, "settings.json")  # below the data folder
# A later run: the close hint was shown in an earlier one, so no dialog comes in between.
HINT_SHOWN = {os.path.join(".local", "share", SETTINGS): json.dumps({"closeHint": True})}

_A11Y = None


def setUpModule():
    global _A11Y
    _A11Y = accessibility.AccessibilityBus(harness.session_bus_address(), os.environ["DISPLAY"])
    unittest.addModuleCleanup(_A11Y.close)


def walk(node):
    return accessibility._walk(node)


def shortcut(node):
    """The accelerator a menu item shows, as GTK names it ("<Primary>q"), or ""."""
    Atspi = accessibility._atspi()
    try:
        binding = Atspi.Action.get_key_binding(node, 0) or ""
    except Exception:  # noqa: BLE001 - an item without an action
        return ""
    return binding.split(";")[-1]


def is_checked(node):
    Atspi = accessibility._atspi()
    return node.get_state_set().contains(Atspi.StateType.CHECKED)


def menu_bar(app):
    """The menu bar as [(title, [(role, label, shortcut), ...])], separators as ("separator", "", "")."""
    bars = [node for node, role, _ in walk(app) if role == "menu bar"]
    if not bars:
        return None
    found = []
    bar = bars[0]
    for i in range(bar.get_child_count()):
        menu = bar.get_child_at_index(i)
        items = []
        for j in range(menu.get_child_count()):
            item = menu.get_child_at_index(j)
            role = item.get_role_name()
            items.append((role, item.get_name() if role != "separator" else "", shortcut(item)))
        found.append((menu.get_name(), items))
    return found


class EverydayRun(harness.RunTestCase):
    """A run of the page that the test drives, seen on the accessibility bus, with a notification
    service and a status-item watcher of the test's own."""

    scenario = "remote"
    accessible = True
    home_files = dict(HINT_SHOWN, **{os.path.join("Downloads", "report.pdf"): "the user's own report"})

    @classmethod
    def setUpClass(cls):
        cls.desktop = NotificationServer(harness.session_bus_address())
        cls.addClassCleanup(cls.desktop.close)
        cls.watcher = StatusNotifierWatcher(harness.session_bus_address())
        cls.addClassCleanup(cls.watcher.close)
        super().setUpClass()
        cls.shell.site.wait_for_report("loaded")
        cls.app = accessibility.application(cls.shell.process.pid)

    def home(self, *parts):
        return os.path.join(self.shell.env["HOME"], *parts)

    def answer(self, command, args=None):
        result = self.shell.invoke(command, args)
        self.assertTrue(result["ok"], result)
        return result.get("answer")

    def test_a_download_lands_under_the_numbered_name_beside_the_file_there_and_is_announced(self):
        self.answer("page:download", {"href": "/app/report.pdf", "name": "report.pdf"})
        call = wait_until(lambda: next((c for c in self.desktop.recorded() if c["summary"] == "Saved to Downloads"),
                                       None), 30, "the notification of the saved download")
        self.assertEqual("report (2).pdf", call["body"])
        with open(self.home("Downloads", "report (2).pdf"), encoding="utf-8") as f:
            self.assertIn("Quillmore test dashboard", f.read())
        with open(self.home("Downloads", "report.pdf"), encoding="utf-8") as f:
            self.assertEqual("the user's own report", f.read())
        self.assertEqual(["report (2).pdf", "report.pdf"], sorted(os.listdir(self.home("Downloads"))))
        self.shell.wait_for_log("quillmore_desktop_lib::window",
                                r"download https://127\.0\.0\.1/app/report\.pdf → .*/Downloads/report \(2\)\.pdf")

    def test_a_file_of_the_users_moved_to_the_name_of_a_running_download_stays(self):
        downloads = self.home("Downloads")
        with open(os.path.join(downloads, "notes.txt.wkdownload"), "w", encoding="utf-8") as f:
            f.write("the user's half-done notes")
        self.answer("page:download", {"href": "/slow/notes.txt", "name": "notes.txt"})
        self.shell.site.wait_for(lambda: self.shell.site.slow_started, WAIT_GUARD, "the download's first half")
        self.shell.wait_for_log("quillmore_desktop_lib::window",
                                r"download https://127\.0\.0\.1/slow/notes\.txt → .*/Downloads/notes\.txt")
        # While the download runs, the user moves a file of theirs to its name.
        mine = self.home("notes.txt")
        with open(mine, "w", encoding="utf-8") as f:
            f.write("the user's notes")
        os.replace(mine, os.path.join(downloads, "notes.txt"))
        self.shell.site.slow_release.set()

        call = wait_until(lambda: next((c for c in self.desktop.recorded()
                                        if c["summary"] == "Saved to Downloads" and c["body"].startswith("notes")),
                                       None), 30, "the notification of the saved download")
        self.assertEqual("notes (2).txt", call["body"])
        with open(os.path.join(downloads, "notes.txt"), encoding="utf-8") as f:
            self.assertEqual("the user's notes", f.read())
        with open(os.path.join(downloads, "notes.txt.wkdownload"), encoding="utf-8") as f:
            self.assertEqual("the user's half-done notes", f.read())
        with open(os.path.join(downloads, "notes (2).txt"), encoding="utf-8") as f:
            self.assertEqual("the first half\n" * 4096 + "the second half\n", f.read())
        self.shell.wait_for_log("quillmore_desktop_lib::window",
                                r"download https://127\.0\.0\.1/slow/notes\.txt → .*/Downloads/notes \(2\)\.txt")
        # Nothing of the download is left beside the files.
        self.assertEqual([], [name for name in os.listdir(downloads) if name.startswith(".")])

    def test_the_menu_bar_holds_five_submenus_with_their_labels_and_shortcuts(self):
        bar = wait_until(lambda: menu_bar(self.app), WAIT_GUARD, "the menu bar")
        menu, check, sep = "menu item", "check menu item", ("separator", "", "")
        expected = [
            ("Quillmore", [(menu, "About Quillmore", ""), sep, (menu, "Check for Updates…", ""), sep,
                           (menu, "Settings…", "<Primary>comma"), (menu, "Notification Settings…", ""),
                           # Services, Hide Others and Show All have no counterpart on this desktop.
                           (check, "Start at Login", ""), sep, (menu, "Hide Quillmore", ""), sep,
                           (menu, "Quit Quillmore", "<Primary>q")]),
            ("Edit", [(menu, "Undo", "<Primary>z"), (menu, "Redo", "<Primary><Shift>z"), sep,
                      (menu, "Cut", "<Primary>x"), (menu, "Copy", "<Primary>c"), (menu, "Paste", "<Primary>v"),
                      (menu, "Select All", "<Primary>a")]),
            ("View", [(menu, "Reload", "<Primary>r"), sep, (menu, "Actual Size", "<Primary>0"),
                      (menu, "Zoom In", "<Primary>equal"), (menu, "Zoom Out", "<Primary>minus")]),
            ("Go", [(menu, "Inbox", "<Primary>1"), (menu, "Customers", "<Primary>2"), (menu, "Team", "<Primary>3"),
                    (menu, "Chatbot", "<Primary>4"), sep, (menu, "Home", "<Primary><Shift>h"),
                    (menu, "Support", "")]),
            ("Window", [(menu, "Minimize", ""), (menu, "Maximize", ""), (menu, "Toggle Full Screen", "F11"), sep,
                        (menu, "Close Window", "<Primary>w")]),
        ]
        self.maxDiff = None
        self.assertEqual(expected, bar)

    def test_start_at_login_writes_the_autostart_entry_and_both_check_marks_follow(self):
        entry = os.path.join(self.shell.env["XDG_CONFIG_HOME"], "autostart", IDENTIFIER + ".desktop")
        item = self.watcher.wait_for_item()

        def tray_mark():
            found = [e for e in item.menu() if e.label == "Start at Login"]
            return found[0].properties.get("toggle-state") == 1 if found else None

        self.assertFalse(os.path.exists(entry))
        node = accessibility.choose_menu_item(self.app, "Quillmore", "Start at Login")
        wait_until(lambda: os.path.exists(entry), WAIT_GUARD, "the autostart entry")
        with open(entry, encoding="utf-8") as f:
            exec_line = next(line for line in f.read().splitlines() if line.startswith("Exec="))
        self.assertTrue(exec_line.endswith(" --hidden"), exec_line)
        wait_until(lambda: is_checked(node), WAIT_GUARD, "the menu bar's check mark on")
        wait_until(lambda: tray_mark() is True, WAIT_GUARD, "the status item's check mark on")

        accessibility.choose_menu_item(self.app, "Quillmore", "Start at Login")
        wait_until(lambda: not os.path.exists(entry), WAIT_GUARD, "the autostart entry removed")
        wait_until(lambda: not is_checked(node), WAIT_GUARD, "the menu bar's check mark off")
        wait_until(lambda: tray_mark() is False, WAIT_GUARD, "the status item's check mark off")

    def test_a_second_launch_with_a_test_click_navigates_the_page_and_leaves_the_window(self):
        window = self.shell.wait_for_window(MAIN_TITLE)
        shows = len(self.shell.trace_records("shell", "window.show"))
        hides = len(self.shell.trace_records("shell", "window.hide"))
        self.shell.launch_again("--test-click=/inbox")
        self.site.wait_for_report("navigate", matching=lambda value: value["route"] == "/inbox")
        self.assertEqual([window], self.shell.windows(MAIN_TITLE))
        # The route brings the window forward once, as every route does; the hand-over adds nothing.
        self.assertEqual(shows + 1, len(self.shell.trace_records("shell", "window.show")))
        self.assertEqual(hides, len(self.shell.trace_records("shell", "window.hide")))
        self.shell.assert_running()

    def test_a_second_launch_with_test_push_token_writes_the_pretty_view_for_the_user_alone(self):
        path = os.path.join(self.shell.folder, "push-token.json")
        self.shell.launch_again("--test-push-token=" + path)
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, WAIT_GUARD, "the push registration file")
        self.assertEqual(0o600, stat.S_IMODE(os.stat(path).st_mode))
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.startswith('{\n  "state": '), text)
        self.assertIn("state", json.loads(text))


class ZoomAcrossRestarts(harness.RunTestCase):
    scenario = "remote"
    home_files = HINT_SHOWN

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.shell.site.wait_for_report("loaded")

    def width(self):
        result = self.shell.invoke("page:measure")
        self.assertTrue(result["ok"], result)
        return result["answer"]["innerWidth"]

    def stored_zoom(self):
        try:
            with open(os.path.join(self.shell.env["XDG_DATA_HOME"], SETTINGS), encoding="utf-8") as f:
                return json.load(f).get("zoom")
        except (FileNotFoundError, ValueError):
            return None

    def test_control_equals_zooms_the_page_and_the_factor_outlives_a_restart(self):
        window = self.shell.wait_for_window(MAIN_TITLE)
        plain = self.width()
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+equal"], check=True)
        wait_until(lambda: self.stored_zoom() == 1.1, WAIT_GUARD, "zoom 1.1 in settings.json")
        zoomed = wait_until(lambda: (lambda w: w if w < plain else None)(self.width()), WAIT_GUARD, "a narrower layout")
        self.assertAlmostEqual(plain / 1.1, zoomed, delta=2)

        self.shell.close()
        type(self).shell = harness.ShellRun(type(self).__name__, self.scenario, later_start=True)
        self.addCleanup(lambda: type(self).shell.close())
        self.shell.site.wait_for_report("loaded")
        self.shell.wait_for_window(MAIN_TITLE)
        wait_until(lambda: self.width() == zoomed, WAIT_GUARD, "the page at the remembered zoom")
        self.assertEqual(1.1, self.stored_zoom())


if __name__ == "__main__":
    harness.main()
