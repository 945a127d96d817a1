#include <gtest/gtest.h>

#include "url/pattern.h"

namespace quillmore::url {
namespace {

TEST(HostPattern, MatchesTheExactSchemeHostAndDefaultPortWithAnyPathQueryAndFragment) {
  std::optional<HostPattern> pattern = HostPattern::parse("https://app.example.com/*");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->text(), "https://app.example.com/*");
  struct Case {
    const char* url;
    bool matches;
  };
  const Case cases[] = {
      {"https://app.example.com/", true},
      {"https://app.example.com/inbox/42?tab=chat#m-7", true},
      {"https://APP.example.com:443/", true},
      {"https://user:pw@app.example.com/x", true},
      {"http://app.example.com/", false},
      {"wss://app.example.com/", false},
      {"https://other.example.com/", false},
      {"https://sub.app.example.com/", false},
      {"https://example.com/", false},
      {"https://app.example.com.evil.test/", false},
      {"https://app.example.com:8443/", false},
      {"https://app.example.com:80/", false},
  };
  for (const Case& c : cases) {
    std::optional<Url> url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.url;
  }
}

TEST(HostPattern, ComparesHostsAsTheParserWritesThem) {
  std::optional<HostPattern> mixed_case = HostPattern::parse("https://App.Example.COM/*");
  ASSERT_TRUE(mixed_case);
  EXPECT_TRUE(mixed_case->matches(*Url::parse("https://app.example.com/")));

  std::optional<HostPattern> international = HostPattern::parse("https://b\u00FCcher.example/*");
  ASSERT_TRUE(international);
  EXPECT_TRUE(international->matches(*Url::parse("https://xn--bcher-kva.example/")));

  std::optional<HostPattern> address = HostPattern::parse("http://0x7f.1/*");
  ASSERT_TRUE(address);
  EXPECT_TRUE(address->matches(*Url::parse("http://127.0.0.1/")));

  std::optional<HostPattern> ipv6 = HostPattern::parse("http://[0:0::1]/*");
  ASSERT_TRUE(ipv6);
  EXPECT_TRUE(ipv6->matches(*Url::parse("http://[::1]:80/")));
}

TEST(HostPattern, RefusesAnythingButSchemeHostAndAnyPath) {
  const char* refused[] = {
      "https://app.example.com",        "https://app.example.com/",
      "https://app.example.com/inbox/*", "https://*.example.com/*",
      "https://app.example.com:8443/*", "https://user@app.example.com/*",
      "app.example.com/*",              "https:///*",
      "https://exa mple.com/*",         "https://a%2Fb/*",
      "1https://app.example.com/*",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(HostPattern::parse(text)) << text;
  }
}

}  // namespace
}  // namespace quillmore::url
