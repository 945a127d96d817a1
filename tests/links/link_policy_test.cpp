// The link policy: which addresses the main window keeps, what goes to the system opener, and the
// main window's navigation, new-window and page-load handlers.

#include <gtest/gtest.h>

#include <limits>

#include "support/dashboard_fixture.h"
#include "links/link_policy.h"

namespace quillmore::testing {
namespace {

url::Url parse(std::string_view text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : url::Url();
}

TEST(Trimslash, RemovesEveryTrailingSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"/", ""}, {"///", ""}, {"a", "a"}, {"a/b", "a/b"}, {"a//", "a"}, {"https://x.example/", "https://x.example"},
      {"https://x.example/app/", "https://x.example/app"}, {"/a/", "/a"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(links::trimslash(text), trimmed) << text;
  const std::string owned = "abc//";
  EXPECT_EQ(links::trimslash(owned).data(), owned.data()) << "a view into the same text";
}

TEST(SameOrigin, ComparesSchemeHostAndPortAndNeverOpaqueOrigins) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://a.example/x", "https://a.example:443/y?z", true},
      {"https://A.Example/", "https://a.example/", true},
      {"http://a.example/", "https://a.example/", false},
      {"http://a.example/", "http://a.example:80/", true},
      {"https://a.example/", "https://a.example:8443/", false},
      {"https://sub.a.example/", "https://a.example/", false},
      {"https://127.0.0.1/", "https://127.0.0.1:443/", true},
      {"https://[::1]/", "https://[0:0::1]/", true},
      {"blob:https://a.example/1234", "https://a.example/", true},
      {"data:text/html,x", "data:text/html,x", false},
      {"file:///tmp/a", "file:///tmp/a", false},
      {"about:blank", "about:blank", false},
  };
  for (const auto& c : cases) EXPECT_EQ(links::same_origin(parse(c.a), parse(c.b)), c.same) << c.a << " / " << c.b;
}

