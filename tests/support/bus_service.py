"""A D-Bus service of a test's own: it owns a well-known name on the test's session bus and serves
one interface from a thread with a main context of its own, until close(). Subclasses answer in
_method (and _property), and may subscribe to signals in _subscribe.

Needs the system's GObject bindings (python3-gi): a test that uses it runs under /usr/bin/python3
(as CTest runs them)."""

import threading


class BusService:
    name = None  # the well-known name it owns
    path = None  # the object path of its interface
    interface = None  # the interface's introspection XML (one interface)
    what = None  # what it is, for the error when it cannot start

    def __init__(self, address):
        from gi.repository import Gio, GLib
        self._Gio, self._GLib = Gio, GLib
        self._changed = threading.Condition()
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        self._connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self._ready = threading.Event()
        self._failure = None
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        self._ready.wait(10)
        if self._failure or not self._ready.is_set():
            self.close()
            raise RuntimeError("the test %s did not start: %s" % (self.what, self._failure))

    def _serve(self):
        GLib, Gio = self._GLib, self._Gio
        self._context.push_thread_default()
        subscriptions = []
        try:
            info = Gio.DBusNodeInfo.new_for_xml(self.interface).interfaces[0]
            registration = self._connection.register_object(self.path, info, self._method, self._property, None)
            subscriptions = self._subscribe()
            owned = self._connection.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                GLib.Variant("(su)", (self.name, 4)), GLib.VariantType.new("(u)"), Gio.DBusCallFlags.NONE, -1, None)
            if owned.unpack()[0] != 1:
                raise RuntimeError("%s is owned by someone else" % self.name)
        except Exception as e:  # reported to the constructor
            self._failure = e
            self._ready.set()
            self._context.pop_thread_default()
            return
        self._ready.set()
        self._loop.run()
        for subscription in subscriptions:
            self._connection.signal_unsubscribe(subscription)
        self._connection.unregister_object(registration)
        self._context.pop_thread_default()

    def _method(self, connection, sender, path, interface, method, parameters, invocation):
        raise NotImplementedError

    def _property(self, connection, sender, path, interface, name):
        return None

    def _subscribe(self):
        """Signal subscriptions to make on the service's own thread; answers their ids."""
        return []

    def emit(self, signal, parameters):
        """Emits one of the interface's signals and waits until it has left."""
        self._connection.emit_signal(None, self.path, self.name, signal, parameters)
        self._connection.flush_sync(None)

    def close(self):
        # The quit runs on the service's own loop: a quit before the loop runs would be lost.
        source = self._GLib.idle_source_new()
        source.set_callback(lambda *_: self._loop.quit() or False)
        source.attach(self._context)
        self._thread.join(10)
        self._connection.close_sync(None)
