#pragma once
// The permission module's names for the stored state (kept in state/, beside AppState), and the
// process-wide flag of the one-time permission request.

#include <atomic>

#include "state/permission_state.h"

namespace quillmore::permission {

using state::permission_name;
using state::PermissionState;

// PERMISSION_REQUESTED: the notification permission was already requested in this run.
extern std::atomic<bool> permission_requested;

}  // namespace quillmore::permission
