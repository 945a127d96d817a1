#pragma once
// Push registration: the push step of setup, and the push environment it decides once:
// "production" or "sandbox", read from the entitlement the application was signed with, or the
// test switch's fallback.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"

namespace quillmore::push {

inline constexpr std::string_view kPushEntitlement = "com.apple.developer.aps-environment";
inline constexpr std::string_view kTestPushRegister = "--test-push-register";

// The push step of setup, its last: decides whether push is available and registers for it.
void setup_push(const framework::AppHandle& app);

// "production" when any of `args` (the program path included) is exactly "--test-push-register".
std::optional<std::string> fallback_push_environment(const std::vector<std::string>& args);

// Inside an application bundle only: "production" for the entitlement "production", "sandbox" for
// "development"; none for any other value (letter case counts), a value that is not a text, no
// value, or no task reference to read it from.
std::optional<std::string> entitlement_push_environment();

// The entitlement's environment when there is one, else the fallback.
std::optional<std::string> push_environment(const std::vector<std::string>& args);

}  // namespace quillmore::push
