#pragma once
// A launch's arguments (deep links and test switches), this launch's and every later one's.

#include <string>
#include <vector>

#include "framework/app.h"

namespace quillmore::window {

// `args` start with the program path.
void handle_launch_args(const framework::AppHandle& app, const std::vector<std::string>& args);

// A later launch handed its arguments and working folder over to this instance.
void second_instance_handler(const framework::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace quillmore::window
