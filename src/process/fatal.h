#pragma once
// The shell's way out for the few failures it cannot go on from (the configuration section missing
// or malformed, a thread that cannot be started, an application that cannot be built, no display):
// the message goes to standard error and the process ends at once with status 1, without unwinding
// or clean-up.

#include <string_view>

namespace quillmore::process {

[[noreturn]] void end_process(std::string_view message);

}  // namespace quillmore::process
