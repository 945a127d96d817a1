#include "framework/plugins/notification/plugin_notification.h"

#include "framework/app_core.h"

namespace quillmore::framework {

base::Status NotificationPlugin::initialize(const AppHandle& app) {
  core_ = app.core();
  return {};
}

base::Status NotificationPlugin::show(const NotificationSpec& notification) const {
  auto core = core_.lock();
  if (!core) return base::error("the application is gone");
  return core->on_main([core, notification] { return core->backend->show_notification(notification); });
}

}  // namespace quillmore::framework
