#pragma once
// The one word for the platform the shell runs on ("linux"), which the install report, its user
// agent, `app_info` and the bootstrap global's `platform` share. It is the framework's own answer,
// so that the shell and the operating-system plugin never disagree; "macos" stays only in the
// modelled macOS forms, which this build never sends.

#include <string>

#include "framework/plugins/os/plugin_os.h"

namespace quillmore::config {

inline std::string platform_word() { return framework::OsPlugin::platform(); }

}  // namespace quillmore::config
