// The stored state and how it changes: the read is asked for here and answered on the system's
// thread, whose answer is applied on the main thread and published to the page.

#include "permission/permission.h"

#include <system_error>
#include <thread>

#include "base/blob.h"
#include "json/json.h"
#include "json/script_template.h"
#include "log/log.h"
#include "native/bundle.h"
#include "native/titlebar_accessory.h"
#include "permission/settings_map.h"
#include "platform/macos/notification_center.h"
#include "process/fatal.h"
#include "state/app_state.h"
#include "trace/record.h"
#include "tray/tray.h"

namespace quillmore::embedded {
const base::Blob& permission_script_js();  // permission_script.js, a template
}  // namespace quillmore::embedded

namespace quillmore::permission {

namespace pm = platform::macos;

std::atomic<bool> permission_requested{false};

namespace {

void post_apply(const framework::AppHandle& app, PermissionState state) {
  // A loop that has ended takes nothing more; there is nothing to tell then.
  (void)app.run_on_main_thread([app, state] { apply_permission(app, state); });
}

}  // namespace

PermissionState current_permission(const framework::AppHandle& app) {
  auto state = state::app_state(app);
  return state ? state->permission_state.get() : PermissionState::unknown;
}

void refresh_permission(const framework::AppHandle& app) {
  if (!native::is_app_bundle()) {
    post_apply(app, PermissionState::unknown);
    return;
  }
  pm::UNUserNotificationCenter::current().get_notification_settings([ref = app.weak()](pm::NotificationSettings settings) {
    if (auto app = ref.lock()) post_apply(*app, permission_from_settings(settings));
  });
}

std::optional<std::string> titlebar_title(PermissionState state) {
  switch (state) {
    case PermissionState::default_:
    case PermissionState::denied: return "Notifications are off";
    case PermissionState::silent: return "Notification banners are off";
    case PermissionState::granted:
    case PermissionState::unknown: return std::nullopt;
  }
  return std::nullopt;
}

void apply_permission(const framework::AppHandle& app, PermissionState state) {
  auto shared = state::app_state(app);
  if (!shared) return;
  PermissionState old;
  {
    auto stored = shared->permission_state.lock();
    old = *stored;
    *stored = state;
  }
  if (old == state) return;

  log::info(kTarget, "notification permission: {} (was {})", permission_name(state), permission_name(old));
  trace::record_trace("shell", "permission", json::Json{{"state", std::string(permission_name(state))}});
  native::update_titlebar_accessory(app, titlebar_title(state), enable_notifications);
  tray::refresh_tray(app);
  publish_permission(app);

  if (state == PermissionState::default_ && !permission_requested.exchange(true)) {
    try {
      std::thread(auto_request_permission, app).detach();
    } catch (const std::system_error& e) {
      process::end_process(std::string("failed to spawn the permission request thread: ") + e.what());
    }
  }
}

void auto_request_permission(framework::AppHandle app) {
  const framework::WeakAppHandle ref = app.weak();
  const auto clock = app.shared_clock();
  app = framework::AppHandle(nullptr);  // held weakly while it waits
  if (!base::sleep_unless_released(*clock, std::chrono::seconds(2))) return;
  auto running = ref.lock();
  if (!running) return;
  running.reset();
  // The answer only leads to a fresh read; a refusal opens nothing here.
  pm::UNUserNotificationCenter::current().request_authorization(
      pm::kAuthorizationBadge | pm::kAuthorizationSound | pm::kAuthorizationAlert, [ref](bool, std::optional<pm::NSError>) {
        if (auto app = ref.lock()) refresh_permission(*app);
      });
}

std::string permission_script(PermissionState state) {
  return json::fill_script_template(embedded::permission_script_js().view(),
                                    {{"PERMISSION", json::encode_string(permission_name(state))}});
}

void publish_permission(const framework::AppHandle& app) {
  auto main = app.get_window("main");
  if (!main) return;
  (void)main->eval(permission_script(current_permission(app)));  // a page that cannot run it misses nothing lasting
}

}  // namespace quillmore::permission
