/*
 * Checks is_plain_file_name, which accepts a name only if it names one entry directly inside its
 * folder. The empty name, "." and "..", any slash and an embedded NUL are refused.
 */
#include "framework/plugins/atomic_file.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmore::framework::plugins {
namespace {

TEST(PlainFileNameTest, OnlyANameThatStaysOneEntryOfItsFolderIsPlain) {
  struct Case {
    std::string name;
    bool plain;
  };
  // "..." is plain because only exactly "." and ".." are special. The NUL case is built with an
  // explicit length because a literal would stop at the NUL.
  const Case cases[] = {
      {"com.example.testmore", true},
      {".window-state.json", true},
      {"...", true},
      {"ünïcödé name", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/", false},
      {"../settings.json", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_file_name(c.name), c.plain) << "\"" << c.name << "\"";
}

}  // namespace
}  // namespace quillmore::framework::plugins
