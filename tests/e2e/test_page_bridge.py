#!/usr/bin/env python3
"""The web-process extension that carries page commands, in a real WebKitGTK web view: every
frame gets `window.__QUILLMORE__.invoke`, each call reaches the web view with the calling frame's
own address (never one the page could choose), and the web view's reply settles the page's
promise. Pages come from two local servers, so that the frames have different origins.
"""

import http.server
import json
import os
import sys
import unittest

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402
from https_service import serve_http  # noqa: E402
from main_loop import WAIT_GUARD, spin_until  # noqa: E402

INVOKE = "quillmore.invoke"
REPLY = "quillmore.invoke.reply"


class Site:
    """Serves fixed pages by path on 127.0.0.1."""

    def __init__(self):
        self.pages = {}
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = site.pages.get(self.path.split("?")[0])
                if body is None:
                    self.send_error(404)
                    return
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server, port, _ = serve_http(Handler)
        self.url = "http://127.0.0.1:%d" % port

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class BridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        Gtk.init([])
        cls.dashboard = Site()
        cls.foreign = Site()
        cls.context = WebKit2.WebContext.new_ephemeral()
        cls.context.set_web_extensions_directory(os.path.join(e2e.ARGS.build_dir, "quillmore-webext"))
        cls.view = WebKit2.WebView(web_context=cls.context)
        cls.view.connect("user-message-received", cls.on_message)
        cls.view.connect("load-changed", cls.on_load)
        cls.window = Gtk.OffscreenWindow()
        cls.window.add(cls.view)
        cls.window.show_all()
        cls.messages = []
        cls.answers = {}  # command -> (resolved?, text)
        cls.loads = []

    @classmethod
    def tearDownClass(cls):
        cls.window.destroy()
        cls.dashboard.close()
        cls.foreign.close()

    @classmethod
    def on_message(cls, _view, message):
        if message.get_name() != INVOKE:
            return False
        command, args, document, current, main_frame = message.get_parameters().unpack()
        cls.messages.append({"command": command, "args": json.loads(args), "document": document,
                             "current": current, "main_frame": main_frame})
        ok, text = cls.answers.get(command, (True, "null"))
        message.send_reply(WebKit2.UserMessage.new(REPLY, GLib.Variant("(bs)", (ok, text))))
        return True

    @classmethod
    def on_load(cls, view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            cls.loads.append(view.get_uri())

    def setUp(self):
        self.messages.clear()
        self.answers.clear()

    def load(self, url):
        self.loads.clear()
        self.view.load_uri(url)
        spin_until(lambda: url in self.loads, WAIT_GUARD, "the load of " + url)

    def call(self, body):
        """Runs an async function body in the main frame and answers its JSON result."""
        box = {}

        def done(view, result):
            try:
                box["value"] = json.loads(view.call_async_javascript_function_finish(result).to_json(0))
            except GLib.Error as error:
                box["error"] = error.message

        self.view.call_async_javascript_function(body, -1, None, None, None, None, done)
        spin_until(lambda: box, WAIT_GUARD, "the script's result")
        if "error" in box:
            raise AssertionError("script failed: " + box["error"])
        return box["value"]

    def invoke(self, expression):
        return self.call("try { return { value: await (%s) }; } catch (e) { return { error: String(e) }; }"
                         % expression)

    def test_the_answer_settles_the_page_promise(self):
        self.dashboard.pages["/"] = "<!doctype html><title>dashboard</title>"
        self.load(self.dashboard.url + "/")
        self.answers["app_info"] = (True, json.dumps({"version": "1.0.5", "list": [1, "two", None]}))
        self.answers["refused"] = (False, "Command refused not allowed by ACL")
        cases = [
            ("window.__QUILLMORE__.invoke('app_info', { a: 1, nested: { b: [true] } })",
             {"value": {"version": "1.0.5", "list": [1, "two", None]}}),
            ("window.__QUILLMORE__.invoke('refused', {})", {"error": "Command refused not allowed by ACL"}),
        ]
        for expression, expected in cases:
            with self.subTest(expression=expression):
                self.assertEqual(self.invoke(expression), expected)
        first = self.messages[0]
        self.assertEqual(first, {"command": "app_info", "args": {"a": 1, "nested": {"b": [True]}},
                                 "document": self.dashboard.url + "/", "current": self.dashboard.url + "/",
                                 "main_frame": True})

    def test_arguments_travel_as_json_and_bad_commands_never_leave_the_page(self):
        self.dashboard.pages["/"] = "<!doctype html><title>dashboard</title>"
        self.load(self.dashboard.url + "/")
        self.assertEqual(self.invoke("window.__QUILLMORE__.invoke('none')"), {"value": None})
        self.assertEqual(self.messages[-1]["args"], None)
        for expression in ("window.__QUILLMORE__.invoke(42, {})", "window.__QUILLMORE__.invoke('a\\u0000b', {})"):
            with self.subTest(expression=expression):
                self.assertTrue(self.invoke(expression)["error"].startswith("TypeError"))
        cyclic = "(function () { var a = {}; a.a = a; return window.__QUILLMORE__.invoke('cyclic', a); })()"
        self.assertTrue(self.invoke(cyclic)["error"].startswith("TypeError"))
        self.assertEqual([m["command"] for m in self.messages], ["none"])

    def test_the_page_cannot_replace_the_bridge(self):
        self.dashboard.pages["/"] = "<!doctype html><title>dashboard</title>"
        self.load(self.dashboard.url + "/")
        result = self.call("""
            var original = window.__QUILLMORE__.invoke;
            try { window.__QUILLMORE__ = { invoke: function () { return 'fake'; } }; } catch (e) {}
            try { window.__QUILLMORE__.invoke = function () { return 'fake'; }; } catch (e) {}
            return window.__QUILLMORE__.invoke === original;""")
        self.assertTrue(result)

    def test_a_frame_of_another_origin_is_reported_with_its_own_address(self):
        self.foreign.pages["/frame.html"] = (
            "<!doctype html><script>window.__QUILLMORE__.invoke('from_frame', { origin: '%s' })</script>"
            % self.dashboard.url)
        self.dashboard.pages["/with-frame"] = '<!doctype html><iframe src="%s/frame.html"></iframe>' % self.foreign.url
        self.load(self.dashboard.url + "/with-frame")
        spin_until(lambda: [m for m in self.messages if m["command"] == "from_frame"], WAIT_GUARD, "the frame's invoke")
        message = [m for m in self.messages if m["command"] == "from_frame"][0]
        # The page claims the dashboard's origin in its arguments; the address is the frame's own.
        self.assertEqual((message["document"], message["current"], message["main_frame"]),
                         (self.foreign.url + "/frame.html", self.foreign.url + "/frame.html", False))

    def test_a_bridge_kept_from_an_earlier_document_names_that_document(self):
        self.dashboard.pages["/host"] = '<!doctype html><iframe id="f" src="/inner"></iframe>'
        self.dashboard.pages["/inner"] = "<!doctype html><title>inner</title>"
        self.foreign.pages["/other"] = "<!doctype html><title>other</title>"
        self.load(self.dashboard.url + "/host")
        result = self.call("""
            var frame = document.getElementById('f');
            if (frame.contentDocument.readyState !== 'complete') {
              await new Promise(function (r) { frame.onload = r; });
            }
            var stale = frame.contentWindow.__QUILLMORE__.invoke;
            await new Promise(function (r) { frame.onload = r; frame.src = '%s/other'; });
            try { await stale('stale', {}); return 'sent'; } catch (e) { return String(e); }
            """ % self.foreign.url)
        sent = [m for m in self.messages if m["command"] == "stale"]
        if result == "sent":
            # The frame now shows another origin, but the call names the document it came from.
            self.assertEqual((sent[0]["document"], sent[0]["current"]),
                             (self.dashboard.url + "/inner", self.foreign.url + "/other"))
        else:
            self.assertEqual((result, sent), ("the page is gone", []))


if __name__ == "__main__":
    e2e.main()
