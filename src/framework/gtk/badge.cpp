// The launcher badge: the count that docks and launchers show on the program's icon, announced
// with the com.canonical.Unity.LauncherEntry signal. Without a session bus there is no launcher
// to tell, and nothing happens.

#include <fmt/format.h>

#include "framework/gtk/backend_impl.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/session_bus.h"

namespace quillmore::framework::gtk {

base::Status GtkBackend::set_badge_count(WindowId id, std::optional<std::int64_t> count) {
  if (!window_entry(id)) return base::error(fmt::format("no window {}", id));
  if (!session_bus_present()) return {};
  ErrorPtr error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return base::error(error ? error->message : "no session bus");
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
  std::string app_uri = "application://" + options_.desktop_entry;
  CharPtr escaped(g_dbus_escape_object_path(g_get_prgname() ? g_get_prgname() : "quillmore"));
  std::string path = fmt::format("/com/canonical/unity/launcherentry/{}", escaped.get());
  gboolean ok =
      g_dbus_connection_emit_signal(bus.get(), nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                    g_variant_new("(sa{sv})", app_uri.c_str(), &properties), error.out());
  // GIO keeps the shared session connection only while someone holds it, and a connection that
  // goes away drops what it has not sent yet; the flush holds it until the signal is out.
  if (ok) g_dbus_connection_flush(bus.get(), nullptr, nullptr, nullptr);
  if (!ok) return base::error(error ? error->message : "cannot announce the badge");
  return {};
}

}  // namespace quillmore::framework::gtk
