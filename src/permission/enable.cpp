// Switching notifications on: ask once when the user was never asked, else show the settings.

#include <chrono>

#include "state/weak_app.h"
#include "permission/permission.h"
#include "platform/macos/notification_center.h"

namespace quillmore::permission {

namespace pm = platform::macos;

namespace {

// A refusal this quick came from the system, not from the user: the system did not even ask
// (it remembers an earlier refusal), so the settings are where the user can change that.
constexpr std::chrono::milliseconds kQuickRefusal{700};

void on_authorization_answer(const state::WeakApp& ref, std::chrono::steady_clock::time_point asked_at, bool granted) {
  auto app = ref.lock();
  if (!app) return;
  refresh_permission(*app);
  if (!granted && app->clock().now() - asked_at < kQuickRefusal) open_notification_settings(app->config().identifier);
}

}  // namespace

void enable_notifications(const framework::AppHandle& app) {
  if (current_permission(app) != PermissionState::default_) {
    open_notification_settings(app.config().identifier);
    return;
  }
  permission_requested.store(true);
  const auto asked_at = app.clock().now();
  pm::UNUserNotificationCenter::current().request_authorization(
      pm::kAuthorizationBadge | pm::kAuthorizationSound | pm::kAuthorizationAlert,
      [ref = state::WeakApp(app), asked_at](bool granted, std::optional<pm::NSError>) {
        on_authorization_answer(ref, asked_at, granted);
      });
}

}  // namespace quillmore::permission
