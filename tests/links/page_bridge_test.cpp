// In-app routes delivered through the page's bridge object: the scripts' exact texts, refusals,
// and the one waiting script that runs when the dashboard has loaded. What the scripts do in the
// page is tested under node (page_bridge.test.mjs).

#include <gtest/gtest.h>

#include "links/page_bridge.h"
#include "support/dashboard_fixture.h"
#include "support/script_text.h"

namespace quillmore::testing {
namespace {

// The two texts as they are fixed, each "{}" standing for one inserted script text, in order.
constexpr std::string_view kBridgeText =
    "(function(){ var b = window.__quillmore, d = window.__QUILLMORE_DESKTOP; if (b && typeof b.navigate === "
    "'function') { {}; } else if (d && window.location.protocol === \"quillmore-app\" + ':') d.path = {}; "
    "else if (d) window.location.assign({} + {}); })();";
constexpr std::string_view kWaitingText =
    "(function(){ var n = 0; (function wait(){ var b = window.__quillmore; if (b && typeof b.navigate === "
    "'function') { {}; } else if (++n < 100) setTimeout(wait, 100); })(); })();";

TEST(BridgeScripts, AreTheFixedTextsWithTheirValuesJsonEncoded) {
  struct Case {
    std::string call, base, route;
  };
  const Case cases[] = {
      {R"(b.navigate("/inbox"))", "https://app.example", "/inbox"},
      {R"((typeof b.openConversation === 'function' ? b.openConversation("c1", null) : b.navigate("/inbox/c1")))",
       "https://app.example/app", "/inbox/c1"},
      // Quotes, a closing script tag, line separators, backslashes and a placeholder's name stay
      // inside their string literals.
      {"b.navigate(\"/x\\\"</script>\u2028\")", "https://a.example/\"'\\",
       "/x\"</script>\u2028\u2029\\\n{{ROUTE}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    const std::string base_json = json::encode_string(c.base), route_json = json::encode_string(c.route);
    EXPECT_EQ(links::bridge_script(c.call, base_json, route_json),
              with_values(kBridgeText, {c.call, route_json, base_json, route_json}));
    EXPECT_EQ(links::waiting_bridge_script(c.call), with_values(kWaitingText, {c.call}));
  }
  // Spelled out once, so that the encoding itself is checked here too.
  EXPECT_EQ(links::bridge_script("b.navigate(\"/\")", json::encode_string("https://a.example/\"'\\"),
                                 json::encode_string("/x\"</script>\u2028\n{{ROUTE}}")),
            "(function(){ var b = window.__quillmore, d = window.__QUILLMORE_DESKTOP; if (b && typeof b.navigate "
            "=== 'function') { b.navigate(\"/\"); } else if (d && window.location.protocol === "
            "\"quillmore-app\" + ':') d.path = \"/x\\\"</script>\u2028\\n{{ROUTE}}\"; else if (d) "
            "window.location.assign(\"https://a.example/\\\"'\\\\\" + \"/x\\\"</script>\u2028\\n{{ROUTE}}\"); })();");
}

TEST(InAppRoute, BeginsWithOneSlash) {
  const std::pair<const char*, bool> cases[] = {
      {"/", true},        {"/inbox", true},        {"/?settings=profile", true}, {"/a//b", true},
      {"", false},        {"inbox", false},        {"//evil.example/x", false},  {"//", false},
      {"https://x/", false}, {" /inbox", false},   {"\\inbox", false},
  };
  for (const auto& [route, ok] : cases) EXPECT_EQ(links::is_in_app_route(route), ok) << route;
}

class PageBridge : public DashboardTest {
 protected:
  std::string expected_bridge(std::string_view base, std::string_view route) {
    return links::bridge_script("b.navigate(" + json::encode_string(route) + ")", json::encode_string(base),
                                json::encode_string(route));
  }
  std::string expected_waiting(std::string_view route) {
    return links::waiting_bridge_script("b.navigate(" + json::encode_string(route) + ")");
  }
  // The scripts run in the main window, without those that tell each finished load the
  // notification permission and the push state.
  std::vector<std::string> evaluated_in_main() const {
    std::vector<std::string> scripts;
    for (auto& script : DashboardTest::evaluated_in_main()) {
      const bool publishes = script.find("'quillmore:notification-permission'") != std::string::npos ||
                             script.find("'quillmore:push'") != std::string::npos;
      if (!publishes) scripts.push_back(std::move(script));
    }
    return scripts;
  }
};

TEST_F(PageBridge, RefusedRoutesLeaveTheWindowAndThePageAlone) {
  auto app = launch_tracing();
  const auto shows = driver().window("main")->shows;
  for (const char* route : {"", "inbox", "//evil.example/x"}) {
    SCOPED_TRACE(route);
    CapturedLog log;
    links::open_route(app, route);
    EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::links", std::string("navigate: refused ") + route))
        << log.text();
  }
  EXPECT_EQ(driver().window("main")->shows, shows);
  EXPECT_TRUE(evaluated_in_main().empty());
  EXPECT_FALSE(state()->pending_script.get());
  EXPECT_TRUE(trace_records("window.show").empty());
}

TEST_F(PageBridge, ARouteShowsTheWindowRunsTheCallNowAndWaitsForTheDashboard) {
  auto app = launch_tracing();
  driver().load_page("main", kStartPage);  // the offline page, not the dashboard
  const auto before = *driver().window("main");
  const int app_shows = driver().app_shows();

  links::open_route(app, "/?settings=profile");
  const auto after = *driver().window("main");
  EXPECT_EQ(driver().app_shows(), app_shows + 1);
  EXPECT_EQ(after.shows, before.shows + 1);
  EXPECT_EQ(after.unminimizes, before.unminimizes + 1);
  EXPECT_EQ(after.focuses, before.focuses + 1);
  EXPECT_EQ(trace_records("window.show").size(), 1u);
  // The base address is appUrl without its trailing "/".
  EXPECT_EQ(evaluated_in_main(), std::vector<std::string>{expected_bridge(kDashboard, "/?settings=profile")});
  EXPECT_EQ(state()->pending_script.get(), expected_waiting("/?settings=profile"));

  // A second route before the dashboard is ready replaces the waiting one.
  links::open_route(app, "/");
  EXPECT_EQ(evaluated_in_main().back(), expected_bridge(kDashboard, "/"));
  EXPECT_EQ(state()->pending_script.get(), expected_waiting("/"));

  // The offline page loading again keeps it waiting.
  driver().load_page("main", kStartPage);
  EXPECT_EQ(evaluated_in_main().size(), 2u);
  EXPECT_TRUE(state()->pending_script.get());

  // The dashboard loads: the waiting script runs once, and nothing waits any more.
  driver().load_page("main", kDashboard + "/");
  EXPECT_EQ(evaluated_in_main().size(), 3u);
  EXPECT_EQ(evaluated_in_main().back(), expected_waiting("/"));
  EXPECT_FALSE(state()->pending_script.get());
  driver().load_page("main", kDashboard + "/inbox");
  EXPECT_EQ(evaluated_in_main().size(), 3u);

  // Once ready, a route runs at once and leaves nothing behind.
  links::open_route(app, "/inbox");
  EXPECT_EQ(evaluated_in_main().back(), expected_bridge(kDashboard, "/inbox"));
  EXPECT_FALSE(state()->pending_script.get());
}

TEST_F(PageBridge, TheFallbackJoinsTheTrimmedAppUrlAndTheRoute) {
  struct Case {
    std::string app_url;
    std::string base;
  };
  const Case cases[] = {
      {"https://dash.example.test/", "https://dash.example.test"},
      {"https://dash.example.test", "https://dash.example.test"},
      {"https://dash.example.test/app/", "https://dash.example.test/app"},
      {"https://dash.example.test:8443/app//", "https://dash.example.test:8443/app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_url);
    auto app = launch_with_section({{"flavour", "prod"}, {"appUrl", c.app_url}, {"extraOrigins", json::Json::array()}});
    links::open_route(app, "/inbox");
    EXPECT_EQ(evaluated_in_main().back(), expected_bridge(c.base, "/inbox"));
    app_.reset();
  }
}

TEST_F(PageBridge, CallPageBridgeCarriesAnyCallAndRunsFromAnotherThread) {
  auto app = launch();
  const std::string call = R"(b.openConversation("c\"1", null))";
  std::thread([app, call] { links::call_page_bridge(app, call, "/inbox/c1"); }).join();
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(evaluated_in_main(),
            std::vector<std::string>{links::bridge_script(call, json::encode_string(kDashboard), "\"/inbox/c1\"")});
  EXPECT_EQ(state()->pending_script.get(), links::waiting_bridge_script(call));
}

}  // namespace
}  // namespace quillmore::testing
