#pragma once
// Desktop notifications. Beside the operation: what it maps to on the real desktop.

#include "base/result.h"
#include "framework/notification.h"

namespace quillmore::framework {

class NotificationBackend {
 public:
  virtual ~NotificationBackend() = default;

  virtual base::Status show_notification(const NotificationSpec& notification) = 0;  // the Notify call of org.freedesktop.Notifications, sent without waiting (desktop_notify)
};

}  // namespace quillmore::framework
