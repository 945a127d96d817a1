#include "platform/macos/security.h"

#include <map>
#include <mutex>

namespace quillmore::platform::macos {

struct SecTask {
  std::map<std::string, CFTypeRef, std::less<>> entitlements;
};

namespace {

std::mutex mutex;
std::map<std::string, CFTypeRef, std::less<>> signed_entitlements;
bool task_unavailable = false;

}  // namespace

SecTaskRef SecTaskCreateFromSelf(std::nullptr_t) {
  std::lock_guard lock(mutex);
  if (task_unavailable) return nullptr;
  // The task sees the entitlements the process was signed with when it was made.
  return std::make_shared<const SecTask>(SecTask{signed_entitlements});
}

std::optional<CFTypeRef> SecTaskCopyValueForEntitlement(const SecTaskRef& task, std::string_view entitlement,
                                                        std::nullptr_t) {
  if (!task) return std::nullopt;
  auto it = task->entitlements.find(entitlement);
  if (it == task->entitlements.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ns_string_text(const CFTypeRef& value) {
  if (const auto* text = std::any_cast<std::string>(&value)) return *text;
  return std::nullopt;
}

void set_entitlement_for_tests(std::string_view entitlement, std::optional<CFTypeRef> value) {
  std::lock_guard lock(mutex);
  if (value) {
    signed_entitlements.insert_or_assign(std::string(entitlement), std::move(*value));
  } else {
    signed_entitlements.erase(std::string(entitlement));
  }
}

void set_task_unavailable_for_tests(bool unavailable) {
  std::lock_guard lock(mutex);
  task_unavailable = unavailable;
}

void reset_security_for_tests() {
  std::lock_guard lock(mutex);
  signed_entitlements.clear();
  task_unavailable = false;
}

}  // namespace quillmore::platform::macos
