#!/usr/bin/env python3
"""The offline start page in a real WebKitGTK engine: probing, hand-over, pauses, the retry
button, the `online` event, languages, look and hygiene.

Run as `/usr/bin/python3 test_offline_page.py [--program P] [--build-dir B] [--source-dir S]` under a
display (scripts/test provides one; by hand: `xvfb-run -a /usr/bin/python3 tests/offline/test_offline_page.py`).
"""

import argparse
import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from local_servers import AnsweringHost, HangingHost, RefusingPort  # noqa: E402
import page_engine  # noqa: E402

FALLBACK = "https://app.quillmore.example"
ENGLISH = {
    "opening": "Opening\u2026",
    "offline": "Can't reach Quillmore",
    "hint": "Check your internet connection. We keep trying automatically.",
    "retry": "Try again",
}
GERMAN = {
    "opening": "Wird ge\u00f6ffnet\u2026",
    "offline": "Quillmore ist nicht erreichbar",
    "hint": "Pr\u00fcfe deine Internetverbindung. Wir versuchen es automatisch weiter.",
    "retry": "Erneut versuchen",
}
PROBE_PATH = re.compile(r"^/\?desktop-check=(\d+)$")

ENGINE = None
PAGE_BYTES = None
SOURCE_DIR = None


# Each trigger and the reading run in one script turn, so the probe cannot end in between.
CLICK_RETRY_AND_READ_STATE = '(document.getElementById("retry").click(), __offlineTest.state())'
ONLINE_EVENT_AND_READ_STATE = '(window.dispatchEvent(new Event("online")), __offlineTest.state())'


