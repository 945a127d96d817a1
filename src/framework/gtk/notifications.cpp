// Desktop notifications: the Notify call of the desktop's notification service
// (desktop_notify/notify_call.h), sent on the session bus without waiting for its answer. Clicks
// are not routed here, so the notification offers no action.

#include "desktop_notify/notify_call.h"
#include "framework/gtk/backend_impl.h"
#include "framework/gtk/session_bus.h"
#include "log/log.h"

namespace quillmore::framework::gtk {

base::Status GtkBackend::show_notification(const NotificationSpec& notification) {
  if (!session_bus_present()) return base::error("no session bus, so no notification service");
  desktop_notify::Notification call{options_.application_name, notification.title, notification.body,
                                    notification.sound, g_get_prgname() ? g_get_prgname() : "", false};
  // The service's verdict comes later, on this loop; a refusal can then only be logged.
  session_bus_.with_connection([call = std::move(call)](GDBusConnection* bus, const std::string& failure) {
    if (!bus) {
      log::warn(kTarget, "notification failed: {}", failure);
      return;
    }
    desktop_notify::send_notify(bus, call, [](base::Result<desktop_notify::Shown> shown) {
      if (!shown) log::warn(kTarget, "notification failed: {}", shown.error());
    });
  });
  return {};
}

}  // namespace quillmore::framework::gtk
