#pragma once
// NSApplication as the shell uses it for push: the shared application, its delegate, and the
// registration for remote notifications, whose answer reaches the delegate's methods.
//
// The shared application starts with a delegate, an instance of a class of its own that adopts
// NSApplicationDelegate and implements none of the remote-notification methods, as the framework's
// application would have one. Like AppKit, it notes which of those optional methods the delegate
// implements when the delegate is set; a method added to the delegate's class later is heard only
// once the delegate is set again.
//
// There is no push service on Linux: a registration is only counted, unless a test has set the
// answer. Then the answer goes to the delegate's method on a thread of the stand-in, as the system
// would deliver it.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/macos/notification_center.h"
#include "platform/macos/objc_runtime.h"

namespace quillmore::platform::macos {

struct NSData {
  std::vector<std::uint8_t> bytes;
};

// The delegate's remote-notification methods. Each receives two arguments: the NSApplication*, and
// the token as NSData or the error as NSError.
inline constexpr std::string_view kDidRegisterForRemoteNotificationsSelector =
    "application:didRegisterForRemoteNotificationsWithDeviceToken:";
inline constexpr std::string_view kDidFailToRegisterForRemoteNotificationsSelector =
    "application:didFailToRegisterForRemoteNotificationsWithError:";

class NSApplication {
 public:
  // [NSApplication sharedApplication].
  static NSApplication& shared();

  NSApplication();
  NSApplication(const NSApplication&) = delete;
  NSApplication& operator=(const NSApplication&) = delete;

  Id delegate() const;
  // setDelegate: (null: nil). Notes which remote-notification methods the new delegate implements.
  void set_delegate(Id delegate);
  void register_for_remote_notifications();

  // --- what tests set ---------------------------------------------------------------------
  // How every later registration is answered: a token, an error, or (nullopt) not at all.
  using RemoteNotificationAnswer = std::variant<NSData, NSError>;
  void set_remote_notification_answer(std::optional<RemoteNotificationAnswer> answer);
  // Makes the delegate an instance of a new class that implements `selector` itself with `imp`,
  // set as the framework would have set it (not counted in delegates_set).
  void use_delegate_implementing(std::string_view selector, Imp imp);
  // No delegate at all.
  void use_no_delegate();

  // --- what tests read --------------------------------------------------------------------
  std::size_t registrations() const;
  // Every delegate set through set_delegate, in order (null for nil).
  std::vector<Id> delegates_set() const;
  // Real time: waits until every answer handed to a delegate so far has been delivered.
  void drain();

  // A fresh default delegate (of a new class), no answer, nothing counted.
  void reset();

 private:
  void set_delegate_locked(Id delegate);

  mutable std::mutex mutex_;
  Id delegate_;
  std::set<std::string, std::less<>> heard_;  // the optional methods noted when the delegate was set
  std::optional<RemoteNotificationAnswer> answer_;
  std::size_t registrations_ = 0;
  std::vector<Id> delegates_set_;
  std::vector<std::thread> deliveries_;
};

}  // namespace quillmore::platform::macos