class OfflinePageTest(unittest.TestCase):
    maxDiff = None

    def host(self, kind, *args):
        server = kind(*args)
        self.addCleanup(server.close)
        return server

    def open(self, app_url=None, **setup):
        if app_url is not None:
            setup.setdefault("bootstrap", {"appUrl": app_url})
        return ENGINE.open(setup, setup.pop("page_bytes", None))

    def assert_offline(self, state, texts=ENGLISH):
        self.assertEqual(
            (state["title"], state["status"], state["retry"], state["retryShown"], state["classes"]),
            (texts["offline"], texts["hint"], texts["retry"], True, ["offline"]))

    def assert_opening(self, state, texts=ENGLISH):
        self.assertEqual(
            (state["title"], state["status"], state["retry"], state["retryShown"], state["classes"]),
            ("Quillmore", texts["opening"], texts["retry"], False, ["checking"]))

    # Hand-over ------------------------------------------------------------------------------

    def test_any_answer_hands_over_to_the_dashboard_root(self):
        for status in (200, 500):
            with self.subTest(status=status):
                dashboard = self.host(AnsweringHost, status)
                page = self.open(dashboard.url)
                history_before = ENGINE.view.get_back_forward_list().get_length()
                page.wait_hand_over(dashboard.url + "/")

                probe_path, probe_headers = dashboard.requests[0]
                match = PROBE_PATH.match(probe_path)
                self.assertIsNotNone(match, "probe request path %r" % probe_path)
                self.assertLess(abs(int(match.group(1)) - time.time() * 1000), 300000,
                                "the probe carries the current time in milliseconds")
                self.assertEqual(probe_headers.get("Sec-Fetch-Mode"), "no-cors")
                self.assertEqual(dashboard.paths()[1:], ["/"])

                fetches = page.fetches()
                self.assertEqual(len(fetches), 1)
                self.assertEqual(
                    (fetches[0]["url"], fetches[0]["mode"], fetches[0]["cache"], fetches[0]["signal"]),
                    (dashboard.url + probe_path, "no-cors", "no-store", True))

                timers = [m for m in ENGINE.messages if m["kind"] in ("timer", "clear")]
                self.assertEqual(timers, [{"kind": "timer", "id": 1, "delay": 8000},
                                          {"kind": "clear", "id": 1}],
                                 "the time limit is set and cleared on the answer, nothing else")

                self.assertEqual(ENGINE.view.get_uri(), dashboard.url + "/")
                self.assertEqual(ENGINE.view.get_back_forward_list().get_length(), history_before,
                                 "the page replaces itself without a new history entry")

    def test_hand_over_opens_the_bootstrap_path(self):
        cases = [
            ("/inbox/42?tab=open", "/inbox/42?tab=open"),
            ("/settings", "/settings"),
            ("", "/"),
            (None, "/"),
        ]
        for path, opened in cases:
            with self.subTest(path=path):
                dashboard = self.host(AnsweringHost, 200)
                bootstrap = {"appUrl": dashboard.url}
                if path is not None:
                    bootstrap["path"] = path
                page = self.open(bootstrap=bootstrap)
                page.wait_hand_over(dashboard.url + opened)
                self.assertEqual(ENGINE.view.get_uri(), dashboard.url + opened)

    def test_a_route_the_shell_hands_over_while_offline_is_opened_when_the_dashboard_answers(self):
        refused = RefusingPort()
        page = self.open(refused.url)
        pause = page.wait_for_pause(1)
        route = "/inbox/7?tab=open"
        # The shell's own script for a route, as it runs it in whatever page the window shows. Its
        # address for a load of the route refuses too, so such a load could only end in an error
        # page, and it is told apart from the start page's hand-over.
        unreachable = self.host(RefusingPort)
        with open(os.path.join(SOURCE_DIR, "src", "links", "bridge_script.js"), encoding="utf-8") as f:
            template = f.read().rstrip("\n")
        # The harness serves the start page under its own scheme, so the script is told that one.
        values = {"CALL": "b.navigate(%s)" % json.dumps(route), "START_PAGE_SCHEME": json.dumps(page_engine.SCHEME),
                  "BASE_ADDRESS": json.dumps(unreachable.url), "ROUTE": json.dumps(route)}
        page.js(re.sub(r"\{\{([A-Z_]+)\}\}", lambda m: values[m.group(1)], template))
        self.assert_offline(page.state())

        refused.close()
        dashboard = self.host(AnsweringHost, 200, refused.port)
        page.fire(pause["id"])
        page.wait_hand_over(dashboard.url + route)
        self.assertEqual(ENGINE.navigations, [page.uri, dashboard.url + route],
                         "the start page stayed until its own hand-over")

    def test_without_an_app_url_the_built_in_address_is_probed_and_opened(self):
        cases = [
            ("no global", {}),
            ("null global", {"bootstrap": None}),
            ("empty global", {"bootstrap": {}}),
            ("empty appUrl", {"bootstrap": {"appUrl": ""}}),
        ]
        for name, setup in cases:
            with self.subTest(name):
                page = self.open(**setup)
                # The harness answers hosts other than 127.0.0.1 itself and blocks their loading.
                page.wait_hand_over(FALLBACK + "/")
                probe = page.fetches()[0]["url"]
                self.assertTrue(PROBE_PATH.match(probe[len(FALLBACK):]) and probe.startswith(FALLBACK),
                                "probe address %r" % probe)

    # Failures and pauses -------------------------------------------------------------------

    def test_a_probe_without_answer_is_aborted_after_8000_ms(self):
        dashboard = self.host(HangingHost)
        page = self.open(dashboard.url)
        page_engine.spin_until(lambda: dashboard.request_lines, page_engine.WAIT_GUARD, "the probe to reach the host")
        self.assertEqual(page.pending(), [{"id": 1, "delay": 8000, "state": "pending"}])
        state = page.state()
        self.assert_opening(state)
        self.assertEqual(state["opacity"], "0.7")

        page.fire(1)
        self.assertEqual(page.wait_for_pause(1)["delay"], 5000)
        self.assertTrue(page.js("__offlineTest.signalAborted(0)"))
        state = page.state()
        self.assert_offline(state)
        self.assertEqual(state["opacity"], "1")

    def test_without_abort_controller_a_probe_has_no_time_limit(self):
        dashboard = self.host(HangingHost)
        page = self.open(dashboard.url, withoutAbortController=True)
        page_engine.spin_until(lambda: dashboard.request_lines, page_engine.WAIT_GUARD, "the probe to reach the host")
        self.assertFalse(page.fetches()[0]["signal"])
        self.assertEqual(page.timers(), [])
        self.assert_opening(page.state())

    def test_pauses_grow_by_five_seconds_up_to_thirty(self):
        refused = self.host(RefusingPort)
        page = self.open(refused.url)
        delays = []
        for number in range(1, 9):
            pause = page.wait_for_pause(number)
            delays.append(pause["delay"])
            self.assertEqual(page.pending(), [pause], "one scheduled probe after failure %d" % number)
            self.assert_offline(page.state())
            page.fire(pause["id"])
        self.assertEqual(delays, [5000, 10000, 15000, 20000, 25000, 30000, 30000, 30000])
        self.assertEqual(len(page.fetches()), 9)
        limits = [t for t in page.timers() if t["delay"] == 8000]
        self.assertEqual(len(limits), 9)
        self.assertTrue(all(t["state"] == "cleared" for t in limits[:8]),
                        "each failed probe clears its time limit")

    def test_retry_button_and_online_event_probe_at_once_and_continue_the_series(self):
        # (trigger, texts while its probe runs)
        cases = [
            ("button", CLICK_RETRY_AND_READ_STATE,
             {"title": "Quillmore", "status": ENGLISH["opening"], "retryShown": False,
              "classes": ["checking"]}),
            ("online", ONLINE_EVENT_AND_READ_STATE,
             {"title": ENGLISH["offline"], "status": ENGLISH["hint"], "retryShown": True,
              "classes": ["checking", "offline"]}),
        ]
        for name, trigger, during in cases:
            with self.subTest(name):
                refused = self.host(RefusingPort)
                page = self.open(refused.url)
                first_pause = page.wait_for_pause(1)
                self.assertEqual(first_pause["delay"], 5000)

                state = page.js(trigger)
                self.assertEqual({key: state[key] for key in during}, during)
                self.assertEqual(len(page.fetches()), 2, "the trigger probes at once")
                self.assertEqual(page.timers()[first_pause["id"] - 1]["state"], "cleared",
                                 "the scheduled probe is cancelled")

                self.assertEqual(page.wait_for_pause(2)["delay"], 10000,
                                 "the attempt count goes on")
                self.assert_offline(page.state())

    def test_concurrent_failures_keep_only_the_newest_pause(self):
        dashboard = self.host(HangingHost)
        page = self.open(dashboard.url)
        page.wait_for_fetches(1)
        page.fire(1)  # the first probe's time limit
        page.wait_for_pause(1)

        page.js('window.dispatchEvent(new Event("online"))')
        page.js('document.getElementById("retry").click()')
        page.wait_for_fetches(3)
        limits = [t for t in page.pending() if t["delay"] == 8000]
        self.assertEqual(len(limits), 2, "two probes run side by side")

        page.fire(limits[0]["id"])
        older = page.wait_for_pause(2)
        page.fire(limits[1]["id"])
        newer = page.wait_for_pause(3)
        self.assertEqual((older["delay"], newer["delay"]), (15000, 15000),
                         "both failures count from the shared attempt counter")

        page.js('document.getElementById("retry").click()')
        by_id = {t["id"]: t["state"] for t in page.timers()}
        self.assertEqual((by_id[older["id"]], by_id[newer["id"]]), ("pending", "cleared"))

    # Language, structure, look, hygiene ----------------------------------------------------

    def test_language_follows_the_lower_case_de_prefix(self):
        cases = [("de", GERMAN), ("de-AT", GERMAN), ("de_CH", GERMAN),
                 ("DE", ENGLISH), ("De-de", ENGLISH), ("en-US", ENGLISH), ("", ENGLISH),
                 (None, ENGLISH)]
        for language, texts in cases:
            with self.subTest(language=language):
                dashboard = self.host(HangingHost)
                page = self.open(dashboard.url, language=language)
                page.wait_for_fetches(1)
                self.assert_opening(page.state(), texts)
                page.fire(1)
                page.wait_for_pause(1)
                self.assert_offline(page.state(), texts)
                self.assertEqual(page.js('(document.getElementById("retry").click(), '
                                         '__offlineTest.state().title)'), "Quillmore")

    def test_page_structure(self):
        dashboard = self.host(HangingHost)
        page = self.open(dashboard.url)
        structure = page.js("""{
            lang: document.documentElement.lang,
            charset: document.characterSet,
            title: document.title,
            viewport: document.querySelector('meta[name="viewport"]').content.replace(/\\s/g, ""),
            logoHidden: document.querySelector("main > svg").getAttribute("aria-hidden"),
            order: Array.prototype.map.call(document.querySelector("main").children,
                                            function (e) { return e.tagName + "#" + e.id; })
        }""")
        self.assertEqual(structure, {
            "lang": "en", "charset": "UTF-8", "title": "Quillmore",
            "viewport": "width=device-width,initial-scale=1", "logoHidden": "true",
            "order": ["svg#", "H1#title", "P#status", "BUTTON#retry"],
        })
        self.assertEqual(PAGE_BYTES.count(FALLBACK.encode()), 1,
                         "the build replaces the one fallback address when it sets another host")

    def test_look_in_light_and_dark_schemes(self):
        look = """{
            text: getComputedStyle(document.body).color,
            background: getComputedStyle(document.body).backgroundColor,
            status: getComputedStyle(document.getElementById("status")).color,
            accent: getComputedStyle(document.getElementById("retry")).backgroundColor,
            font: getComputedStyle(document.body).fontSize + "/" + getComputedStyle(document.body).lineHeight,
            selectable: getComputedStyle(document.body).webkitUserSelect,
            logo: getComputedStyle(document.querySelector("svg")).width,
            opacity: getComputedStyle(document.body).opacity
        }"""
        cases = [
            (False, "rgb(17, 24, 39)", "rgb(107, 114, 128)", "rgb(255, 255, 255)"),
            (True, "rgb(243, 244, 246)", "rgb(156, 163, 175)", "rgb(15, 17, 21)"),
        ]
        settings = page_engine.Gtk.Settings.get_default()
        self.addCleanup(settings.set_property, "gtk-application-prefer-dark-theme", False)
        for dark, text, muted, background in cases:
            with self.subTest(dark=dark):
                settings.set_property("gtk-application-prefer-dark-theme", dark)
                dashboard = self.host(HangingHost)
                page = self.open(dashboard.url)
                page.wait_for_fetches(1)
                self.assertEqual(page.js(look), {
                    "text": text, "background": background, "status": muted,
                    "accent": "rgb(42, 64, 253)", "font": "15px/22.5px", "selectable": "none",
                    "logo": "72px", "opacity": "0.7"})
                page.fire(1)
                page.wait_for_pause(1)
                offline = page.js(look)
                self.assertEqual((offline["status"], offline["opacity"]), (text, "1"),
                                 "offline, the hint takes the text colour and the page is opaque")

    def test_page_defines_no_global(self):
        leaky = PAGE_BYTES.replace(b"</body>", b"<script>var leakedAttempt = 0;</script></body>")
        self.assertNotEqual(leaky, PAGE_BYTES)
        added = ("Object.getOwnPropertyNames(window).filter(function (name) {"
                 " return __offlineTest.ownGlobalsBefore.indexOf(name) < 0; })")
        # The leaky copy shows that the comparison sees a global when there is one.
        for name, page_bytes, expected in [("page", PAGE_BYTES, []),
                                           ("leaky copy", leaky, ["leakedAttempt"])]:
            with self.subTest(name):
                refused = self.host(RefusingPort)
                page = self.open(refused.url, page_bytes=page_bytes)
                page.wait_for_pause(1)
                self.assertEqual(page.js(added), expected)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program")
    parser.add_argument("--build-dir")
    parser.add_argument("--source-dir",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    options, rest = parser.parse_known_args()

    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("no display: run under xvfb-run (scripts/test provides one)")

    global ENGINE, PAGE_BYTES, SOURCE_DIR
    SOURCE_DIR = options.source_dir
    with open(os.path.join(options.source_dir, "offline", "index.html"), "rb") as page_file:
        PAGE_BYTES = page_file.read()
    ENGINE = page_engine.Engine(PAGE_BYTES)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
