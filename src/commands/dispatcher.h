#pragma once
// The shell's page commands.

#include "framework/app.h"

namespace quillmore::commands {

// True when the command is the shell's and was answered; false leaves the answer to the framework
// ("Command {} not found").
bool command_dispatcher(const framework::AppHandle& app, const framework::Window& window, framework::Invoke& invoke);

}  // namespace quillmore::commands
