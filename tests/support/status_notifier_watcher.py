"""A status-notifier watcher of the test's own, on the test's own session bus: it owns
org.kde.StatusNotifierWatcher and says that a host is registered, so that a status item (an
AppIndicator) exports itself; it then reads what a panel would show of each registered item: its
picture (the PNG file the item names, read with GdkPixbuf), its title, its menu through
com.canonical.dbusmenu (labels, enabled states, order), and clicks menu entries and middle-clicks
the item as a user would.
It also records the launcher-badge signal (com.canonical.Unity.LauncherEntry.Update).

Needs the system's GObject bindings (python3-gi): run the test under /usr/bin/python3
(as CTest does)."""

import os

from bus_service import BusService
from desktop_session import WAIT_GUARD, wait_until

_INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""
_PATH = "/StatusNotifierWatcher"
_NAME = "org.kde.StatusNotifierWatcher"
_ITEM = "org.kde.StatusNotifierItem"
_MENU = "com.canonical.dbusmenu"
_LAUNCHER = "com.canonical.Unity.LauncherEntry"


class MenuEntry:
    """One entry of an item's menu as the menu's D-Bus interface describes it."""

    def __init__(self, entry_id, properties, children):
        self.id = entry_id
        self.properties = properties
        self.children = children

    @property
    def separator(self):
        return self.properties.get("type") == "separator"

    @property
    def label(self):
        # dbusmenu labels carry the mnemonic's underscore; a panel shows them without it.
        return self.properties.get("label", "").replace("_", "")

    @property
    def enabled(self):
        return self.properties.get("enabled", True)

    @property
    def visible(self):
        return self.properties.get("visible", True)

    def __repr__(self):
        return "-" if self.separator else "%r%s" % (self.label, "" if self.enabled else " (disabled)")


class StatusNotifierWatcher(BusService):
    """Serves on the bus at `address` from a thread of its own until close(). Start it before the
    program, so that its status item finds a watcher and a host at once."""

    name = _NAME
    path = _PATH
    interface = _INTERFACE
    what = "status-notifier watcher"

    def __init__(self, address):
        self._items = []  # (bus name, object path), in the order they registered
        self._badges = []  # the properties of each launcher-badge signal, as plain dicts
        super().__init__(address)

    def _subscribe(self):
        return [self._connection.signal_subscribe(None, _LAUNCHER, "Update", None, None,
                                                  self._Gio.DBusSignalFlags.NONE, self._badge_signal)]

    def _method(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = parameters.unpack()
            # An item names either its bus name or, as AppIndicator does, its object path.
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self._changed:
                self._items.append(item)
                self._changed.notify_all()
            invocation.return_value(None)
            connection.emit_signal(None, _PATH, _NAME, "StatusNotifierItemRegistered",
                                   self._GLib.Variant("(s)", (item[0] + item[1],)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)

    def _property(self, connection, sender, path, interface, name):
        GLib = self._GLib
        if name == "RegisteredStatusNotifierItems":
            with self._changed:
                return GLib.Variant("as", [bus + path for bus, path in self._items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def _badge_signal(self, connection, sender, path, interface, signal, parameters):
        app_uri, properties = parameters.unpack()
        with self._changed:
            self._badges.append(dict(properties, app_uri=app_uri))
            self._changed.notify_all()

    # --- what the tests use ----------------------------------------------------------------------

    def wait_for_item(self, item_id=None, timeout=WAIT_GUARD):
        """The first registered item (whose Id property is `item_id`, when given) as a StatusItem."""
        def found():
            with self._changed:
                items = list(self._items)
            for bus, path in items:
                item = StatusItem(self, bus, path)
                if item_id is None or item.property("Id") == item_id:
                    return item
            return None
        return wait_until(found, timeout, "a status item%s" % (" " + item_id if item_id else ""))

    def wait_for_item_with_menu(self, timeout=WAIT_GUARD):
        """The first registered item, once its menu can be read."""
        item = self.wait_for_item(timeout=timeout)
        wait_until(lambda: item.menu(), WAIT_GUARD, "the status item's menu")
        return item

    def badges(self):
        """Every launcher-badge update so far: dicts with count, count-visible and app_uri."""
        with self._changed:
            return list(self._badges)

    def wait_for_badge(self, condition, timeout=WAIT_GUARD):
        return wait_until(lambda: next((b for b in self.badges() if condition(b)), None), timeout,
                          "a launcher badge update")

    def call(self, bus, path, interface, method, parameters, reply_type):
        Gio, GLib = self._Gio, self._GLib
        reply = self._connection.call_sync(bus, path, interface, method, parameters,
                                           GLib.VariantType.new(reply_type) if reply_type else None,
                                           Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply is not None else None


class StatusItem:
    """A registered status item, read anew at every call, as a panel would."""

    def __init__(self, watcher, bus, path):
        self.watcher, self.bus, self.path = watcher, bus, path

    def property(self, name):
        GLib = self.watcher._GLib
        try:
            (value,) = self.watcher.call(self.bus, self.path, "org.freedesktop.DBus.Properties", "Get",
                                         GLib.Variant("(ss)", (_ITEM, name)), "(v)")
        except GLib.Error:
            return None
        return value

    def title(self):
        return self.property("Title")

    def picture_file(self):
        """The PNG file the item shows: its IconName, as a path or as a name in its IconThemePath."""
        name = self.property("IconName") or ""
        if os.path.isabs(name):
            return name
        folder = self.property("IconThemePath") or ""
        for candidate in (os.path.join(folder, name), os.path.join(folder, name + ".png")):
            if folder and os.path.isfile(candidate):
                return candidate
        return None

    def picture(self):
        """The picture as (width, height, pixel(x, y) -> (r, g, b, a)), or None."""
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf
        path = self.picture_file()
        if not path:
            return None
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
        width, height = pixbuf.get_width(), pixbuf.get_height()
        channels, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
        data = pixbuf.get_pixels()

        def pixel(x, y):
            at = y * stride + x * channels
            return tuple(data[at:at + 3]) + ((data[at + 3],) if channels == 4 else (255,))
        return width, height, pixel

    def menu(self):
        """The top level of the item's menu: MenuEntry objects in order (hidden ones left out)."""
        GLib = self.watcher._GLib
        menu_path = self.property("Menu")
        _, layout = self.watcher.call(self.bus, menu_path, _MENU, "GetLayout",
                                      GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")

        def entry(node):
            entry_id, properties, children = node
            return MenuEntry(entry_id, dict(properties), [entry(child) for child in children])
        return [child for child in entry(layout).children if child.visible]

    def activate_secondarily(self, method="SecondaryActivate"):
        """What a panel calls on a middle click: SecondaryActivate (at a point), or AppIndicator's
        own XAyatanaSecondaryActivate (with a time stamp)."""
        GLib = self.watcher._GLib
        parameters = GLib.Variant("(u)", (0,)) if method == "XAyatanaSecondaryActivate" else GLib.Variant("(ii)", (0, 0))
        self.watcher.call(self.bus, self.path, _ITEM, method, parameters, None)

    def click(self, label):
        """Clicks the top-level menu entry with this label (Event "clicked")."""
        GLib = self.watcher._GLib
        matches = [e for e in self.menu() if e.label == label]
        if not matches:
            raise AssertionError("no menu entry %r in %r" % (label, self.menu()))
        self.watcher.call(self.bus, self.property("Menu"), _MENU, "Event",
                          GLib.Variant("(isvu)", (matches[0].id, "clicked", GLib.Variant("i", 0), 0)), None)
