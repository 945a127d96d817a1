"""What a screen reader sees of a program's windows, for the tests that must read a dialog's text
or choose a menu item: the accessibility bus (AT-SPI) of a test's own, and a few readers over it.

GTK programs reach the accessibility bus through the session bus's org.a11y.Bus, which the test's
session bus does not activate (tests/session-bus.conf): AccessibilityBus starts its launcher
itself and ends it. A program is seen only when it runs without NO_AT_BRIDGE=1.

Needs the system's GObject bindings with the AT-SPI typelib (python3-gi, gir1.2-atspi-2.0) and
at-spi2-core, so a test that uses it runs under /usr/bin/python3
(as CTest runs them)."""

import contextlib
import os
import shutil
import subprocess
import tempfile

from desktop_session import WAIT_GUARD, end_process_group, wait_until

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# The accessible names GTK gives a message dialog of each kind.
DIALOG_KINDS = {"Information": "info", "Warning": "warning", "Error": "error", "Question": "question"}

_Atspi = None

# The accessibility registry's name on the accessibility bus.
REGISTRY = "org.a11y.atspi.Registry"


def _atspi():
    global _Atspi
    if _Atspi is None:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        _Atspi = Atspi
    return _Atspi


@contextlib.contextmanager
def _bus(address):
    """A connection of its own to the bus at `address`, closed after use."""
    from gi.repository import Gio
    connection = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    try:
        yield connection
    finally:
        connection.close_sync(None)


def _call(address, destination, path, interface, method, parameters=None, timeout_ms=-1):
    from gi.repository import Gio
    with _bus(address) as connection:
        return connection.call_sync(destination, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE,
                                    timeout_ms, None).unpack()


def _bus_has(address, name):
    from gi.repository import GLib
    return _call(address, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                 GLib.Variant("(s)", (name,)))[0]


def _start_service(address, name):
    """Starts the activatable service `name` on the bus at `address`, waiting for its start."""
    from gi.repository import GLib
    _call(address, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
          GLib.Variant("(su)", (name, 0)), timeout_ms=60000)


def _accessibility_bus_address(address):
    """The accessibility bus's own address, as the launcher on the session bus at `address` gives it."""
    return _call(address, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")[0]


class AccessibilityBus:
    """The accessibility bus of the session bus at `address` (with its registry, which its own bus
    starts), until close(). This process reads it through the same session bus.

    runtime_dir: the folder for the bus's socket (default: a new temporary one, removed on close).
    Never the user's own: the launcher would put it in the user's cache folder under the display's
    number, where tests running side by side on displays of the same number in other namespaces
    would take each other's."""

    def __init__(self, address, display, runtime_dir=None):
        if not os.access(LAUNCHER, os.X_OK):
            raise RuntimeError("no %s (Debian package at-spi2-core)" % LAUNCHER)
        self._own_runtime_dir = runtime_dir is None
        if runtime_dir is None:
            runtime_dir = tempfile.mkdtemp(prefix="quillmore-a11y-")
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        self.runtime_dir = runtime_dir
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=display, XDG_RUNTIME_DIR=runtime_dir)
        self.process = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        wait_until(lambda: _bus_has(address, "org.a11y.Bus"), WAIT_GUARD, "the accessibility bus launcher")
        # The registry is started on demand, by the first program that registers. A program
        # registers once, as its toolkit starts, and one whose call waited on the registry's start
        # on a loaded machine never showed on the accessibility bus: the registry is up before.
        a11y_address = _accessibility_bus_address(address)
        _start_service(a11y_address, REGISTRY)
        wait_until(lambda: _bus_has(a11y_address, REGISTRY), WAIT_GUARD, "the accessibility registry")
        # AT-SPI in this process finds the accessibility bus through the session bus.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address

    def close(self):
        end_process_group(self.process)
        if self._own_runtime_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)


def _walk(node):
    """node and its descendants, depth first, as (node, role name, name); objects that went away
    while we looked are skipped."""
    try:
        role, name, count = node.get_role_name(), node.get_name(), node.get_child_count()
    except Exception:  # noqa: BLE001 - a defunct object raises GLib.Error
        return
    yield node, role, name
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:  # noqa: BLE001
            continue
        if child is not None:
            yield from _walk(child)


def application(pid, timeout=60):
    """The accessible application of the process pid, once it has registered. A program registers
    only once its toolkit is up, which takes its time while a whole suite starts web views at once."""
    Atspi = _atspi()

    def find():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # noqa: BLE001
                continue
        return None
    return wait_until(find, timeout, "process %d on the accessibility bus" % pid)


class MessageDialog:
    """A message dialog as a user reads it: its kind ("info", "warning", "error"), its texts (the
    heading, then the message) and its buttons by label."""

    def __init__(self, node, kind, texts, buttons):
        self.node, self.kind, self.texts, self.buttons = node, kind, texts, buttons

    def __repr__(self):
        return "MessageDialog(%s, %r, %r)" % (self.kind, self.texts, sorted(self.buttons))

    def press(self, label):
        press(self.buttons[label])


def message_dialogs(app):
    """The application's open message dialogs, oldest first."""
    dialogs = []
    # Dialogs are top-level windows: the application's own children.
    for i in range(app.get_child_count()):
        try:
            node = app.get_child_at_index(i)
            role, name = node.get_role_name(), node.get_name()
        except Exception:  # noqa: BLE001 - a window that went away while we looked
            continue
        if role != "alert" or name not in DIALOG_KINDS:
            continue
        texts, buttons = [], {}
        for child, child_role, child_name in _walk(node):
            if child_role == "label" and child_name:
                texts.append(child_name)
            elif child_role == "push button":
                buttons[child_name] = child
        dialogs.append(MessageDialog(node, DIALOG_KINDS[name], texts, buttons))
    return dialogs


def wait_for_message_dialogs(app, count, timeout=WAIT_GUARD):
    """Waits until the application shows at least `count` message dialogs; all of them."""
    return wait_until(lambda: (lambda found: found if len(found) >= count else None)(message_dialogs(app)),
                      timeout, "%d message dialog(s)" % count)


def press(node):
    """The accessible's first action: a button's or a menu item's click."""
    _atspi().Action.do_action(node, 0)


def choose_menu_item(app, *labels, timeout=WAIT_GUARD):
    """Chooses a menu item of the application's menu bar by its labels from the top ("Quillmore",
    "Check for Updates…"), opening each menu on the way as a click would."""
    node = app
    for depth, label in enumerate(labels):
        roles = ("menu",) if depth < len(labels) - 1 else ("menu item", "check menu item")
        parent = node

        def find():
            for child, role, name in _walk(parent):
                if role in roles and name == label:
                    return child
            return None
        node = wait_until(find, timeout, "the menu item %r" % " › ".join(labels[:depth + 1]))
        press(node)
    return node
