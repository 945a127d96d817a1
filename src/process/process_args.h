#pragma once
// This process's own arguments, the program path first. The framework takes them as an explicit
// input; the shell keeps a copy for the parts that are reached without an application handle
// (the trace file is opened on first use, wherever that happens).

#include <string>
#include <vector>

namespace quillmore::process {

// Set by run_shell before anything reads them; tests set their own.
void set_process_args(std::vector<std::string> args);

// A copy of the arguments; empty until they were set.
std::vector<std::string> process_args();

}  // namespace quillmore::process
