#pragma once

#include <chrono>

#include "permission/permission.h"

namespace quillmore::permission {

// How long the poll waits before its next read: 5 s while notifications are off ("default",
// "denied", "silent"), 30 s otherwise.
std::chrono::milliseconds poll_interval(PermissionState state);

}  // namespace quillmore::permission
