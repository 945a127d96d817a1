#!/usr/bin/env python3
"""Notifications that lead back, end to end: the page's `notify` reaches the desktop's notification
service (a service of the test's own on the run's session bus) unless the user is looking at the
dashboard, its body escaped for a service that reads markup and as it is for one that does not,
naming the program's icon (an icon file of its own from the build tree, the installed icon in the
installed copy); in the copy installed as the application a click on it (the service's default
action) opens its route in the page; a service that takes its name and never answers (not even
what it reads) leaves the program answering and ending promptly, and still gets the notifications;
a quillmore: link given to a second launch reaches the page; closing
the main window keeps the program running, with a one-time hint, and once that was shown it
hides the window at once.

Run by CTest with --dashboard-program (see README.md)."""

import json
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from notification_server import NotificationServer  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import WAIT_GUARD, wait_until  # noqa: E402
from x11_close import request_close  # noqa: E402

MAIN_TITLE = "Quillmore"
HINT_TITLE = "Quillmore keeps running"
SETTINGS = os.path.join("com.vantorelle.quillmore.desktop", "settings.json")  # below the data folder


class SilentNotificationServer(NotificationServer):
    """A service that takes the name and records each Notify call, but never answers one."""

    def __init__(self, address, body_markup=None):
        self.unanswered = []
        super().__init__(address, body_markup=body_markup)

    def _method(self, connection, sender, path, interface, method, parameters, invocation):
        if method != "Notify":
            return super()._method(connection, sender, path, interface, method, parameters, invocation)
        app_name, replaces_id, app_icon, summary, body, actions, hints, expire = parameters.unpack()
        with self._changed:
            self.unanswered.append(invocation)  # held, so that nothing answers for the service
            self.calls.append({"summary": summary, "body": body, "sender": sender})
            self._changed.notify_all()


class RemotePageRun(harness.RunTestCase):
    """A run of the page that the test drives, with a notification service of its own on the bus."""

    scenario = "remote"
    service = NotificationServer
    body_markup = True  # whether the service reads body markup

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.service(harness.session_bus_address(), body_markup=cls.body_markup)
        cls.addClassCleanup(cls.desktop.close)
        super().setUpClass()
        cls.shell.site.wait_for_report("loaded")

    def answer(self, command, args=None):
        result = self.shell.invoke(command, args)
        self.assertTrue(result["ok"], result)
        return result.get("answer")

    def remembered(self):
        """Whether settings.json holds closeHint: true."""
        try:
            with open(os.path.join(self.shell.env["XDG_DATA_HOME"], SETTINGS), encoding="utf-8") as f:
                return json.load(f).get("closeHint") is True
        except FileNotFoundError:
            return False

    def close_main_window(self):
        """The main window's close button; answers how many times the window has been hidden before."""
        hidden = len(self.shell.trace_records("shell", "window.hide"))
        request_close(os.environ["DISPLAY"], self.shell.wait_for_window(MAIN_TITLE))
        return hidden

    def hide_main_window(self):
        """Closes the main window of a run whose close hint was shown before: it hides at once."""
        window = self.shell.wait_for_window(MAIN_TITLE)
        hidden = self.close_main_window()
        wait_until(lambda: len(self.shell.trace_records("shell", "window.hide")) > hidden, WAIT_GUARD,
                   "the window to hide")
        wait_until(lambda: window not in self.shell.windows(MAIN_TITLE), WAIT_GUARD, "the main window to be hidden")
        # Hidden without a word: the hint would have been up before the hide.
        self.assertEqual([], self.shell.windows(HINT_TITLE))

    def navigated(self, route):
        return self.site.wait_for_report("navigate", matching=lambda value: value["route"] == route)

    def notify_forced(self, title, body):
        """The Notify call of one forced notification."""
        before = len(self.desktop.recorded())
        self.assertIs(True, self.answer("notify", {"title": title, "body": body, "force": True}))
        return self.desktop.wait_for_calls(before + 1)[before]

    def assert_text_as_the_service_reads_it(self):
        title = "R&D <draft> \"quoted\" it's"
        body = "R&D <draft> <a href='https://127.0.0.3/'>open</a> \"quoted\""
        call = self.notify_forced(title, body)
        self.assertEqual(title, call["summary"])
        if self.body_markup:
            body = ("R&amp;D &lt;draft&gt; &lt;a href=&apos;https://127.0.0.3/&apos;&gt;open&lt;/a&gt; "
                    "&quot;quoted&quot;")
        self.assertEqual(body, call["body"])
        return call

    def assert_icon_file_of_its_own(self, call):
        """app_icon is an icon file that exists: the program's own icon."""
        icon = call["app_icon"]
        self.assertTrue(os.path.isabs(icon), icon)
        with open(icon, "rb") as written, open(os.path.join(harness.ARGS.source_dir, "packaging", "quillmore.svg"),
                                               "rb") as packaged:
            self.assertEqual(packaged.read(), written.read())

    def assert_installed_icon(self, call):
        """app_icon names an icon that packaging/install put into the icon theme of its prefix."""
        self.assertEqual("quillmore", call["app_icon"])
        themes = os.path.join(self.shell.folder, "prefix", "share", "icons", "hicolor")
        found = [os.path.join(root, name) for root, _, names in os.walk(themes) for name in names
                 if os.path.splitext(name)[0] == call["app_icon"] and os.path.splitext(name)[1] in (".svg", ".png")]
        self.assertTrue(found, "no icon %r below %s" % (call["app_icon"], themes))


