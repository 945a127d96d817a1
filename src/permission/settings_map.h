#pragma once
// How the system's notification settings reduce to one PermissionState.

#include "permission/permission.h"
#include "platform/macos/notification_center.h"

namespace quillmore::permission {

// Not asked yet: "default"; denied: "denied"; otherwise "silent" when alerts are disabled or their
// style is none, else "granted".
PermissionState permission_from_settings(const platform::macos::NotificationSettings& settings);

}  // namespace quillmore::permission
