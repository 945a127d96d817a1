#include "log/filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmore::log {
namespace {

struct Expectation {
  Level level;
  const char* target;
  bool enabled;
};

struct FilterCase {
  const char* filter;
  std::vector<Expectation> expectations;
};

TEST(Filter, DecidesByTheLongestMatchingPrefix) {
  const FilterCase cases[] = {
      {"info,quillmore=debug",
       {{Level::debug, "quillmore_desktop_lib::push", true},
        {Level::trace, "quillmore_desktop_lib::push", false},
        {Level::debug, "quillmore", true},
        {Level::debug, "some_library::runtime", false},
        {Level::info, "some_library::runtime", true},
        {Level::debug, "", false}}},
      {"warn",
       {{Level::info, "quillmore_desktop_lib", false},
        {Level::debug, "quillmore_desktop_lib::push", false},
        {Level::warn, "quillmore_desktop_lib", true},
        {Level::error, "anything", true}}},
      // Order in the filter does not matter: the longest prefix decides, not the last directive.
      {"quillmore_desktop_lib::push=trace,quillmore=warn,error,quillmore_desktop_lib=info",
       {{Level::trace, "quillmore_desktop_lib::push", true},
        {Level::trace, "quillmore_desktop_lib::pushed", true},
        {Level::debug, "quillmore_desktop_lib::updater", false},
        {Level::info, "quillmore_desktop_lib::updater", true},
        {Level::info, "quillmore_framework", false},
        {Level::warn, "quillmore_framework", true},
        {Level::warn, "other", false}}},
      {"debug,quillmore_desktop_lib::trace=off",
       {{Level::error, "quillmore_desktop_lib::trace", false},
        {Level::debug, "quillmore_desktop_lib::tray", true}}},
      {"off", {{Level::error, "quillmore", false}}},
      // Without a bare level, targets that no prefix matches stay silent.
      {"quillmore=trace", {{Level::trace, "quillmore::x", true}, {Level::error, "other", false}}},
      // The same prefix twice: the later directive counts.
      {"quillmore=trace,quillmore=warn,debug,info",
       {{Level::info, "quillmore::x", false}, {Level::debug, "other", false}, {Level::info, "other", true}}},
      // Spaces around directives and capitals in level names are accepted.
      {" INFO , quillmore = Debug ,", {{Level::debug, "quillmore::x", true}, {Level::debug, "other", false}}},
      // No usable directive at all: errors still reach the operator.
      {"", {{Level::error, "other", true}, {Level::warn, "other", false}}},
      {"loud", {{Level::error, "quillmore", true}, {Level::warn, "quillmore", false}}},
  };
  for (const auto& c : cases) {
    const auto parsed = Filter::parse(c.filter);
    for (const auto& e : c.expectations) {
      EXPECT_EQ(parsed.filter.enabled(e.level, e.target), e.enabled)
          << "filter \"" << c.filter << "\", level " << static_cast<int>(e.level) << ", target \"" << e.target << "\"";
    }
  }
}

TEST(Filter, HandsBackUnparsableDirectivesAndAppliesTheRest) {
  const auto parsed = Filter::parse("info,quillmore=loud,=debug,quillmore_desktop_lib,push=,a=b=c,quillmore_desktop_lib::push=trace");
  EXPECT_EQ(parsed.rejected,
            (std::vector<std::string>{"quillmore=loud", "=debug", "quillmore_desktop_lib", "push=", "a=b=c"}));
  EXPECT_TRUE(parsed.filter.enabled(Level::trace, "quillmore_desktop_lib::push"));
  EXPECT_FALSE(parsed.filter.enabled(Level::debug, "quillmore_desktop_lib"));
  EXPECT_TRUE(parsed.filter.enabled(Level::info, "quillmore_desktop_lib"));
}

TEST(Filter, MaxLevelIsTheMostVerboseOfAllDirectives) {
  const std::pair<const char*, int> cases[] = {
      {"info,quillmore=debug", static_cast<int>(Level::debug)},
      {"warn", static_cast<int>(Level::warn)},
      {"off,quillmore::push=trace", static_cast<int>(Level::trace)},
      {"off", 0},
      {"", static_cast<int>(Level::error)},
  };
  for (const auto& [text, max] : cases) EXPECT_EQ(Filter::parse(text).filter.max_level(), max) << text;
}

}  // namespace
}  // namespace quillmore::log
