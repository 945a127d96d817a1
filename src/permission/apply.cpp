/*
 * Stores each newly read permission state and, only on a change, logs it, traces it, updates the
 * title-bar accessory and the status item, and publishes it to the page. The first "default" also
 * starts a detached thread that asks the system once after 2 s, holding the application only
 * weakly, and reads the permission anew when the answer comes.
 */
#include "permission/apply.h"

#include <system_error>
#include <thread>

#include "json/json.h"
#include "log/log.h"
#include "macos/titlebar_accessory.h"
#include "state/weak_app.h"
#include "permission/log_target.h"
#include "permission/permission.h"
#include "platform/macos/notification_center.h"
#include "process/fatal.h"
#include "trace/record.h"
#include "tray/tray.h"

namespace quillmore::permission {

namespace pm = platform::macos;

std::optional<std::string> titlebar_title(PermissionState state) {
  switch (state) {
    case PermissionState::default_:
    // Both states show the same title.
    case PermissionState::denied: return "Notifications are off";
    case PermissionState::silent: return "Notification banners are off";
    case PermissionState::granted:
    case PermissionState::unknown: return std::nullopt;
  }
  // Reached only for a value outside the enumerators.
  return std::nullopt;
}

void apply_permission(const framework::AppHandle& app, PermissionState state) {
  auto shared = state::app_state(app);
  if (!shared) return;
  PermissionState old;
  {
    // The old value is read and the new one stored under one hold of the lock, so a second call
    // with the same state stops at the check below.
    auto stored = shared->permission_state.lock();
    old = *stored;
    *stored = state;
  }
  if (old == state) return;

  log::info(kTarget, "notification permission: {} (was {})", permission_name(state), permission_name(old));
  trace::record_trace("shell", "permission", json::Json{{"state", std::string(permission_name(state))}});
  macos::update_titlebar_accessory(app, titlebar_title(state), enable_notifications);
  tray::refresh_tray(app);
  publish_permission(app);

  // exchange lets only the first caller start the request, and none once enable_notifications has
  // set the flag.
  if (state == PermissionState::default_ && !permission_requested.exchange(true)) {
    try {
      std::thread(auto_request_permission, app).detach();
    } catch (const std::system_error& e) {
      // A thread that cannot be spawned ends the process.
      process::end_process(std::string("failed to spawn the permission request thread: ") + e.what());
    }
  }
}

void auto_request_permission(framework::AppHandle app) {
  const state::WeakApp ref(app);
  const auto clock = app.shared_clock();
  // Dropping the handle leaves only the weak reference while it waits.
  app = framework::AppHandle(nullptr);  // held weakly while it waits
  // A false answer ends the thread without asking.
  if (!base::sleep_unless_released(*clock, std::chrono::seconds(2))) return;
  auto running = ref.lock();
  if (!running) return;
  // The strong handle is released before asking; the answer locks the weak reference again.
  running.reset();
  // The answer only leads to a fresh read; a refusal opens nothing here.
  pm::UNUserNotificationCenter::current().request_authorization(
      pm::kAuthorizationBadge | pm::kAuthorizationSound | pm::kAuthorizationAlert, [ref](bool, std::optional<pm::NSError>) {
        if (auto app = ref.lock()) refresh_permission(*app);
      });
}

}  // namespace quillmore::permission
