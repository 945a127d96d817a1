/*
 * Answers the stored permission state, or unknown when the application state is gone.
 */
#include "permission/permission.h"
#include "state/app_state.h"

namespace quillmore::permission {

PermissionState current_permission(const framework::AppHandle& app) {
  auto state = state::app_state(app);
  return state ? state->permission_state.get() : PermissionState::unknown;
}

}  // namespace quillmore::permission
