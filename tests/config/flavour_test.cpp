#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/build_settings.h"
#include "config/builtin_config.h"
#include "config/flavour.h"

namespace quillmore::config {
namespace {

json::Json parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(json::Json());
}

TEST(BuiltinConfig, QuillmoreSectionHoldsTheBuildsHosts) {
  auto flavour = flavour_from_section(builtin_plugin_settings().at("quillmore"), builtin_config_source);
  ASSERT_TRUE(flavour.ok()) << flavour.error();
  EXPECT_EQ(flavour->flavour, "prod");
  EXPECT_EQ(flavour->app_url.href(), "https://" + std::string(build_settings::dashboard_host) + "/");
  EXPECT_EQ(flavour->app_url.pathname(), "/");
  ASSERT_EQ(flavour->extra_origins.size(), 1u);
  EXPECT_EQ(flavour->extra_origins[0].href(), "https://" + std::string(build_settings::web_app_host) + "/");
}

TEST(BuiltinConfig, ApplicationValuesAndOtherPluginSections) {
  const auto& config = builtin_config();
  EXPECT_EQ(config.at("productName"), "Quillmore");
  EXPECT_EQ(config.at("version"), "1.0.5");
  EXPECT_EQ(config.at("identifier"), "com.vantorelle.quillmore.desktop");
  EXPECT_EQ(config.at("identifier").get<std::string>().size(), 32u);

  const auto& plugins = builtin_plugin_settings();
  EXPECT_EQ(plugins.at("deep-link").at("desktop").at("schemes"), parse(R"(["quillmore"])"));
  const auto& updater = plugins.at("updater");
  EXPECT_EQ(updater.at("endpoints"),
            json::Json::array({"https://" + std::string(build_settings::release_host) + "/desktop/prod/latest.json"}));
  EXPECT_EQ(updater.at("pubkey"), std::string(build_settings::updater_pubkey));
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(updater.at("windows").at("installMode"), "passive");
}

TEST(FlavourReader, FieldVisitorMatchesExactly) {
  EXPECT_EQ(flavour_field_visitor("flavour"), FlavourField::flavour);
  EXPECT_EQ(flavour_field_visitor("appUrl"), FlavourField::app_url);
  EXPECT_EQ(flavour_field_visitor("extraOrigins"), FlavourField::extra_origins);
  for (const char* other : {"AppUrl", "appurl", "flavour ", "extra_origins", ""})
    EXPECT_FALSE(flavour_field_visitor(other).has_value()) << other;
  EXPECT_EQ(flavour_expecting(), "struct Flavour");
}

struct Accepted {
  const char* section;
  const char* flavour;
  const char* app_url;
  std::vector<std::string> extra;
};

TEST(FlavourReader, AcceptedSections) {
  const Accepted cases[] = {
      {R"({"flavour":"prod","appUrl":"https://app.example.com","extraOrigins":["https://web.example.com"]})",
       "prod", "https://app.example.com/", {"https://web.example.com/"}},
      {R"({"flavour":"dev","appUrl":"https://app.example.com/x/"})", "dev", "https://app.example.com/x/", {}},
      {R"({"flavour":"dev","appUrl":"https://a.example","extraOrigins":[]})", "dev", "https://a.example/", {}},
      // Unknown keys are skipped, whatever their value.
      {R"({"flavour":"prod","appUrl":"https://a.example","other":{"x":[1,null]},"zzz":"appUrl"})", "prod",
       "https://a.example/", {}},
      {R"(["beta","https://a.example"])", "beta", "https://a.example/", {}},
      {R"(["beta","https://a.example",["https://b.example:8443","http://c.example"]])", "beta",
       "https://a.example/", {"https://b.example:8443/", "http://c.example/"}},
  };
  for (const auto& c : cases) {
    auto flavour = read_flavour(parse(c.section));
    ASSERT_TRUE(flavour.ok()) << c.section << ": " << flavour.error();
    EXPECT_EQ(flavour->flavour, c.flavour) << c.section;
    EXPECT_EQ(flavour->app_url.href(), c.app_url) << c.section;
    std::vector<std::string> extra;
    for (const auto& u : flavour->extra_origins) extra.push_back(u.href());
    EXPECT_EQ(extra, c.extra) << c.section;
  }
}

struct Refused {
  const char* section;
  const char* error;  // the reader's whole error text
};

TEST(FlavourReader, RefusedSections) {
  const Refused cases[] = {
      {R"({"flavour":"prod","AppUrl":"https://a.example"})", "missing field `appUrl`"},
      {R"({"extraOrigins":[]})", "missing field `flavour`"},
      {R"({})", "missing field `flavour`"},
      {R"({"flavour":"prod","appUrl":"app.example.com"})",
       R"(appUrl: invalid value: "app.example.com" is not an absolute URL)"},
      {R"({"flavour":"prod","appUrl":"/dashboard"})", R"(appUrl: invalid value: "/dashboard" is not an absolute URL)"},
      {R"({"flavour":"prod","appUrl":42})", "appUrl: invalid type: integer `42`, expected an absolute URL"},
      {R"({"flavour":true,"appUrl":"https://a.example"})", "flavour: invalid type: boolean `true`, expected a string"},
      {R"({"flavour":"prod","appUrl":"https://a.example","extraOrigins":"https://b.example"})",
       R"(extraOrigins: invalid type: string "https://b.example", expected a sequence of absolute URLs)"},
      {R"({"flavour":"prod","appUrl":"https://a.example","extraOrigins":["https://b.example","b.example"]})",
       R"(extraOrigins[1]: invalid value: "b.example" is not an absolute URL)"},
      {R"(["prod"])", "invalid length 1, expected struct Flavour with 3 elements"},
      {R"([])", "invalid length 0, expected struct Flavour with 3 elements"},
      {R"(["prod","https://a.example",[],"x"])", "invalid length 4, expected a list of at most 3 elements"},
      {R"(["prod","a.example"])", R"(appUrl: invalid value: "a.example" is not an absolute URL)"},
      {R"("prod")", R"(invalid type: string "prod", expected struct Flavour)"},
      {R"(null)", "invalid type: null, expected struct Flavour"},
      {R"(3.5)", "invalid type: floating point `3.5`, expected struct Flavour"},
  };
  for (const auto& c : cases) {
    auto flavour = read_flavour(parse(c.section));
    ASSERT_FALSE(flavour.ok()) << c.section;
    EXPECT_EQ(flavour.error(), c.error) << c.section;
  }
}

TEST(FlavourReader, FatalMessagesBeginWithTheSourceName) {
  auto missing = flavour_from_section(std::nullopt, "conf.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "conf.json: plugins.quillmore is missing");

  auto invalid = flavour_from_section(parse(R"({"appUrl":"https://a.example"})"), "conf.json");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "conf.json: plugins.quillmore is invalid: missing field `flavour`");
}

}  // namespace
}  // namespace quillmore::config
