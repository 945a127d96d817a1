#include "permission/permission.h"

namespace quillmore::permission {

void refresh_permission(const framework::AppHandle&) {
  // filled in with the notification permission
}

void permission_poll_loop(framework::AppHandle) {
  // filled in with the notification permission
}

}  // namespace quillmore::permission