TEST(IsAppUrl, KeepsTheDashboardsOriginsAndPagesWithoutAnOriginOfTheirOwn) {
  const config::Flavour flavour{"prod", parse("https://app.example.test"), {parse("https://web.example.test")}};
  struct Case {
    const char* url;
    bool in_app;
  };
  const Case cases[] = {
      {"https://app.example.test/inbox?x=1#y", true},
      {"https://app.example.test:443/", true},
      {"https://web.example.test/chat", true},
      {"http://app.example.test/", false},
      {"https://app.example.test:8443/", false},
      {"https://sub.app.example.test/", false},
      {"https://evil.example/", false},
      {"blob:https://evil.example/1234", true},
      {"data:text/html,<p>x</p>", true},
      {"about:blank", true},
      {"quillmore-app://localhost/index.html", true},
      {"http://localhost/", false},
      {"https://localhost/", false},
      {"file:///etc/passwd", false},
      {"mailto:team@example.test", false},
      {"ws://app.example.test/", false},
      {"wss://app.example.test/", false},
      {"quillmore://inbox", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(links::is_app_url(flavour, parse(c.url)), c.in_app) << c.url;

  // A subdomain counts once an extraOrigins entry names it.
  const config::Flavour with_sub{"prod", parse("https://app.example.test"),
                                 {parse("https://web.example.test"), parse("https://sub.app.example.test/any/path")}};
  EXPECT_TRUE(links::is_app_url(with_sub, parse("https://sub.app.example.test/")));
  EXPECT_TRUE(links::is_app_origin(with_sub, parse("https://sub.app.example.test/x")));
  EXPECT_FALSE(links::is_app_origin(with_sub, parse("data:text/html,x")));
}

// --- through the running shell -----------------------------------------------------------------

using LinkPolicy = DashboardTest;

TEST_F(LinkPolicy, OpenExternalOpensOnlyWebAndMailAddresses) {
  auto app = launch();
  struct Case {
    std::string address;
    std::optional<std::string> opened;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"https://example.org/path?q=1", "https://example.org/path?q=1", ""},
      {"mailto:team@example.org?subject=Hi", "mailto:team@example.org?subject=Hi", ""},
      {"HTTP://Example.ORG", "http://example.org/", ""},
      {"  https://example.org/a b  ", "https://example.org/a%20b", ""},
      {"ftp://files.example.org/", std::nullopt, "open_external: refused scheme ftp"},
      {"file:///etc/passwd", std::nullopt, "open_external: refused scheme file"},
      {"javascript:alert(1)", std::nullopt, "open_external: refused scheme javascript"},
      {"quillmore://inbox", std::nullopt, "open_external: refused scheme quillmore"},
      {"not a url", std::nullopt, "open_external: not a URL: not a url"},
      {"--help", std::nullopt, "open_external: not a URL: --help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    CapturedLog log;
    const auto before = driver().opened_urls().size();
    links::open_external(app, c.address);
    const std::string text = log.text();
    const auto opened = driver().opened_urls();
    if (c.opened) {
      ASSERT_EQ(opened.size(), before + 1);
      EXPECT_EQ(opened.back(), *c.opened);
      EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
    } else {
      EXPECT_EQ(opened.size(), before);
      EXPECT_TRUE(logged(text, "WARN", "quillmore_desktop_lib::links", c.warning)) << text;
    }
  }
}

TEST(MailtoWithoutAttachments, RemovesEverySpellingOfAttachAndKeepsTheRestByteForByte) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"mailto:a@example.org?subject=Hi&attach=/etc/passwd&body=x", "mailto:a@example.org?subject=Hi&body=x"},
      {"mailto:a@example.org?attach=/etc/passwd", "mailto:a@example.org"},
      {"mailto:a@example.org?ATTACHMENT=%2Fhome%2Fu%2F.ssh%2Fid_rsa&Attachments=a&attach", "mailto:a@example.org"},
      {"mailto:a@example.org?%61ttach=/x&%41TTACH%6dent=/y&cc=b@example.org", "mailto:a@example.org?cc=b@example.org"},
      {"mailto:a@example.org?+attach=/x&%20attach=/y&attach_file=/z", "mailto:a@example.org"},
      {"mailto:?to=a@example.org&attach=/x&body=%E2%9C%93%20&&x#frag", "mailto:?to=a@example.org&body=%E2%9C%93%20&&x#frag"},
      {"mailto:a@example.org?&attach=/x", "mailto:a@example.org?"},
      // Nothing to remove.
      {"mailto:a@example.org?subject=attach%20this&body=attach=1", std::nullopt},
      {"mailto:a@example.org?xattach=1&detach=2", std::nullopt},
      {"mailto:a@example.org", std::nullopt},
      {"https://example.org/?attach=/etc/passwd", std::nullopt},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(links::mailto_without_attachments(parse(address)), expected) << address;
  }
}

TEST_F(LinkPolicy, AMailAddressReachesTheMailClientWithoutAttachmentsAndTheRemovalIsLogged) {
  auto app = launch();
  CapturedLog log;
  links::open_external(app, "mailto:team@example.org?subject=Hi&Attach=%2Fetc%2Fshadow");
  ASSERT_FALSE(driver().opened_urls().empty());
  EXPECT_EQ(driver().opened_urls().back(), "mailto:team@example.org?subject=Hi");
  EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::links",
                     "open_external: removed attachment parameters from "
                     "mailto:team@example.org?subject=Hi&Attach=%2Fetc%2Fshadow"))
      << log.text();
}

TEST_F(LinkPolicy, AFailedOpenIsLoggedWithTheTextPassedIn) {
  auto app = launch();
  driver().fail("open_url", "no application handles it");
  CapturedLog log;
  links::open_external(app, "HTTPS://Example.org");
  EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::links",
                     "open_external failed for HTTPS://Example.org: no application handles it"))
      << log.text();
}

