// The way out for failures the program cannot go on from.

#include <gtest/gtest.h>

#include "process/fatal.h"

namespace quillmore::process {
namespace {

TEST(EndProcessTest, WritesTheMessageAndEndsWithStatusOneInsteadOfAborting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_process("error while building the Quillmore app: cannot open the display"),
              testing::ExitedWithCode(1), "^error while building the Quillmore app: cannot open the display\n$");
}

}  // namespace
}  // namespace quillmore::process
