#pragma once
// The one word for the platform the shell runs on ("linux"), which the install report, its user
// agent and the page-facing application information share. It is the framework's own answer, so
// that the shell and the operating-system plugin never disagree.

#include <string>

#include "framework/plugins/plugin_os.h"

namespace quillmore::config {

inline std::string platform_word() { return framework::OsPlugin::platform(); }

}  // namespace quillmore::config
