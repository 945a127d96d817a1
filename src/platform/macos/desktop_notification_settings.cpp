/*
 * Turns the desktop's notification state into the centre's NotificationSettings. service_present
 * asks the bus whether anyone owns org.freedesktop.Notifications, and switches reads GNOME's
 * per-application "enable" and "show-banners" keys at the path that application_settings_path
 * builds. desktop_notification_settings merges these two values with no side effects. read checks
 * the bus first and consults GSettings only when a service answered, while authorize grants
 * exactly when the service is there. Each check opens its own bus connection and blocks.
 */
#include "platform/macos/desktop_notification_settings.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "base/text.h"
#include "desktop_notify/gio_ptr.h"
#include "log/log.h"
#include "platform/macos/bundle_info.h"
#include "platform/macos/notification_service.h"

namespace quillmore::platform::macos {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.notifications.application";
constexpr const char* kSchemaPathPrefix = "/org/gnome/desktop/notifications/application/";

// Deleters for std::unique_ptr, so the schema and the call reply taken below are released on every
// return path.
struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const {
    if (schema) g_settings_schema_unref(schema);
  }
};
struct VariantUnref {
  void operator()(GVariant* value) const {
    if (value) g_variant_unref(value);
  }
};

}  // namespace

NotificationSettings desktop_notification_settings(bool service_present,
                                                   const std::optional<ApplicationNotificationSwitches>& switches) {
  NotificationSettings settings;
  // No service, or "enable" off, gives denied and leaves the alert fields at their defaults;
  // nullopt switches count as all on.
  if (!service_present || (switches && !switches->enable)) {
    settings.authorization_status = AuthorizationStatus::denied;
    return settings;
  }
  settings.authorization_status = AuthorizationStatus::authorized;
  settings.alert_style = AlertStyle::banner;
  // With switches {enable=true, show_banners=false} this gives authorized with alert_setting
  // disabled; with nullopt it gives enabled.
  settings.alert_setting = switches && !switches->show_banners ? NotificationSetting::disabled : NotificationSetting::enabled;
  return settings;
}

// "Quill_More.App" becomes "quill-more-app". Entries that differ only in case, or in "_" against
// ".", share one path.
std::string application_settings_path(const std::string& desktop_entry) {
  std::string canonical;
  for (char c : base::ascii_lower(desktop_entry)) {
    canonical += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ? c : '-';
  }
  // GSettings requires a relocatable schema's path to begin and end with "/", hence the trailing
  // slash.
  return std::string(kSchemaPathPrefix) + canonical + "/";
}

DesktopNotificationSettings::DesktopNotificationSettings(std::string desktop_entry, std::string bus_address)
    : desktop_entry_(std::move(desktop_entry)), bus_address_(std::move(bus_address)) {}

NotificationSettings DesktopNotificationSettings::read() {
  // Without a bus the settings store is not asked either: its back end would look for one.
  if (!service_present()) return desktop_notification_settings(false, std::nullopt);
  return desktop_notification_settings(true, switches());
}

bool DesktopNotificationSettings::authorize() { return service_present(); }

bool DesktopNotificationSettings::service_present() const {
  // A copy, so that an empty configured address can be replaced by the found session bus address
  // without changing the member in a const method.
  std::string address = bus_address_;
  if (address.empty()) {
    auto found = session_bus_address();
    if (!found) {
      log::debug(kPlatformLogTarget, "no notification service: {}", found.error());
      return false;
    }
    address = std::move(found).value();
  }
  GError* raw = nullptr;
  // The address is a message bus, so the connection must authenticate and register with it before
  // NameHasOwner can be called.
  auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  desktop_notify::GObjectPtr<GDBusConnection> connection(
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &raw));
  // Takes the error at once, so it is freed on every path, including when the connection
  // succeeded.
  desktop_notify::GErrorPtr error(raw);
  if (!connection) {
    log::debug(kPlatformLogTarget, "no notification service: {}", error ? error->message : "no session bus");
    return false;
  }
  // A GError out-parameter must point to null before reuse; the earlier error, if any, is still
  // owned by `error`.
  raw = nullptr;
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &raw));
  // Frees the connection-stage error and keeps the call's error, which may be null.
  error.reset(raw);
  gboolean owned = FALSE;
  // Without a reply, owned stays FALSE, so a failed call or one that times out after 5000 ms
  // counts as no service.
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  // The connection was opened only for this check, so it is closed whatever the reply.
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  if (error) log::debug(kPlatformLogTarget, "no notification service: {}", error->message);
  return owned;
}

// A missing schema source, an uninstalled schema or a missing key all give nullopt, which
// desktop_notification_settings treats as both switches on; TRUE also searches the parent sources.
std::optional<ApplicationNotificationSwitches> DesktopNotificationSettings::switches() const {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  std::unique_ptr<GSettingsSchema, SchemaUnref> schema(g_settings_schema_source_lookup(source, kSchema, TRUE));
  if (!schema || !g_settings_schema_has_key(schema.get(), "enable") ||
      !g_settings_schema_has_key(schema.get(), "show-banners")) {
    return std::nullopt;
  }
  const std::string path = application_settings_path(desktop_entry_);
  // The schema is relocatable, so this path chooses whose values are read.
  desktop_notify::GObjectPtr<GSettings> settings(g_settings_new_full(schema.get(), nullptr, path.c_str()));
  if (!settings) return std::nullopt;
  ApplicationNotificationSwitches switches;
  switches.enable = g_settings_get_boolean(settings.get(), "enable");
  switches.show_banners = g_settings_get_boolean(settings.get(), "show-banners");
  return switches;
}

}  // namespace quillmore::platform::macos
