// What the conformance data does not show: origins compared, bases given as text, bytes that are
// not UTF-8, the finer rules of domain processing, and the strict form of domain to ASCII.

#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace quillmore::url {
namespace {

Origin origin_of(std::string_view text) {
  std::optional<Url> url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url ? url->origin() : Origin::opaque();
}

TEST(Origin, TuplesAreEqualOnlyWithTheSameSchemeHostAndPort) {
  EXPECT_EQ(origin_of("https://app.example.com/inbox"), origin_of("https://APP.example.com:443/x"));
  EXPECT_EQ(origin_of("https://app.example.com/"),
            Origin::tuple("https", "app.example.com", std::nullopt));
  EXPECT_NE(origin_of("https://app.example.com/"), origin_of("https://app.example.com:8443/"));
  EXPECT_NE(origin_of("https://app.example.com/"), origin_of("http://app.example.com/"));
  EXPECT_NE(origin_of("https://app.example.com/"), origin_of("https://example.com/"));
  EXPECT_EQ(origin_of("https://app.example.com:8443/").serialize(), "https://app.example.com:8443");
}

TEST(Origin, AnOpaqueOriginEqualsNothingNotEvenItself) {
  Origin file = origin_of("file:///tmp/x");
  EXPECT_TRUE(file.is_opaque());
  EXPECT_NE(file, file);
  EXPECT_NE(origin_of("data:text/plain,x"), origin_of("data:text/plain,x"));
  EXPECT_NE(Origin::opaque(), Origin::tuple("https", "a", std::nullopt));
  EXPECT_EQ(Origin::opaque().serialize(), "null");
}

TEST(Url, ResolvesAgainstABaseGivenAsText) {
  std::optional<Url> url = Url::parse("../settings?tab=2", "https://app.example.com/inbox/42");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://app.example.com/settings?tab=2");
  EXPECT_FALSE(Url::parse("/inbox", "not a url"));
  EXPECT_FALSE(Url::parse("/inbox"));
}

TEST(Url, EffectivePortFallsBackToTheSchemeDefault) {
  EXPECT_EQ(Url::parse("https://a/")->effective_port(), 443);
  EXPECT_EQ(Url::parse("https://a:443/")->port_number(), std::nullopt);
  EXPECT_EQ(Url::parse("ws://a:8080/")->effective_port(), 8080);
  EXPECT_EQ(Url::parse("quillmore://open")->effective_port(), std::nullopt);
}

TEST(Url, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  std::optional<Url> url = Url::parse("https://a/\xFF?\xC3#\xED\xA0\x80");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://a/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // In a domain the replacement character is disallowed, whether raw or percent-encoded.
  EXPECT_FALSE(Url::parse("https://a\xFF.com/"));
  EXPECT_FALSE(Url::parse("https://a%FF.com/"));
  // An opaque host keeps the bytes, percent-encoded.
  EXPECT_EQ(Url::parse("sc://a\xFF/")->host(), "a%EF%BF%BD");
}

TEST(DomainToAscii, AppliesTheJoinerAndBidiRulesAndNormalisation) {
  struct Case {
    const char* input;
    std::optional<std::string> output;
  };
  const Case cases[] = {
      // ZWNJ between two joining letters, or after a virama, stays; anywhere else it fails.
      {"\u0628\u200C\u0628", "xn--ngba799q"},
      {"a\u200Cb", std::nullopt},
      {"\u0915\u094D\u200C\u0937", "xn--11b2ezcs70k"},
      {"\u0628\u200D\u0628", std::nullopt},
      // A right-to-left label may not mix European and Arabic-Indic digits, and must not end on
      // a left-to-right letter; other labels of a bidi domain must obey the rule as well.
      {"\u05D0\u05D1", "xn--4dbc"},
      {"\u05D01\u0661", std::nullopt},
      {"\u05D0a", std::nullopt},
      {"1a.\u05D0", std::nullopt},
      {"abc.\u05D0", "abc.xn--4db"},
      // A label may not start with a combining mark; marks are composed and put in order.
      {"\u0301a", std::nullopt},
      {"a\u0323\u0307.\u00E9", "xn--rsa542l.xn--9ca"},
      {"a\u0307\u0323.\u00E9", "xn--rsa542l.xn--9ca"},
      // A Punycode label among non-ASCII ones must decode to a valid, normalised label.
      {"xn--zca.\u00FC", "xn--zca.xn--tda"},
      {"xn--a-ecp.\u00FC", std::nullopt},
      {"xn--99999999999999.\u00FC", std::nullopt},
      // Mapping can produce characters that a domain may not hold.
      {"a\uFF0Fb.\u00FC", std::nullopt},
      {"\u00FC\u3002com", "xn--tda.com"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(domain_to_ascii(c.input), c.output) << c.input;
  }
}

TEST(DomainToAscii, StrictFormChecksHyphensAsciiRulesAndLengths) {
  const std::string label63(63, 'a');
  EXPECT_EQ(domain_to_ascii("Example.com", true), "example.com");
  EXPECT_EQ(domain_to_ascii("b\u00FCcher.de", true), "xn--bcher-kva.de");
  EXPECT_EQ(domain_to_ascii(label63 + ".com.", true), label63 + ".com.");
  EXPECT_EQ(domain_to_ascii("ab--c", true), std::nullopt);
  EXPECT_EQ(domain_to_ascii("-x.com", true), std::nullopt);
  EXPECT_EQ(domain_to_ascii("a_b.com", true), std::nullopt);
  EXPECT_EQ(domain_to_ascii("x..com", true), std::nullopt);
  EXPECT_EQ(domain_to_ascii(label63 + "a.com", true), std::nullopt);
  EXPECT_EQ(domain_to_ascii("xn--a.com", true), std::nullopt);
  // The same names pass when not strict.
  EXPECT_EQ(domain_to_ascii("ab--c"), "ab--c");
  EXPECT_EQ(domain_to_ascii("a_b.com"), "a_b.com");
  EXPECT_EQ(domain_to_ascii("x..com"), "x..com");
}

}  // namespace
}  // namespace quillmore::url
