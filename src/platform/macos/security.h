#pragma once
// The Security calls the shell makes to read one of its own entitlements: a task reference of the
// running process, and the value of an entitlement it was signed with. An installed copy on Linux
// is signed with no entitlements at all, so every value is absent unless a test gives one.
//
// A value comes back as the property-list object the system would hand over: an NSString arrives
// as a std::string, any other kind of object (a Boolean, a number, an array) as another type.

#include <any>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmore::platform::macos {

struct SecTask;
// The last reference going is the CFRelease.
using SecTaskRef = std::shared_ptr<const SecTask>;
using CFTypeRef = std::any;

// SecTaskCreateFromSelf(allocator); null when the system gives no task reference.
SecTaskRef SecTaskCreateFromSelf(std::nullptr_t allocator);
// SecTaskCopyValueForEntitlement(task, entitlement, error); nullopt when the process was not signed
// with the entitlement (or the task is null).
std::optional<CFTypeRef> SecTaskCopyValueForEntitlement(const SecTaskRef& task, std::string_view entitlement,
                                                        std::nullptr_t error);

// [value isKindOfClass:NSString.class] ? its text : nil.
std::optional<std::string> ns_string_text(const CFTypeRef& value);

// --- test hooks -----------------------------------------------------------------------------------
// Signs the process with `entitlement` set to `value` (nullopt: without it).
void set_entitlement_for_tests(std::string_view entitlement, std::optional<CFTypeRef> value);
// Makes SecTaskCreateFromSelf give nothing (true) or a task again (false).
void set_task_unavailable_for_tests(bool unavailable);
// No entitlements, and a task for the asking.
void reset_security_for_tests();

}  // namespace quillmore::platform::macos
