#include "native/notification_delegate.h"

#include <functional>
#include <mutex>
#include <utility>

#include "native/bundle.h"
#include "native/notification_click.h"
#include "native/user_info.h"
#include "platform/macos/notification_center.h"
#include "process/fatal.h"

namespace quillmore::native {

namespace pm = platform::macos;

namespace {

constexpr const char* kClassName = "QuillmoreNotificationDelegate";
// No result; receiver, selector, the centre, the notification (or response), the completion block.
constexpr const char* kMethodTypes = "v@:@@@";

pm::Value will_present(const pm::Id&, std::vector<pm::Value>& args) {
  // Shown even while the application is in front: whether to bother the user was decided before
  // the notification was posted.
  if (args.size() >= 3) {
    if (auto* completion = std::any_cast<std::function<void(unsigned)>>(&args[2]))
      (*completion)(pm::kPresentationSound | pm::kPresentationList | pm::kPresentationBanner);
  }
  return {};
}

pm::Value did_receive(const pm::Id&, std::vector<pm::Value>& args) {
  if (const ClickHandler* handler = click_handler.get(); handler && args.size() >= 2) {
    if (const auto* response = std::any_cast<pm::UNNotificationResponse>(&args[1])) {
      (*handler)(click_from_user_info(response->notification.request.content.user_info));
    }
  }
  // The system waits for this even when nothing was routed.
  if (args.size() >= 3) {
    if (auto* completion = std::any_cast<std::function<void()>>(&args[2])) (*completion)();
  }
  return {};
}

}  // namespace

pm::Class* declare_notification_delegate() {
  static std::once_flag once;
  static pm::Class* declared = nullptr;
  std::call_once(once, [] {
    pm::Class* cls = pm::objc_allocateClassPair(pm::objc_getClass("NSObject"), kClassName, 0);
    if (!cls) process::end_process("cannot declare the class QuillmoreNotificationDelegate");
    // A protocol the run time does not know is skipped.
    for (const char* name : {"NSObject", "UNUserNotificationCenterDelegate"}) {
      if (const pm::Protocol* protocol = pm::objc_getProtocol(name)) pm::class_addProtocol(cls, protocol);
    }
    pm::class_addMethod(cls, pm::kWillPresentSelector, will_present, kMethodTypes);
    pm::class_addMethod(cls, pm::kDidReceiveSelector, did_receive, kMethodTypes);
    pm::objc_registerClassPair(cls);
    declared = cls;
  });
  return declared;
}

void install_notification_delegate(ClickHandler on_click) {
  if (!is_app_bundle()) return;
  click_handler.set(std::move(on_click));
  pm::Id delegate = pm::class_createInstance(declare_notification_delegate());
  if (!delegate) process::end_process("cannot make an instance of QuillmoreNotificationDelegate");
  pm::UNUserNotificationCenter::current().set_delegate(std::move(delegate));
}

}  // namespace quillmore::native
