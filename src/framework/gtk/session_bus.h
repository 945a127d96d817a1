#pragma once
// The session bus as the gtk backend reaches it.

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "framework/gtk/gobject_ptr.h"

namespace quillmore::framework::gtk {

// Whether this session has a message bus. Asking GIO for one where there is none would start a
// bus of its own (X11 autolaunch), which outlives the program; so the address is looked for first.
inline bool session_bus_present() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(g_get_user_runtime_dir()) / "bus", ec);
}

// GIO's shared session connection (the status item's too), taken without the main thread waiting
// for the bus and held from then on: GIO keeps the shared connection only while someone holds it,
// and a connection that goes away drops what it has not sent yet. Main thread only.
class SessionBus {
 public:
  // The connection, or none and why.
  using Use = std::function<void(GDBusConnection* connection, const std::string& failure)>;

  SessionBus() = default;
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  // What still waits for the connection is dropped, not run.
  ~SessionBus();

  // Runs `use` at once when the connection is there, else once GIO has made it; with none when
  // the session has no bus or it cannot be reached.
  void with_connection(Use use);

  // Makes the connection now, the main thread waiting for the bus, for a user that needs GIO's
  // shared connection ready before it starts: AppIndicator asks GIO for the connection and for the
  // watcher's name at once, and where the name's answer comes first it never registers (it
  // handles that answer with no connection yet). With the connection made beforehand, its own
  // request only picks it up, which ends well before the name's answer is back from the bus.
  void connect_now();

 private:
  static void on_connected(GObject* source, GAsyncResult* result, gpointer self);

  GObjectPtr<GDBusConnection> connection_;
  GObjectPtr<GCancellable> connecting_;  // while GIO is making the connection
  std::vector<Use> waiting_;
};

}  // namespace quillmore::framework::gtk
