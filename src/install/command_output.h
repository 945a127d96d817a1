#pragma once
// Runs a small system program and keeps its answer only when it is a short, clean line of text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore::install {

// Runs `program` (found along the search path) with `args`, no input, and waits for it to end. The
// result is its standard output trimmed of white space at both ends, or nothing when the program
// cannot be started, its output is not valid UTF-8, or the trimmed text is empty or longer than 40
// bytes. Its exit status and standard error are not looked at.
std::optional<std::string> command_output(const std::string& program, const std::vector<std::string>& args);

// The same rule for text that comes from elsewhere (a system file): trimmed, valid UTF-8, 1 to 40
// bytes, or nothing.
std::optional<std::string> usable_value(std::string_view text);

}  // namespace quillmore::install
