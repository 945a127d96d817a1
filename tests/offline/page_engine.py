"""Runs the offline start page in a real WebKitGTK 4.1 web view with the page's timers under the
test's control.

The page is served under a scheme of the test's own, as the shell serves it under its own. A user
script that runs before the page's script defines the bootstrap global, replaces setTimeout and
clearTimeout with a recorder whose timers fire only when the test says so, watches fetch (and
answers it without any network for hosts other than 127.0.0.1), and notes the window's own
property names so that a test can see what the page added.
"""

import json
import os
import sys
import urllib.parse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from main_loop import WAIT_GUARD, spin_until  # noqa: E402,F401

SCHEME = "quillmore-offline-test"
HANDLER = "offlineTest"

_HARNESS = r"""
(function () {
  "use strict";
  var setup = %(setup)s;
  var post = function (message) { window.webkit.messageHandlers.%(handler)s.postMessage(message); };
  var timers = [];
  window.setTimeout = function (callback, delay) {
    var timer = { id: timers.length + 1, delay: delay, callback: callback, state: "pending" };
    timers.push(timer);
    post({ kind: "timer", id: timer.id, delay: delay });
    return timer.id;
  };
  window.clearTimeout = function (id) {
    var timer = timers[id - 1];
    if (timer && timer.state === "pending") {
      timer.state = "cleared";
      post({ kind: "clear", id: id });
    }
  };
  var realFetch = window.fetch;
  var signals = [];
  window.fetch = function (resource, init) {
    var url = String(resource);
    signals.push(init && init.signal);
    post({ kind: "fetch", url: url, mode: init && init.mode, cache: init && init.cache,
           signal: !!(init && init.signal) });
    // Only 127.0.0.1 is ever contacted; any other host answers here, as it would when online.
    if (new URL(url).hostname !== "127.0.0.1") return Promise.resolve(new Response(""));
    return realFetch.apply(this, arguments);
  };
  if ("bootstrap" in setup) window.__QUILLMORE_DESKTOP = setup.bootstrap;
  if ("language" in setup) {
    Object.defineProperty(navigator, "language", { configurable: true, get: function () {
      return setup.language === null ? undefined : setup.language;
    } });
  }
  if (setup.withoutAbortController) delete window.AbortController;
  window.__offlineTest = {
    timers: function () {
      return timers.map(function (t) { return { id: t.id, delay: t.delay, state: t.state }; });
    },
    fire: function (id) {
      var timer = timers[id - 1];
      if (!timer || timer.state !== "pending") throw new Error("timer " + id + " is not pending");
      timer.state = "fired";
      timer.callback();
      return true;
    },
    signalAborted: function (index) { return !!(signals[index] && signals[index].aborted); },
    state: function () {
      var body = document.body;
      var retry = document.getElementById("retry");
      return {
        title: document.getElementById("title").textContent,
        status: document.getElementById("status").textContent,
        retry: retry.textContent,
        retryShown: getComputedStyle(retry).display !== "none",
        classes: Array.prototype.slice.call(body.classList).sort(),
        opacity: getComputedStyle(body).opacity
      };
    },
    ownGlobalsBefore: null
  };
  window.__offlineTest.ownGlobalsBefore = Object.getOwnPropertyNames(window);
})();
"""


