#pragma once
// The shell's page commands. The framework has already checked each invoke against the
// permission table; the dispatcher matches the name, reads the arguments and answers.

#include "framework/app.h"

namespace quillmore::commands {

// True when the command is the shell's and was answered; false leaves the answer to the framework
// ("Command {} not found"). Names are compared exactly.
bool command_dispatcher(const framework::AppHandle& app, const framework::Window& window, framework::Invoke& invoke);

}  // namespace quillmore::commands
