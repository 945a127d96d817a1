#pragma once
// Asking the system for a device token: the registration, and the two application-delegate
// methods through which the answer comes back to push_result_handler.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/app.h"
#include "platform/macos/application.h"

namespace quillmore::push {

// Main thread only (elsewhere it does nothing): fills push_result_handler on the first call, adds
// the delegate methods once per process, and asks the shared application for a token.
void register_for_push(const framework::AppHandle& app, const std::string& environment);

// Adds the token and failure methods to the class of the application's delegate and sets the
// delegate again, so that the application notes them. A method the class already has stays, with
// a warning: its answers never reach the shell.
void install_push_delegate_methods(platform::macos::NSApplication& application);

// Two lower-case hexadecimal digits a byte, in order, without separators.
std::string token_text(const std::vector<std::uint8_t>& bytes);

// For tests only: empties push_result_handler and lets the delegate methods be added again.
void reset_push_registration_for_tests();

}  // namespace quillmore::push
