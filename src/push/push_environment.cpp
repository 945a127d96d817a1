#include "push/push_environment.h"

#include <algorithm>

#include "macos/bundle.h"
#include "platform/macos/security.h"

namespace quillmore::push {

namespace pm = platform::macos;

std::optional<std::string> fallback_push_environment(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), kTestPushRegister) != args.end()) return "production";
  return std::nullopt;
}

std::optional<std::string> entitlement_push_environment() {
  if (!macos::is_app_bundle()) return std::nullopt;
  const pm::SecTaskRef task = pm::SecTaskCreateFromSelf(nullptr);
  if (!task) return std::nullopt;
  const auto value = pm::SecTaskCopyValueForEntitlement(task, kPushEntitlement, nullptr);
  if (!value) return std::nullopt;
  const auto text = pm::ns_string_text(*value);
  if (text == "production") return "production";
  if (text == "development") return "sandbox";
  return std::nullopt;
}

std::optional<std::string> push_environment(const std::vector<std::string>& args) {
  if (auto environment = entitlement_push_environment()) return environment;
  return fallback_push_environment(args);
}

}  // namespace quillmore::push
