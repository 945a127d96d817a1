/*
 * Shows desktop notifications through the backend. The application is held weakly, so the plugin
 * never keeps it alive, and each call is carried to the main thread through on_main.
 */
#include "framework/plugins/notification/plugin_notification.h"

#include "framework/app_core.h"

namespace quillmore::framework {

base::Status NotificationPlugin::initialize(const AppHandle& app) {
  app_ = app.weak();
  return {};
}

base::Status NotificationPlugin::show(const NotificationSpec& notification) const {
  auto app = app_.lock();
  if (!app) return base::error("the application is gone");
  auto core = app->core();
  return core->on_main([core, notification] { return core->backend->show_notification(notification); });
}

}  // namespace quillmore::framework
