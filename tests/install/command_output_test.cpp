// Short answers of system programs: only clean UTF-8 of 1 to 40 bytes after trimming counts.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "install/command_output.h"

namespace quillmore::install {
namespace {

// Concatenates piece times times. Used to build answers at and just past the 40-byte limit.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// é is two bytes in UTF-8. Twenty of them make 40 bytes and pass, and one more a makes 41 and
// fails, so the limit counts bytes, not characters.
TEST(CommandOutput, KeepsOnlyATrimmedCleanAnswerOfOneToFortyBytes) {
  const struct {
    const char* name;
    std::string script;
    std::optional<std::string> expected;
  } cases[] = {
      {"40 bytes", "printf '%s' " + repeat("a", 40), repeat("a", 40)},
      {"41 bytes", "printf '%s' " + repeat("a", 41), std::nullopt},
      {"40 bytes of two-byte characters", "printf '%s\\n' " + repeat("é", 20), repeat("é", 20)},
      {"41 bytes, 21 characters", "printf '%s\\n' " + repeat("é", 20) + "a", std::nullopt},
      {"blanks around the answer are not counted", "printf '  \\t%s \\n\\n' " + repeat("b", 40), repeat("b", 40)},
      {"inner blanks stay", "printf ' Model 7,1 \\n'", "Model 7,1"},
      {"invalid UTF-8", "printf 'Mac\\377\\n'", std::nullopt},
      {"an overlong encoding", "printf '\\300\\257'", std::nullopt},
      {"no output", "true", std::nullopt},
      {"only blanks", "printf ' \\n\\t '", std::nullopt},
      {"standard error is discarded", "echo 'Model' >&2", std::nullopt},
      {"the exit status is not looked at", "printf 'Model'; exit 3", "Model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each script runs through sh -c, so standard error, exit status and trailing newlines come
    // from a real shell.
    EXPECT_EQ(command_output("sh", {"-c", c.script}), c.expected);
  }
}

// A program that cannot be found gives nullopt, just as bad output does.
TEST(CommandOutput, AProgramThatCannotStartGivesNothing) {
  EXPECT_EQ(command_output("quillmore-no-such-program", {"-n", "hw.model"}), std::nullopt);
}

TEST(CommandOutput, PassesTheArgumentsAsTheyAre) {
  // printf gets -n as an ordinary argument and hw model as a single argument, so arguments are
  // neither parsed nor split on the way.
  EXPECT_EQ(command_output("printf", {"%s|%s", "-n", "hw model"}), "-n|hw model");
}

}  // namespace
}  // namespace quillmore::install
