#pragma once
// Desktop notifications (the desktop's notification service on Linux), for runs outside an
// application bundle. Showing one hands it over; the service's verdict is the backend's to log.

#include "framework/app.h"
#include "framework/notification.h"
#include "framework/plugin.h"

namespace quillmore::framework {

class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  base::Status initialize(const AppHandle& app) override;

  // Shows the notification; callable from any thread (carried to the main thread).
  base::Status show(const NotificationSpec& notification) const;

 private:
  WeakAppHandle app_;
};

}  // namespace quillmore::framework
