#pragma once
// The build settings (see the README's "Build settings"). Their values are defined in a translation
// unit of their own that CMake generates (build_settings.cpp.in), so that a program built with
// other settings links the same shell library with another settings object instead of compiling
// the shell again.

#include <string_view>

namespace quillmore::build_settings {

extern const std::string_view dashboard_host;
extern const std::string_view web_app_host;
extern const std::string_view dev_host;
extern const std::string_view release_host;
extern const std::string_view accounts_host;
extern const std::string_view updater_pubkey;
extern const std::string_view build_id;
extern const std::string_view version;  // the package version, the project's in CMakeLists.txt
extern const bool debug_build;

}  // namespace quillmore::build_settings
