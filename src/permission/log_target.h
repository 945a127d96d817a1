/*
 * The log target of the permission code's log records.
 */
#pragma once

#include <string_view>

namespace quillmore::permission {

inline constexpr std::string_view kTarget = "quillmore_desktop_lib::permission";

}  // namespace quillmore::permission