# A later run: the close hint was shown in an earlier one.
HINT_SHOWN = {os.path.join(".local", "share", SETTINGS): json.dumps({"closeHint": True})}


class BuildTreeNotifications(RemotePageRun):
    home_files = HINT_SHOWN

    def test_notify_is_held_back_while_the_dashboard_is_in_front_and_shown_cut_to_size_when_hidden(self):
        window = self.shell.wait_for_window(MAIN_TITLE)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
        wait_until(lambda: self.answer("window_focused"), WAIT_GUARD, "the main window to have the focus")

        self.assertIs(False, self.answer("notify", {"title": "Held back", "body": "The user is looking"}))
        self.assertIs(True, self.answer("notify", {"title": "Forced", "body": "Shown anyway", "force": True}))
        # The first Notify call is the forced one: the held-back notification never reached the service.
        forced = self.desktop.wait_for_calls(1)[0]
        self.assertEqual(("Forced", "Shown anyway"), (forced["summary"], forced["body"]))
        held, shown = self.shell.trace_records("shell", "notify")[:2]
        self.assertEqual((False, True, True), (held["shown"], held["focused"], held["visible"]))
        self.assertTrue(shown["shown"])

        self.hide_main_window()
        title = "Ünïcödé " + "t" * 92  # 100 characters, more bytes
        body = "b" * 239 + "é" + "[nt:Ab-3] beyond the cut"
        self.assertIs(True, self.answer("notify", {"title": title, "body": body}))
        hidden = self.desktop.wait_for_calls(2)[1]
        self.assertEqual(title[:80] + "…", hidden["summary"])
        self.assertEqual(body[:240] + "…", hidden["body"])
        record = self.shell.trace_records("shell", "notify")[2]
        self.assertEqual((True, False, "[nt:Ab-3]"), (record["shown"], record["visible"], record["mark"]))
        # Outside the installed application the notification has no default action to route.
        self.assertNotIn("default", hidden["actions"][0::2])

    def test_a_quillmore_link_given_to_a_second_launch_reaches_the_page(self):
        self.shell.launch_again("quillmore://inbox/7")
        self.navigated("/inbox/7")
        self.shell.wait_for_log("quillmore_desktop_lib::links", r"deep link quillmore://inbox/7 → /inbox/7")

    def test_the_body_reaches_a_markup_reader_escaped_the_title_as_it_is_and_the_icon_as_a_file(self):
        call = self.assert_text_as_the_service_reads_it()
        self.assert_icon_file_of_its_own(call)
        self.assertEqual(1, self.desktop.capability_calls)


class BuildTreePlainTextService(RemotePageRun):
    """A build-tree run whose notification service shows text as it arrives (no body markup)."""

    body_markup = False

    def test_the_body_reaches_the_service_as_it_is_and_the_icon_as_a_file(self):
        self.assert_icon_file_of_its_own(self.assert_text_as_the_service_reads_it())


