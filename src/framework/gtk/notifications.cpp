// Desktop notifications through libnotify (the notification service on the session bus).

#include <libnotify/notify.h>

#include "framework/gtk/backend_impl.h"
#include "framework/gtk/session_bus.h"

namespace quillmore::framework::gtk {

base::Status GtkBackend::show_notification(const NotificationSpec& notification) {
  if (!session_bus_present()) return base::error("no session bus, so no notification service");
  if (!notify_ready_) {
    if (!notify_init(options_.application_name.c_str())) return base::error("cannot reach the notification service");
    notify_ready_ = true;
  }
  NotifyNotification* shown = notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
  if (notification.sound) {
    notify_notification_set_hint(shown, "sound-name", g_variant_new_string(notification.sound->c_str()));
  }
  if (const char* program = g_get_prgname()) {
    notify_notification_set_hint(shown, "desktop-entry", g_variant_new_string(program));
  }
  GError* error = nullptr;
  gboolean ok = notify_notification_show(shown, &error);
  g_object_unref(shown);
  if (!ok) {
    std::string message = error ? error->message : "the notification service did not take it";
    if (error) g_error_free(error);
    return base::error(message);
  }
  return {};
}

}  // namespace quillmore::framework::gtk
