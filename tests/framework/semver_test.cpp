/*
 * Tests SemVer::parse, which accepts only the strict major.minor.patch form with an optional
 * pre-release and build part. It also tests compare_versions, which orders two parsed versions by
 * semantic version precedence, and to_string, which prints the text back. Refused text yields an
 * error that quotes the input.
 */
#include "framework/semver.h"

#include <gtest/gtest.h>

namespace quillmore::framework {
namespace {

// One comparison: the expected ordering of offered against running.
struct OrderCase {
  std::string offered;
  std::string running;
  std::strong_ordering expected;
};

TEST(UpdateVersionTest, OrdersBySemanticVersionPrecedence) {
  const std::vector<OrderCase> cases = {
      {"1.0.6", "1.0.5", std::strong_ordering::greater},
      {"1.0.5", "1.0.5", std::strong_ordering::equal},
      {"1.0.4", "1.0.5", std::strong_ordering::less},
      {"2.0.0", "1.99.99", std::strong_ordering::greater},
      {"1.10.0", "1.9.0", std::strong_ordering::greater},  // numbers, not text
      // A pre-release of the next version is newer; one of the running version is older.
      {"1.0.6-beta.1", "1.0.5", std::strong_ordering::greater},
      {"1.0.5-rc.1", "1.0.5", std::strong_ordering::less},
      {"1.0.5-beta.11", "1.0.5-beta.2", std::strong_ordering::greater},
      {"1.0.5-beta", "1.0.5-alpha.1", std::strong_ordering::greater},
      {"1.0.5-alpha.1", "1.0.5-alpha", std::strong_ordering::greater},
      {"1.0.5-alpha.beta", "1.0.5-alpha.1", std::strong_ordering::greater},  // text above numbers
      // Build metadata never makes a version newer.
      {"1.0.5+build.7", "1.0.5", std::strong_ordering::equal},
  };
  // Each pair is checked in both directions. 0 <=> expected turns greater into less and leaves
  // equal as equal, so the comparison must be antisymmetric.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered + " vs " + c.running);
    auto offered = SemVer::parse(c.offered);
    auto running = SemVer::parse(c.running);
    ASSERT_TRUE(offered.ok()) << offered.error();
    ASSERT_TRUE(running.ok()) << running.error();
    EXPECT_EQ(compare_versions(*offered, *running), c.expected);
    EXPECT_EQ(compare_versions(*running, *offered), 0 <=> c.expected);
  }
}

TEST(UpdateVersionTest, RefusesWhatIsNotAStrictSemanticVersion) {
  // Each text is refused for one reason: too few or too many parts, a prefix, a leading zero in a
  // number, a non-numeric part, an empty identifier, a trailing "-" or "+", an underscore, a
  // leading space, or a major number too large for its type.
  for (const std::string text : {"", "1.0", "1.0.5.1", "v1.0.6", "01.0.0", "1.0.x", "1..0", "1.0.0-", "1.0.0-01",
                                 "1.0.0-a..b", "1.0.0+", "1.0.0-beta_1", " 1.0.0", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(text);
    auto parsed = SemVer::parse(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "\"" + text + "\" is not a semantic version");
  }
}

TEST(SemVerTest, VersionsParseStrictlyAndPrintCanonically) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: refused
  };
  const Case cases[] = {
      {"1.0.5", "1.0.5"},       {"2.0.0-rc.1+build.7", "2.0.0-rc.1+build.7"},
      {"0.0.0", "0.0.0"},       {"1.0", nullptr},
      {"01.0.5", nullptr},      {"1.0.5-01", nullptr},
      {"1.0.5-", nullptr},      {"1.0.5+", nullptr},
      {"v1.0.5", nullptr},      {"1.0.5.1", nullptr},
  };
  for (const auto& c : cases) {
    auto v = SemVer::parse(c.text);
    if (c.canonical == nullptr) {
      // The parse result is tested as a bool here, so false stands for an error.
      EXPECT_FALSE(v) << c.text;
    } else {
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(v->to_string(), c.canonical);
    }
  }
  // The numeric fields are unsigned, which is why the expected values carry the u suffix.
  auto v = SemVer::parse("1.0.5").value();
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.patch, 5u);
}

}  // namespace
}  // namespace quillmore::framework
