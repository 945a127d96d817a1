#include "state/permission_state.h"

namespace quillmore::state {

std::string_view permission_name(PermissionState state) {
  switch (state) {
    case PermissionState::granted: return "granted";
    case PermissionState::default_: return "default";
    case PermissionState::denied: return "denied";
    case PermissionState::silent: return "silent";
    case PermissionState::unknown: return "unknown";
  }
  return "unknown";
}

}  // namespace quillmore::state
