#pragma once
// The framework's log targets. None begins with the shell's prefix "quillmore", so that the
// default filter "info,quillmore=debug" lets through the shell's debug records and not these.

#include <string_view>

namespace quillmore::framework::log_targets {

inline constexpr std::string_view core = "desktop_framework";
inline constexpr std::string_view gtk = "desktop_framework::gtk";
inline constexpr std::string_view single_instance = "desktop_framework::plugins::single_instance";

}  // namespace quillmore::framework::log_targets
