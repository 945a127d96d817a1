// Desktop notifications through libnotify (the notification service on the session bus).

#include <libnotify/notify.h>

#include "framework/gtk/backend_impl.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/session_bus.h"

namespace quillmore::framework::gtk {

base::Status GtkBackend::show_notification(const NotificationSpec& notification) {
  if (!session_bus_present()) return base::error("no session bus, so no notification service");
  if (!notify_ready_) {
    if (!notify_init(options_.application_name.c_str())) return base::error("cannot reach the notification service");
    notify_ready_ = true;
  }
  GObjectPtr<NotifyNotification> shown(
      notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr));
  if (notification.sound) {
    notify_notification_set_hint(shown.get(), "sound-name", g_variant_new_string(notification.sound->c_str()));
  }
  if (const char* program = g_get_prgname()) {
    notify_notification_set_hint(shown.get(), "desktop-entry", g_variant_new_string(program));
  }
  ErrorPtr error;
  if (!notify_notification_show(shown.get(), error.out())) {
    return base::error(error ? error->message : "the notification service did not take it");
  }
  return {};
}

}  // namespace quillmore::framework::gtk
