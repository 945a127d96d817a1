#include "permission/enable.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "log/log.h"
#include "permission/permission.h"
#include "platform/macos/foundation.h"
#include "platform/macos/notification_center.h"
#include "platform/macos/open_command.h"

namespace quillmore::permission {

namespace pm = platform::macos;

namespace {

// A refusal this quick came from the system, not from the user: the system did not even ask
// (it remembers an earlier refusal), so the settings are where the user can change that.
constexpr std::chrono::milliseconds kQuickRefusal{700};

// How long the settings program takes to come up, as far as the shell knows: further requests in
// that time go to the one already starting, so that a page asking again and again cannot start it
// again and again.
constexpr std::chrono::seconds kSettingsStarting{5};

struct SettingsOpening {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> started_at;
};

void open_settings_unless_starting(const framework::AppHandle& app) {
  auto opening = app.state_or_manage(std::make_shared<SettingsOpening>());
  if (!opening) return;  // the application is torn down
  const auto now = app.clock().now();
  {
    std::lock_guard lock(opening->mutex);
    if (opening->started_at && now - *opening->started_at < kSettingsStarting) {
      log::debug(kTarget, "the notification settings are still starting; not started again");
      return;
    }
    opening->started_at = now;
  }
  open_notification_settings(app.config().identifier);
}

void on_authorization_answer(const framework::WeakAppHandle& ref, std::chrono::steady_clock::time_point asked_at,
                             bool granted) {
  auto app = ref.lock();
  if (!app) return;
  refresh_permission(*app);
  if (!granted && app->clock().now() - asked_at < kQuickRefusal) open_settings_unless_starting(*app);
}

}  // namespace

void enable_notifications(const framework::AppHandle& app) {
  if (current_permission(app) != PermissionState::default_) {
    open_settings_unless_starting(app);
    return;
  }
  permission_requested.store(true);
  const auto asked_at = app.clock().now();
  pm::UNUserNotificationCenter::current().request_authorization(
      pm::kAuthorizationBadge | pm::kAuthorizationSound | pm::kAuthorizationAlert,
      [ref = app.weak(), asked_at](bool granted, std::optional<pm::NSError>) {
        on_authorization_answer(ref, asked_at, granted);
      });
}

std::string_view notification_settings_pane(int major_version) {
  return major_version >= 13 ? "com.apple.Notifications-Settings.extension" : "com.apple.preference.notifications";
}

std::string notification_settings_address(std::string_view pane, std::string_view identifier) {
  return fmt::format("x-apple.systempreferences:{}?id={}", pane, identifier);
}

void open_notification_settings(const std::string& identifier) {
  const auto pane = notification_settings_pane(pm::operating_system_version().major);
  const std::string address = notification_settings_address(pane, identifier);
  log::debug(kTarget, "opening the notification settings: {}", address);
  // Started, not waited for.
  if (auto opened = pm::open_address(address); !opened) {
    log::warn(kTarget, "cannot open the notification settings: {}", opened.error());
  }
}

}  // namespace quillmore::permission