class UnansweredNotifications(RemotePageRun):
    """A build-tree run whose notification service takes its name and never answers."""

    service = SilentNotificationServer

    def test_the_program_keeps_answering_and_ends_promptly_on_sigterm(self):
        # Each answer is due at once; the bounds are far below the service's call timeout.
        for number in (1, 2):
            result = self.shell.invoke("notify", {"title": "Unanswered %d" % number, "body": "R&D", "force": True},
                                       timeout=10)
            self.assertEqual({"ok": True, "answer": True}, {"ok": result["ok"], "answer": result.get("answer")})
        # Not knowing what the service reads, the program gives up asking after a while and sends
        # the body escaped.
        calls = self.desktop.wait_for_calls(2)
        self.assertEqual(["Unanswered 1", "Unanswered 2"], [c["summary"] for c in calls])
        self.assertEqual(["R&amp;D"] * 2, [c["body"] for c in calls])
        self.assertIsNotNone(self.answer("app_info"))
        self.shell.launch_again("--test-badge=3", timeout=10)

        self.shell.process.send_signal(signal.SIGTERM)
        self.assertEqual(0, self.shell.process.wait(timeout=10))


class InstalledNotifications(RemotePageRun):
    installed = True
    home_files = HINT_SHOWN

    def test_a_click_on_the_notification_opens_its_route_in_the_page(self):
        self.shell.wait_for_log("desktop_platform::macos", r"notifications go to the desktop's notification service.*")
        self.hide_main_window()
        self.assertIs(True, self.answer("notify", {"title": "Anna wants a person", "body": "Hello", "url": "/inbox/9"}))
        call = self.desktop.wait_for_calls(1)[0]
        self.assertEqual("default", call["actions"][0])
        self.assertEqual("quillmore", call["hints"]["desktop-entry"])
        self.assertEqual(("Quillmore", "Anna wants a person"), (call["app_name"], call["summary"]))
        self.assert_installed_icon(call)

        self.desktop.invoke_action(call["id"])
        self.navigated("/inbox/9")
        click = self.shell.wait_for_trace("shell", "notification.click")[0]
        self.assertEqual(("/inbox/9", None, False), (click["path"], click["convId"], click["url"]))
        # The click brought the window back.
        self.shell.wait_for_window(MAIN_TITLE)

    def test_the_body_reaches_a_markup_reader_escaped_and_the_icon_by_its_installed_name(self):
        self.shell.wait_for_log("desktop_platform::macos", r"notifications go to the desktop's notification service.*")
        self.assert_installed_icon(self.assert_text_as_the_service_reads_it())


class InstalledPlainTextService(RemotePageRun):
    """The installed copy, with a notification service that shows text as it arrives."""

    installed = True
    body_markup = False

    def test_the_body_reaches_the_service_as_it_is_and_the_icon_by_its_installed_name(self):
        self.shell.wait_for_log("desktop_platform::macos", r"notifications go to the desktop's notification service.*")
        self.assert_installed_icon(self.assert_text_as_the_service_reads_it())


class CloseToMenuBar(RemotePageRun):
    def test_the_first_close_shows_the_hint_remembers_it_and_hides_the_window_after_the_answer(self):
        window = self.shell.wait_for_window(MAIN_TITLE)
        self.close_main_window()
        hint = self.shell.wait_for_window(HINT_TITLE)
        # Remembered before the user has answered, and the window stays while the hint is up.
        wait_until(lambda: self.remembered(), WAIT_GUARD, "closeHint in settings.json")
        self.assertIn(hint, self.shell.windows(HINT_TITLE))
        self.assertIn(window, self.shell.windows(MAIN_TITLE))
        self.assertEqual([], self.shell.trace_records("shell", "window.hide"))

        # Whatever the answer, closing the hint included, the window goes.
        request_close(os.environ["DISPLAY"], hint)
        self.shell.wait_for_trace("shell", "window.hide")
        wait_until(lambda: window not in self.shell.windows(MAIN_TITLE), WAIT_GUARD, "the main window to be hidden")
        self.assertNotIn(hint, self.shell.windows(HINT_TITLE))
        self.shell.assert_running()


if __name__ == "__main__":
    harness.main()
