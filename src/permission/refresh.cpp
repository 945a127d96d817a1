// Reading the system's settings: the read is asked for here and answered on the system's thread,
// whose answer is applied on the main thread.

#include "macos/bundle.h"
#include "state/weak_app.h"
#include "permission/apply.h"
#include "permission/permission.h"
#include "permission/settings_map.h"
#include "platform/macos/notification_center.h"

namespace quillmore::permission {

namespace pm = platform::macos;

namespace {

void post_apply(const framework::AppHandle& app, PermissionState state) {
  // A loop that has ended takes nothing more; there is nothing to tell then.
  (void)app.run_on_main_thread([app, state] { apply_permission(app, state); });
}

}  // namespace

void refresh_permission(const framework::AppHandle& app) {
  if (!macos::is_app_bundle()) {
    post_apply(app, PermissionState::unknown);
    return;
  }
  // map_notification_settings
  pm::UNUserNotificationCenter::current().get_notification_settings([ref = state::WeakApp(app)](pm::NotificationSettings settings) {
    if (auto app = ref.lock()) post_apply(*app, permission_from_settings(settings));
  });
}

}  // namespace quillmore::permission
