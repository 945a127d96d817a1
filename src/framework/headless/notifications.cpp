// The headless backend's notifications: recorded, in order.

#include "framework/headless/backend.h"

namespace quillmore::framework::headless {

base::Status HeadlessBackend::show_notification(const NotificationSpec& notification) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("show_notification")) return *e;
  notifications_.push_back(notification);
  return {};
}

}  // namespace quillmore::framework::headless
