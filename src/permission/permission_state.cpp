/*
 * Defines the process-wide flag marking the one-time permission request.
 */
#include "permission/permission_state.h"

namespace quillmore::permission {

std::atomic<bool> permission_requested{false};

}  // namespace quillmore::permission
