// The launcher badge (launcher_badge.h). Without a session bus there is no launcher to tell, and
// nothing happens.

#include <fmt/format.h>

#include "framework/gtk/backend_impl.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/launcher_badge.h"
#include "log/log.h"

namespace quillmore::framework::gtk {

LauncherBadge::LauncherBadge(SessionBus& bus, std::string desktop_entry)
    : bus_(bus), app_uri_("application://" + std::move(desktop_entry)) {}

LauncherBadge::~LauncherBadge() {
  if (pending_) g_source_remove(pending_);
}

void LauncherBadge::set(std::optional<std::int64_t> count) {
  if (!session_bus_present()) return;
  latest_ = count;
  if (pending_) return;
  // At the default priority, not when idle: a page that never stops changing its count still has
  // it shown, once a turn.
  pending_ = g_idle_add_full(G_PRIORITY_DEFAULT, on_turn, this, nullptr);
}

gboolean LauncherBadge::on_turn(gpointer data) {
  auto* self = static_cast<LauncherBadge*>(data);
  self->pending_ = 0;
  // Made at the first announcement, the connection is there for every later one. Announcing
  // latest_ when it comes shows the newest count even if more changes arrived meanwhile.
  self->bus_.with_connection([self](GDBusConnection* bus, const std::string& failure) {
    if (!bus) {
      log::debug(kTarget, "launcher badge not announced: {}", failure);
      return;
    }
    self->announce(bus);
  });
  return G_SOURCE_REMOVE;
}

void LauncherBadge::announce(GDBusConnection* bus) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(latest_.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(latest_.has_value()));
  CharPtr escaped(g_dbus_escape_object_path(g_get_prgname() ? g_get_prgname() : "quillmore"));
  std::string path = fmt::format("/com/canonical/unity/launcherentry/{}", escaped.get());
  ErrorPtr error;
  // Queued on the connection, which is held for the program's life: nothing is waited for here.
  if (!g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                     g_variant_new("(sa{sv})", app_uri_.c_str(), &properties), error.out())) {
    log::warn(kTarget, "cannot announce the launcher badge: {}", error ? error->message : "the bus refused it");
  }
}

base::Status GtkBackend::set_badge_count(WindowId id, std::optional<std::int64_t> count) {
  if (!window_entry(id)) return base::error(fmt::format("no window {}", id));
  badge_.set(count);
  return {};
}

}  // namespace quillmore::framework::gtk
