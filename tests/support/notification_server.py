"""A desktop notification service of the test's own, on the test's own session bus: it owns
org.freedesktop.Notifications, records every Notify call (the program's, from a build-tree run or
an installed copy) and emits the service's signals when the test says, as a user's click would.
It reads body markup or not (its GetCapabilities answer lists "body-markup" or leaves it out), or
never answers GetCapabilities at all.

Needs the system's GObject bindings (python3-gi): a test that uses it runs under /usr/bin/python3,
as CTest runs them all."""

from bus_service import BusService
from desktop_session import WAIT_GUARD, wait_until


_INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""
_PATH = "/org/freedesktop/Notifications"
_NAME = "org.freedesktop.Notifications"


class NotificationServer(BusService):
    """Serves on the bus at `address` from a thread of its own until close().

    Each recorded call is a dict: id, app_name, replaces_id, app_icon, summary, body, actions
    (a list), hints (a dict of plain Python values), expire_timeout.

    body_markup: whether its capabilities list "body-markup"; None: GetCapabilities is recorded
    (capability_calls) and never answered."""

    name = _NAME
    path = _PATH
    interface = _INTERFACE
    what = "notification service"

    def __init__(self, address, body_markup=True):
        self.calls = []
        self.capability_calls = 0
        self._body_markup = body_markup
        self._unanswered = []
        self._next_id = 100
        super().__init__(address)

    def _method(self, connection, sender, path, interface, method, parameters, invocation):
        GLib = self._GLib
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire = parameters.unpack()
            with self._changed:
                self._next_id += 1
                call = {"id": self._next_id, "app_name": app_name, "replaces_id": replaces_id, "app_icon": app_icon,
                        "summary": summary, "body": body, "actions": list(actions), "hints": dict(hints),
                        "expire_timeout": expire, "sender": sender}
                # The answer goes out before a test can see the call: a signal the test then sends
                # about this notification follows the answer that gave the program its id.
                invocation.return_value(GLib.Variant("(u)", (call["id"],)))
                self.calls.append(call)
                self._changed.notify_all()
        elif method == "CloseNotification":
            (notification,) = parameters.unpack()
            invocation.return_value(None)
            self.emit("NotificationClosed", GLib.Variant("(uu)", (notification, 3)))
        elif method == "GetCapabilities":
            with self._changed:
                self.capability_calls += 1
                if self._body_markup is None:
                    self._unanswered.append(invocation)  # held, so that nothing answers for the service
                else:
                    markup = ["body-markup"] if self._body_markup else []
                    invocation.return_value(GLib.Variant("(as)", (["actions", "body", "sound"] + markup,)))
                self._changed.notify_all()
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test notifications", "Quillmore tests", "1.0", "1.2")))

    # --- what the tests use ----------------------------------------------------------------------

    def wait_for_calls(self, count, timeout=WAIT_GUARD):
        """The first `count` Notify calls, once that many have arrived."""
        with self._changed:
            wait_until(lambda: len(self.calls) >= count, timeout,
                       lambda: "%d notification(s); got %r" % (count, self.calls),
                       interval=timeout, changed=self._changed)
            return list(self.calls[:count])

    def recorded(self):
        with self._changed:
            return list(self.calls)

    def invoke_action(self, notification, action="default"):
        """What the service sends when the user clicks the notification (its default action)."""
        self.emit("ActionInvoked", self._GLib.Variant("(us)", (notification, action)))
