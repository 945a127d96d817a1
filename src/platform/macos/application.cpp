#include "platform/macos/application.h"

#include <utility>

namespace quillmore::platform::macos {

namespace {

// A new class adopting NSApplicationDelegate; every call makes another, so that methods a test run
// added never carry over to the next.
Class* declare_delegate_class() {
  // Shared by all calls, the counter only grows, so each attempt uses a name not tried before in
  // the process.
  static std::mutex mutex;
  static int generation = 0;
  std::lock_guard lock(mutex);
  Class* root = objc_getClass("NSObject");
  while (true) {
    ++generation;
    // The first class is ApplicationDelegate; later ones carry the generation, e.g.
    // ApplicationDelegate2.
    const std::string name = generation == 1 ? "ApplicationDelegate" : "ApplicationDelegate" + std::to_string(generation);
    // A null result means the name is taken, and the loop tries the next generation.
    if (Class* cls = objc_allocateClassPair(root, name, 0)) {
      class_addProtocol(cls, objc_getProtocol("NSApplicationDelegate"));
      return cls;
    }
  }
}

Id default_delegate() {
  Class* cls = declare_delegate_class();
  // Registered with no methods added, so the default delegate answers neither remote-notification
  // selector.
  objc_registerClassPair(cls);
  return class_createInstance(cls);
}

}  // namespace

NSApplication& NSApplication::shared() {
  // Never destroyed: an answer may still be on its way while the process ends.
  static auto* application = new NSApplication();
  return *application;
}

NSApplication::NSApplication() { set_delegate_locked(default_delegate()); }

Id NSApplication::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void NSApplication::set_delegate_locked(Id delegate) {
  delegate_ = std::move(delegate);
  // heard_ is rebuilt from scratch, so selectors of an earlier delegate never carry over.
  heard_.clear();
  for (std::string_view selector :
       {kDidRegisterForRemoteNotificationsSelector, kDidFailToRegisterForRemoteNotificationsSelector}) {
    if (responds_to_selector(delegate_, selector)) heard_.emplace(selector);
  }
}

void NSApplication::set_delegate(Id delegate) {
  std::lock_guard lock(mutex_);
  // Recorded before the switch, including null, so tests see every call in order; the test hooks
  // below bypass this record.
  delegates_set_.push_back(delegate);
  set_delegate_locked(std::move(delegate));
}

void NSApplication::register_for_remote_notifications() {
  std::lock_guard lock(mutex_);
  ++registrations_;
  // With no answer set, the registration is only counted.
  if (!answer_) return;
  const bool token = std::holds_alternative<NSData>(*answer_);
  const std::string_view selector =
      token ? kDidRegisterForRemoteNotificationsSelector : kDidFailToRegisterForRemoteNotificationsSelector;
  // A method added to the delegate's class after it was set is not in heard_, so nothing is
  // delivered.
  if (!delegate_ || !heard_.contains(selector)) return;
  Value argument = token ? Value(std::get<NSData>(*answer_)) : Value(std::get<NSError>(*answer_));
  // The delegate is captured by value, so a later set_delegate does not redirect an answer already
  // on its way.
  deliveries_.emplace_back([this, delegate = delegate_, selector, argument = std::move(argument)] {
    msg_send(delegate, selector, {Value(this), argument});
  });
}

void NSApplication::set_remote_notification_answer(std::optional<RemoteNotificationAnswer> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void NSApplication::use_delegate_implementing(std::string_view selector, Imp imp) {
  Class* cls = declare_delegate_class();
  // The encoding "v@:@@" means a void return, self, the selector, and two object arguments; the
  // method must be added before the class pair is registered.
  class_addMethod(cls, selector, std::move(imp), "v@:@@");
  objc_registerClassPair(cls);
  std::lock_guard lock(mutex_);
  set_delegate_locked(class_createInstance(cls));
}

void NSApplication::use_no_delegate() {
  std::lock_guard lock(mutex_);
  set_delegate_locked(nullptr);
}

std::size_t NSApplication::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

std::vector<Id> NSApplication::delegates_set() const {
  std::lock_guard lock(mutex_);
  return delegates_set_;
}

void NSApplication::drain() {
  std::vector<std::thread> running;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock and joined outside it, so a delivery that calls back into the
    // application can take mutex_ without deadlock.
    running.swap(deliveries_);
  }
  for (auto& thread : running) thread.join();
}

void NSApplication::reset() {
  // Draining first ensures no answer from before the reset reaches the fresh delegate.
  drain();
  Id fresh = default_delegate();
  std::lock_guard lock(mutex_);
  set_delegate_locked(std::move(fresh));
  answer_.reset();
  registrations_ = 0;
  delegates_set_.clear();
}

}  // namespace quillmore::platform::macos
