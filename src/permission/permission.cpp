#include "permission/permission.h"

#include "state/app_state.h"

namespace quillmore::permission {

void refresh_permission(const framework::AppHandle&) {
  // filled in with the notification permission
}

void permission_poll_loop(framework::AppHandle) {
  // filled in with the notification permission
}

PermissionState current_permission(const framework::AppHandle& app) {
  auto state = state::app_state(app);
  return state ? state->permission_state.get() : PermissionState::unknown;
}

void enable_notifications(const framework::AppHandle&) {
  // filled in with the notification permission
}

void open_notification_settings(const std::string&) {
  // filled in with the notification permission
}

void publish_permission(const framework::AppHandle&) {
  // filled in with the notification permission
}

}  // namespace quillmore::permission