class Engine:
    """One web view for the whole test process; each case loads the page afresh into it."""

    def __init__(self, page_bytes):
        Gtk.init([])
        self.page_bytes = page_bytes
        self.pages = {}
        self.messages = []
        self.navigations = []
        self.finished = []
        self._loads = 0

        self.context = WebKit2.WebContext.new_ephemeral()
        self.context.register_uri_scheme(SCHEME, self._serve)
        self.content = WebKit2.UserContentManager()
        self.content.connect("script-message-received::" + HANDLER, self._on_message)
        if not self.content.register_script_message_handler(HANDLER):
            raise RuntimeError("cannot register the script message handler")
        self.view = WebKit2.WebView(web_context=self.context, user_content_manager=self.content)
        self.view.connect("decide-policy", self._decide_policy)
        self.view.connect("load-changed", self._on_load_changed)
        self.window = Gtk.OffscreenWindow()
        self.window.set_default_size(800, 600)
        self.window.add(self.view)
        self.window.show_all()

    def _serve(self, request):
        body = self.pages.get(request.get_path())
        if body is None:
            request.finish_error(GLib.Error.new_literal(Gio.io_error_quark(), "no such page",
                                                        Gio.IOErrorEnum.NOT_FOUND))
            return
        stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(body))
        request.finish(stream, len(body), "text/html; charset=utf-8")

    def _on_message(self, _manager, result):
        self.messages.append(json.loads(result.get_js_value().to_json(0)))

    def _decide_policy(self, _view, decision, kind):
        if kind != WebKit2.PolicyDecisionType.NAVIGATION_ACTION:
            return False
        uri = decision.get_navigation_action().get_request().get_uri()
        self.navigations.append(uri)
        parsed = urllib.parse.urlsplit(uri)
        if parsed.scheme != SCHEME and parsed.hostname != "127.0.0.1":
            decision.ignore()  # the network beyond this machine is never reached
            return True
        return False

    def _on_load_changed(self, view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            self.finished.append(view.get_uri())

    def open(self, setup, page_bytes=None):
        """Loads the page with the harness configured by `setup` (keys: bootstrap, language,
        withoutAbortController) and returns once the page's script has run."""
        self._loads += 1
        path = "/%d/index.html" % self._loads
        self.pages[path] = page_bytes if page_bytes is not None else self.page_bytes
        self.messages.clear()
        self.navigations.clear()
        self.finished.clear()
        self.content.remove_all_scripts()
        source = _HARNESS % {"setup": json.dumps(setup), "handler": HANDLER}
        self.content.add_script(WebKit2.UserScript.new(
            source, WebKit2.UserContentInjectedFrames.TOP_FRAME,
            WebKit2.UserScriptInjectionTime.START, None, None))
        uri = "%s://page%s" % (SCHEME, path)
        self.view.load_uri(uri)
        spin_until(lambda: uri in self.finished, WAIT_GUARD, "the offline page to load")
        return Page(self, uri)


class Page:
    def __init__(self, engine, uri):
        self.engine = engine
        self.uri = uri

    def js(self, expression):
        """Evaluates an expression in the page and answers its value through JSON."""
        if self.engine.view.get_uri() != self.uri:
            raise AssertionError("the page has been replaced by %s" % self.engine.view.get_uri())
        box = {}

        def done(view, result):
            try:
                box["value"] = view.evaluate_javascript_finish(result).to_string()
            except GLib.Error as error:
                box["error"] = error.message

        script = "JSON.stringify((function () { return %s; })()) || 'null'" % expression
        self.engine.view.evaluate_javascript(script, -1, None, None, None, done)
        spin_until(lambda: box, WAIT_GUARD, "a script result")
        if "error" in box:
            raise AssertionError("script failed: %s\n%s" % (box["error"], expression))
        return json.loads(box["value"])

    def state(self):
        return self.js("__offlineTest.state()")

    def timers(self):
        return self.js("__offlineTest.timers()")

    def pending(self):
        return [t for t in self.timers() if t["state"] == "pending"]

    def fire(self, timer_id):
        self.js("__offlineTest.fire(%d)" % timer_id)

    def fetches(self):
        return [m for m in self.engine.messages if m["kind"] == "fetch"]

    def wait_for_fetches(self, count):
        spin_until(lambda: len(self.fetches()) >= count, WAIT_GUARD, "%d probe(s)" % count)

    def pauses(self):
        # A probe's time limit is the only 8000 ms timer; every other timer is a pause, and no
        # pause of the series is 8000 ms long.
        return [t for t in self.timers() if t["delay"] != 8000]

    def wait_for_pause(self, number):
        """Waits until the page has scheduled its pause number `number` and answers its timer."""
        def scheduled():
            pauses = self.pauses()
            return pauses[number - 1] if len(pauses) >= number else None
        return spin_until(scheduled, WAIT_GUARD, "pause number %d" % number)

    def wait_hand_over(self, expected_uri):
        engine = self.engine
        spin_until(lambda: expected_uri in engine.navigations, WAIT_GUARD, "hand-over to " + expected_uri)
        if urllib.parse.urlsplit(expected_uri).hostname == "127.0.0.1":
            spin_until(lambda: expected_uri in engine.finished, WAIT_GUARD, "load of " + expected_uri)
