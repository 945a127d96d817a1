#include "push/push_registration.h"

#include <mutex>

#include "log/log.h"
#include "push/push_result.h"
#include "push/push_state.h"

namespace quillmore::push {

namespace pm = platform::macos;

base::OnceCell<PushResultHandler> push_result_handler;

namespace {

constexpr std::string_view kMacosTarget = "quillmore_desktop_lib::macos";
constexpr std::string_view kMethodTypes = "v@:@@";

std::mutex delegate_methods_mutex;
bool delegate_methods_installed = false;

pm::Value did_register(const pm::Id&, std::vector<pm::Value>& args) {
  const auto* token = args.size() > 1 ? std::any_cast<pm::NSData>(&args[1]) : nullptr;
  std::string text = token ? token_text(token->bytes) : std::string();
  if (const auto* handler = push_result_handler.get()) (*handler)(PushResult(std::move(text)));
  return {};
}

pm::Value did_fail(const pm::Id&, std::vector<pm::Value>& args) {
  const auto* handler = push_result_handler.get();
  if (handler == nullptr) return {};
  const auto* error = args.size() > 1 ? std::any_cast<pm::NSError>(&args[1]) : nullptr;
  (*handler)(PushResult(base::error(error ? error->localized_description : std::string())));
  return {};
}

}  // namespace

std::string token_text(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

void install_push_delegate_methods(pm::NSApplication& application) {
  pm::Id delegate = application.delegate();
  if (!delegate) {
    log::warn(kMacosTarget, "push: the application has no delegate to hear the token through");
    return;
  }
  pm::Class* cls = pm::object_getClass(delegate);
  const std::pair<std::string_view, pm::Imp> methods[] = {
      {pm::kDidRegisterForRemoteNotificationsSelector, did_register},
      {pm::kDidFailToRegisterForRemoteNotificationsSelector, did_fail},
  };
  for (const auto& [selector, imp] : methods) {
    if (!pm::class_addMethod(cls, selector, imp, kMethodTypes)) {
      log::warn(kMacosTarget, "push: the application delegate already implements {}", selector);
    }
  }
  // The application reads a delegate's optional methods when the delegate is set.
  application.set_delegate(nullptr);
  application.set_delegate(delegate);
}

void register_for_push(const framework::AppHandle& app, const std::string& environment) {
  if (!app.is_main_thread()) return;
  push_result_handler.set(push_result_callback(app, environment));
  auto& application = pm::NSApplication::shared();
  {
    std::lock_guard lock(delegate_methods_mutex);
    if (!delegate_methods_installed) {
      delegate_methods_installed = true;
      install_push_delegate_methods(application);
    }
  }
  application.register_for_remote_notifications();
}

void reset_push_registration_for_tests() {
  push_result_handler.reset_for_tests();
  std::lock_guard lock(delegate_methods_mutex);
  delegate_methods_installed = false;
}

}  // namespace quillmore::push
