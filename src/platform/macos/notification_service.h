#pragma once
// What stands behind the notification centre in an installed copy: the desktop's notification
// service, org.freedesktop.Notifications on the session bus, reached through GDBus.
//
// A request becomes the one Notify call of desktop_notify/notify_call.h, with a default action, the
// request's sound as the "sound-name" hint ("suppress-sound" when it has none), the desktop entry
// as the "desktop-entry" hint, the installed icon's name as app_icon and the body escaped only for a
// service that reads markup (desktop_notify/sender.h asks each service which kind it is). The
// service's ActionInvoked with the default action is the user's click: the centre's delegate hears
// it with the request, user information and all. NotificationClosed forgets the request.
//
// Signals count only when they come from the bus connection that answered the Notify call, the
// owner of the service's name at the time: any other client on the bus could send the same
// signal, and must not be able to click for the user.

#include <cstddef>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/macos/notification_center.h"

namespace quillmore::platform::macos {

struct NotificationServiceOptions {
  std::string bus_address;  // empty: the session bus
  std::string app_name;
  std::string desktop_entry;
  std::string app_icon;  // the icon theme's name of the program's icon
};

class NotificationService final : public NotificationDelivery {
 public:
  // Connects on a thread of its own. A bus that cannot be reached is the verdict of every delivery.
  // The centre must outlive the service (a centre's own delivery goes before it does).
  NotificationService(UNUserNotificationCenter& center, NotificationServiceOptions options);
  ~NotificationService() override;

  void deliver(const NotificationRequest& request, std::function<void(std::optional<NSError>)> done) override;

  // The notifications shown and not yet closed.
  std::size_t shown_count() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The session bus's address. Asking GIO for the session bus where there is none would start a bus
// of its own (X11 autolaunch) that outlives the program; so the address is looked for first.
base::Result<std::string> session_bus_address();

// In an installed copy (installed_bundle()), makes the desktop's notification service the centre's
// delivery and the desktop's settings its settings; otherwise leaves the centre as it is.
void attach_notification_service(UNUserNotificationCenter& center);

}  // namespace quillmore::platform::macos
