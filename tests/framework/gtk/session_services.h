/*
 * Plays a desktop notification service and listens for launcher badge updates on the test's
 * session bus, all on a thread of its own with its own GLib main context. The constructor starts
 * that thread and waits until the service's bus name is owned, so the backend can send as soon as
 * construction returns. The thread's handlers append what arrives under the mutex, and notified()
 * and badges() hand back copies taken under the same lock. The destructor quits the thread's loop
 * and joins it; the thread then gives up the name and closes its connection before it ends.
 */
#pragma once
// Session-bus services that the gtk backend talks to, played by the test.

#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/backend_fixture.h"

namespace quillmore::framework::gtk {

// A notification service and a launcher on the test's bus, run on a thread of their own: the
// backend sends to them without waiting, and its main loop takes in their answers.
class SessionServices {
 public:
  struct Notified {
    std::string summary, body, sound, desktop_entry, app_icon;
  };
  struct Badge {
    std::string app;
    // Stays -1 when an update carries no "count", and visible stays false when it carries no
    // "count-visible".
    std::int64_t count = -1;
    bool visible = false;
  };

  // Blocks until on_name sets ready_, so a notification sent right after construction finds the
  // name already owned.
  SessionServices() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return ready_; });
  }
  ~SessionServices() {
    // loop_ is set in run before the name is owned, so it is already set once the constructor has
    // returned; g_main_loop_quit may be called from another thread.
    g_main_loop_quit(loop_);
    thread_.join();
  }
  // Returns a copy taken under the lock, since the service thread may be appending at the same
  // time.
  std::vector<Notified> notified() {
    std::lock_guard lock(mutex_);
    return notified_;
  }
  std::vector<Badge> badges() {
    std::lock_guard lock(mutex_);
    return badges_;
  }

 private:
  // Introspection for the four methods of org.freedesktop.Notifications that this service answers.
  static constexpr const char* kInterface = R"(<node><interface name='org.freedesktop.Notifications'>
    <method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/></method>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/><arg type='s' direction='out'/></method>
    <method name='CloseNotification'><arg type='u' direction='in'/></method>
  </interface></node>)";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SessionServices*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
      const char *app, *icon, *summary, *body;
      guint replaces;
      GVariant *actions, *hints;
      gint timeout;
      // The "&s" strings borrow from parameters, while "@" gives new references to actions and
      // hints, which are released below.
      g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      // Sound and desktop entry stay empty unless the hints carry them, which is what a
      // notification without a sound shows.
      Notified n{summary, body, "", "", icon};
      const char* text = nullptr;
      if (g_variant_lookup(hints, "sound-name", "&s", &text)) n.sound = text;
      if (g_variant_lookup(hints, "desktop-entry", "&s", &text)) n.desktop_entry = text;
      g_variant_unref(actions);
      g_variant_unref(hints);
      {
        std::lock_guard lock(self->mutex_);
        self->notified_.push_back(n);
      }
      // Every notification is answered with id 1.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      // No "body-markup" is listed, so the backend is expected to send its text as written.
      const char* caps[] = {"body", "sound", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "test", "1", "1.2"));
    } else {
      // CloseNotification, and any other method, gets an empty reply.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // Records every LauncherEntry Update signal from any sender, with the app as its first argument.
  static void on_badge(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
    auto* self = static_cast<SessionServices*>(data);
    const char* app = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &app, &properties);
    Badge badge{app};
    gint64 count = 0;
    gboolean visible = FALSE;
    if (g_variant_lookup(properties, "count", "x", &count)) badge.count = count;
    if (g_variant_lookup(properties, "count-visible", "b", &visible)) badge.visible = visible;
    g_variant_unref(properties);
    std::lock_guard lock(self->mutex_);
    self->badges_.push_back(badge);
  }

  // Called once the notification name is owned; only then does the constructor return.
  static void on_name(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<SessionServices*>(data);
    std::lock_guard lock(self->mutex_);
    self->ready_ = true;
    self->started_.notify_all();
  }

  void run() {
    // A context pushed as this thread's default, so the bus callbacks run here and not on the
    // backend's main loop.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // A connection of this thread's own to the test's bus at bus_address, made as a client of a
    // message bus.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    // Only method calls are handled; the interface has no properties to get or set.
    GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_connection_signal_subscribe(bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_badge, this, nullptr);
    guint owner = g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                               on_name, nullptr, this, nullptr);
    // Runs until the destructor quits the loop; cleanup then undoes the setup in reverse order.
    g_main_loop_run(loop_);
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    // The context is popped from this thread before the last reference to it is dropped.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable started_;
  bool ready_ = false;
  std::vector<Notified> notified_;
  std::vector<Badge> badges_;
};

}  // namespace quillmore::framework::gtk
