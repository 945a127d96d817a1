/*
 * Reduces the system's notification settings to one PermissionState, checking the authorization
 * status first; only when that status is neither not determined nor denied do the alert setting
 * and the alert style choose between silent and granted.
 */
#include "permission/settings_map.h"

namespace quillmore::permission {

namespace pm = platform::macos;

PermissionState permission_from_settings(const pm::NotificationSettings& settings) {
  switch (settings.authorization_status) {
    case pm::AuthorizationStatus::not_determined: return PermissionState::default_;
    case pm::AuthorizationStatus::denied: return PermissionState::denied;
    default: break;  // authorized, provisional, ephemeral
  }
  if (settings.alert_setting == pm::NotificationSetting::disabled) return PermissionState::silent;
  if (settings.alert_style == pm::AlertStyle::none) return PermissionState::silent;
  return PermissionState::granted;
}

}  // namespace quillmore::permission
