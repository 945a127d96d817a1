// Every case of the web-platform-tests URL data (tests/url/data) through the parser.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "json/json.h"
#include "url/url.h"

namespace quillmore::url {
namespace {

using json::Json;

Json load(const std::string& name) {
  std::ifstream in(std::string(QUILLMORE_SOURCE_DIR) + "/tests/url/data/" + name);
  std::stringstream text;
  text << in.rdbuf();
  std::optional<Json> parsed = json::parse(text.str());
  return parsed && parsed->is_array() ? *parsed : Json::array();
}

std::string describe_case(const Json& c) {
  std::string out = "input " + c["input"].dump();
  if (c.contains("base")) out += " base " + c["base"].dump();
  return out;
}

std::string getter(const Url& url, const std::string& name) {
  if (name == "href") return url.href();
  if (name == "origin") return url.origin().serialize();
  if (name == "protocol") return url.protocol();
  if (name == "username") return url.username();
  if (name == "password") return url.password();
  if (name == "host") return url.host();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search();
  return url.hash();
}

TEST(UrlConformance, EveryParsingCaseGivesTheExpectedGettersOrFailure) {
  Json cases = load("urltestdata.json");
  ASSERT_FALSE(cases.empty()) << "urltestdata.json did not load";
  const char* getters[] = {"href",     "origin", "protocol", "username", "password", "host",
                           "hostname", "port",   "pathname", "search",   "hash"};
  for (const Json& c : cases) {
    if (!c.is_object()) continue;  // strings are comments
    const std::string input = c["input"].get<std::string>();
    std::optional<Url> url = c["base"].is_null()
                                 ? Url::parse(input)
                                 : Url::parse(input, c["base"].get<std::string>());
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << describe_case(c) << " should fail, gave " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << describe_case(c) << " failed, expected " << c["href"];
      continue;
    }
    for (const char* name : getters) {
      if (!c.contains(name)) continue;  // origin is optional
      EXPECT_EQ(getter(*url, name), c[name].get<std::string>()) << describe_case(c) << " " << name;
    }
    // What the parser writes out, it must read back unchanged.
    std::optional<Url> again = Url::parse(url->href());
    if (again) {
      EXPECT_EQ(again->href(), url->href()) << describe_case(c) << " does not reparse";
    } else {
      ADD_FAILURE() << describe_case(c) << " href " << url->href() << " does not reparse";
    }
  }
}

TEST(UrlConformance, EveryDomainToAsciiCaseGivesTheExpectedHost) {
  Json cases = load("toascii.json");
  ASSERT_FALSE(cases.empty()) << "toascii.json did not load";
  for (const Json& c : cases) {
    if (!c.is_object()) continue;
    const std::string input = c["input"].get<std::string>();
    std::optional<Url> url = Url::parse("https://" + input + "/x");
    if (c["output"].is_null()) {
      EXPECT_FALSE(url.has_value()) << describe_case(c) << " should fail, gave " << url->href();
      // The same input as the host of a URL that has one fails the same way.
      EXPECT_FALSE(Url::parse("//" + input + "/x", "https://x/x"))
          << describe_case(c) << " as the host of a relative URL";
      continue;
    }
    const std::string expected = c["output"].get<std::string>();
    if (!url) {
      ADD_FAILURE() << describe_case(c) << " failed, expected " << expected;
      continue;
    }
    EXPECT_EQ(url->host(), expected) << describe_case(c);
    EXPECT_EQ(url->hostname(), expected) << describe_case(c);
    EXPECT_EQ(url->pathname(), "/x") << describe_case(c);
    EXPECT_EQ(url->href(), "https://" + expected + "/x") << describe_case(c);

    std::optional<Url> relative = Url::parse("//" + input + "/x", "https://x/x");
    EXPECT_EQ(relative ? relative->hostname() : "<failure>", expected)
        << describe_case(c) << " as the host of a relative URL";
  }
}

}  // namespace
}  // namespace quillmore::url