TEST_F(LinkPolicy, NavigationsOutsideTheAppGoToTheSystemAndAreBlocked) {
  launch();
  constexpr auto allow = framework::Decision::allow;
  constexpr auto block = framework::Decision::block;
  struct Case {
    std::string url;
    framework::Decision decision;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {kDashboard + "/inbox", allow, std::nullopt},
      {kWebApp + "/x", allow, std::nullopt},
      {kStartPage, allow, std::nullopt},
      {"about:blank", allow, std::nullopt},
      {"https://other.example/docs", block, "https://other.example/docs"},
      {"http://" + std::string(build_settings::dashboard_host) + "/", block,
       "http://" + std::string(build_settings::dashboard_host) + "/"},
      {"mailto:help@example.org", block, "mailto:help@example.org"},
      {"file:///etc/passwd", block, std::nullopt},  // refused by open_external, blocked all the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CapturedLog log;
    const auto before = driver().opened_urls().size();
    EXPECT_EQ(driver().navigate("main", c.url), c.decision);
    const std::string text = log.text();
    const auto opened = driver().opened_urls();
    if (c.opened) {
      ASSERT_EQ(opened.size(), before + 1);
      EXPECT_EQ(opened.back(), *c.opened);
    } else {
      EXPECT_EQ(opened.size(), before);
    }
    const std::string message = "navigation to " + c.url + " → system browser";
    EXPECT_EQ(logged(text, "INFO", "quillmore_desktop_lib::window", message), c.decision == block) << text;
  }
}

TEST_F(LinkPolicy, EveryNewWindowRequestIsDeniedAndOpenedBySystem) {
  launch();
  const auto windows = driver().windows().size();
  struct Case {
    std::string url;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {kDashboard + "/conversations/7", kDashboard + "/conversations/7"},  // even the dashboard's own
      {"https://other.example/", "https://other.example/"},
      {"javascript:void(0)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto before = driver().opened_urls().size();
    auto response = driver().new_window("main", c.url, framework::WindowFeatures{framework::Size{300, 200}, {}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->kind, framework::NewWindowResponse::Kind::deny);
    EXPECT_FALSE(response->window);
    EXPECT_EQ(driver().opened_urls().size(), before + (c.opened ? 1 : 0));
    if (c.opened) {
      EXPECT_EQ(driver().opened_urls().back(), *c.opened);
    }
  }
  EXPECT_EQ(driver().windows().size(), windows);
}

TEST_F(LinkPolicy, FinishedLoadsReapplyAZoomThatDiffersFromOneByMoreThanEpsilon) {
  launch();
  const double eps = std::numeric_limits<double>::epsilon();
  struct Case {
    double zoom;
    bool applied;
  };
  const Case cases[] = {{1.0, false}, {1.0 + eps, false}, {1.0 - eps / 2, false}, {1.0 + 2 * eps, true},
                        {1.0 - 2 * eps, true}, {1.2, true},   {0.5, true},           {3.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    state()->zoom_factor.set(c.zoom);
    const double marker = 0.123;  // what the web view holds before the load
    ASSERT_TRUE(handle().get_window("main")->set_zoom(marker).ok());
    driver().page_load("main", kStartPage, framework::PageLoadEvent::started);
    EXPECT_EQ(driver().window("main")->zoom, marker) << "a started load changes nothing";
    driver().page_load("main", kStartPage, framework::PageLoadEvent::finished);
    EXPECT_EQ(driver().window("main")->zoom, c.applied ? c.zoom : marker);
  }
}

TEST_F(LinkPolicy, OnlyAFinishedLoadOfTheDashboardsOriginsMakesThePageReady) {
  struct Case {
    std::string url;
    framework::PageLoadEvent event;
    bool ready;
  };
  const Case cases[] = {
      {kStartPage, framework::PageLoadEvent::finished, false},
      {"about:blank", framework::PageLoadEvent::finished, false},
      {"data:text/html,x", framework::PageLoadEvent::finished, false},
      {"http://" + std::string(build_settings::dashboard_host) + "/", framework::PageLoadEvent::finished, false},
      {"https://other.example/", framework::PageLoadEvent::finished, false},
      {kDashboard + "/inbox", framework::PageLoadEvent::started, false},
      {kDashboard + "/inbox", framework::PageLoadEvent::finished, true},
      {kDashboard + ":443/", framework::PageLoadEvent::finished, true},
      {kWebApp + "/", framework::PageLoadEvent::finished, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    launch();
    driver().page_load("main", c.url, c.event);
    EXPECT_EQ(state()->page_ready.load(), c.ready);
    app_.reset();
    clock->release();
    clock = framework::headless::make_stepped_clock();
  }
}

}  // namespace
}  // namespace quillmore::testing
