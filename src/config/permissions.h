#pragma once
// The page-command permission table built into the program: the shell's own permission set (one
// allow and one deny permission for each of its page commands) beside the framework's manifests,
// and the one capability that grants the shell's commands to the main window for the embedded
// start page and the dashboard's origins. The framework checks every invoke against it; the
// shell's own code never consults it.

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/acl.h"

namespace quillmore::config {

// The shell's page commands, in the order of its permission set.
inline constexpr std::array<std::string_view, 11> kShellCommands = {
    "app_info", "enable_notifications", "ipc_check", "notification_permission", "notify", "open_external",
    "print_html", "push_registration", "set_badge", "trace", "window_focused",
};

// The name of the shell's manifest in the table; its permissions are named without a prefix.
inline constexpr std::string_view kShellManifest = "quillmore";

// The shell's permissions are named by the framework's rule ("allow-app-info").
using framework::acl::permission_identifier;

// The shell's 22 permissions, without a default set.
framework::acl::Manifest shell_manifest();

// The capability: the window "main"; the local context, then https pages of the development host,
// of appUrl's host and of the extraOrigins entry's host, in this order. Fails when a host of the
// build makes no address pattern.
base::Result<framework::acl::Capability> main_capability();

// The framework's manifests and the shell's, with the capability resolved into command records.
// Fails only on a broken build: a host that makes no pattern, or a permission no manifest holds.
base::Result<framework::acl::PermissionTable> shell_permission_table();

}  // namespace quillmore::config
