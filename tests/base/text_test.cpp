// The ASCII text helpers: trimming with the default and a chosen set, and lower-casing that
// ignores the locale.

#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/turkish_locale.h"

namespace quillmore::base {
namespace {

TEST(Text, TrimRemovesTheChosenCharactersAtEitherEndOnly) {
  const struct {
    std::string_view text;
    std::string_view space;
    std::string_view trimmed;
  } cases[] = {
      {"  info \t", kAsciiSpace, "info"},
      {"\r\n\f\va b\v", kAsciiSpace, "a b"},
      {" \t\n ", kAsciiSpace, ""},
      {"", kAsciiSpace, ""},
      {"x", kAsciiSpace, "x"},
      {"\xc2\xa0x\xc2\xa0", kAsciiSpace, "\xc2\xa0x\xc2\xa0"},  // no-break space is not ASCII
      {"\t key \r", " \t", "key \r"},
      {"\t key \r", " \t\r", "key"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text, c.space), c.trimmed) << '"' << c.text << '"';
  }
}

TEST(Text, AsciiLowerChangesOnlyAToZWhateverTheLocale) {
  quillmore::testing::TurkishLocale turkish;
  if (!turkish.active()) GTEST_SKIP() << "no Turkish single-byte locale can be made here";
  EXPECT_EQ(ascii_lower("QUIT Ctrl+Shift+I"), "quit ctrl+shift+i");
  EXPECT_EQ(ascii_lower("\xdd\xc4@[`{"), "\xdd\xc4@[`{");  // İ, Ä and the bytes around A-Z
  EXPECT_EQ(ascii_lower(std::string_view()), "");
  EXPECT_EQ(ascii_lower('I'), 'i');
  EXPECT_EQ(ascii_lower('\xc9'), '\xc9');
  EXPECT_TRUE(equals_ignoring_ascii_case("SHIFT", "shift"));
  EXPECT_TRUE(equals_ignoring_ascii_case("WaRn", "warn"));
  EXPECT_TRUE(equals_ignoring_ascii_case("%2E", "%2e"));
  EXPECT_FALSE(equals_ignoring_ascii_case("warn", "warning"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xc9", "\xe9"));  // É and é in Latin-1 differ
}

}  // namespace
}  // namespace quillmore::base
