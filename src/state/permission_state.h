#pragma once
// What the system allows for the application's notifications, as the shell keeps it.

#include <cstdint>
#include <string_view>

namespace quillmore::state {

enum class PermissionState : std::uint8_t {
  granted = 0,
  default_ = 1,  // not asked yet
  denied = 2,
  silent = 3,    // allowed, but shown nowhere
  unknown = 4,   // not read yet, or not readable outside an application bundle
};

// "granted", "default", "denied", "silent", "unknown".
std::string_view permission_name(PermissionState state);

}  // namespace quillmore::state
