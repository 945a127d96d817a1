// Outside requests turned into places in the dashboard: notification clicks by their precedence,
// conversations, and deep links by their host, path and query, whether they arrive at launch or
// while the shell runs.

#include <gtest/gtest.h>

#include <thread>

#include "links/deep_links.h"
#include "links/page_bridge.h"
#include "support/dashboard_fixture.h"

namespace quillmore::testing {
namespace {

using state::NotificationClick;

// The host is matched case-insensitively and a trailing slash is dropped, so INBOX/7/ gives
// /inbox/7. home, or no host at all, gives /. settings takes its first path segment, or profile
// when there is none, and never takes the query. Other routes keep their query, even an empty one,
// but a lone percent-encoded word is dropped. Fragments are dropped. Percent-encoded path segments
// and unknown hosts give nullopt.
TEST(DeepLinkRoute, ByHostPathAndQuery) {
  const struct {
    const char* link;
    std::optional<std::string> route;  // nullopt: ignored
  } cases[] = {
      {"quillmore://INBOX/7/", "/inbox/7"},
      {"quillmore://inbox", "/inbox"},
      {"quillmore://customers/a.b/c~d:e_f-g", "/customers/a.b/c~d:e_f-g"},
      {"quillmore://home/x", "/"},
      {"quillmore:inbox", "/"},  // no host: the home route; the path must still be route-safe
      {"quillmore://settings", "/?settings=profile"},
      {"quillmore://settings/", "/?settings=profile"},
      {"quillmore://settings/notifications/", "/?settings=notifications"},
      {"quillmore://settings?a=b", "/?settings=profile"},  // a settings route never takes the query
      {"quillmore://inbox/7?x=1&y=2", "/inbox/7?x=1&y=2"},
      {"quillmore://inbox?abc", "/inbox?abc"},
      {"quillmore://inbox?a%20b", "/inbox"},
      {"quillmore://inbox?a%20b=c", "/inbox?a%20b=c"},
      {"quillmore://inbox?", "/inbox?"},
      {"quillmore://inbox/7#frag", "/inbox/7"},
      {"quillmore://inbox/caf%C3%A9", std::nullopt},
      {"quillmore://home/a%20b", std::nullopt},
      {"quillmore://help", std::nullopt},
      {"quillmore://inboxes/1", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each link must parse as a URL first, so a nullopt route means the router refused the link,
    // not the parser.
    auto url = url::Url::parse(c.link);
    ASSERT_TRUE(url) << c.link;
    EXPECT_EQ(links::deep_link_route(*url), c.route) << c.link;
  }
  EXPECT_EQ(links::default_settings_route(), "/?settings=profile");
}

// A dot, slash, space, UTF-8 letter, percent sign or empty string each make the id invalid.
TEST(ConversationIdentifier, AsciiLettersDigitsDashAndUnderscore) {
  for (const char* id : {"ab-C_9", "-", "c1"}) EXPECT_TRUE(links::is_conversation_id(id)) << id;
  for (const char* id : {"a.b", "a/b", "a b", "ca\xC3\xA9", "", "a%20"}) EXPECT_FALSE(links::is_conversation_id(id)) << id;
}

// Builds the exact scripts the page bridge should evaluate, so the tests compare whole strings
// rather than fragments.
class Routing : public DashboardTest {
 protected:
  // The script the page bridge runs for a navigation to `route`.
  std::string navigation_to(std::string_view route) const {
    // The call, the dashboard origin and the route are each passed to bridge_script as JavaScript
    // source, so the strings are JSON-encoded first.
    return links::bridge_script("b.navigate(" + json::encode_string(route) + ")", json::encode_string(kDashboard),
                                json::encode_string(route));
  }
  // The call falls back to navigate(route) when the page has no openConversation function.
  // sender_json is already JSON text: an encoded string or null.
  std::string conversation_call(std::string_view id, std::string_view sender_json, std::string_view route) const {
    return "(typeof b.openConversation === 'function' ? b.openConversation(" + json::encode_string(id) + ", " +
           std::string(sender_json) + ") : b.navigate(" + json::encode_string(route) + "))";
  }
  std::string conversation_script(std::string_view id, std::string_view sender_json, std::string_view route) const {
    return links::bridge_script(conversation_call(id, sender_json, route), json::encode_string(kDashboard),
                                json::encode_string(route));
  }
  // What the main window evaluated since `before` scripts.
  std::vector<std::string> evaluated_since(std::size_t before) const {
    auto all = evaluated_in_main();
    // Clamping before to the list size keeps the start iterator in range when fewer scripts exist
    // than were counted.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }
};

// A non-empty path wins. An empty path refuses the click outright, and the window stays unshown.
// Next comes a URL on the dashboard's origin, routed by path and query without its fragment. Then
// a valid conversation id, opened under /inbox. Otherwise only the window is shown.
TEST_F(Routing, AClickLeadsByPathThenDashboardUrlThenConversationThenTheWindow) {
  auto app = launch();
  const std::string dash = kDashboard;
  const struct {
    const char* name;
    NotificationClick click;
    std::optional<std::string> script;  // nullopt: nothing evaluated
    bool window_shown;
  } cases[] = {
      {"path before convId", {"/inbox/3", "c1", {}, {}}, navigation_to("/inbox/3"), true},
      {"path before url", {"/a", {}, {}, dash + "/b"}, navigation_to("/a"), true},
      {"an empty path is refused, nothing else tried", {"", "c1", {}, {}}, std::nullopt, false},
      {"dashboard url with query and fragment", {{}, "c1", {}, dash + "/inbox/7?a=1#m"}, navigation_to("/inbox/7?a=1"), true},
      {"dashboard url with an empty query", {{}, {}, {}, dash + "/inbox/7?"}, navigation_to("/inbox/7?"), true},
      {"dashboard url without query", {{}, {}, {}, dash + "/inbox/7"}, navigation_to("/inbox/7"), true},
      {"mail address", {{}, "c1", {}, "mailto:a@b.example"}, conversation_script("c1", "null", "/inbox/c1"), true},
      {"relative path", {{}, "c1", {}, "/inbox/9"}, conversation_script("c1", "null", "/inbox/c1"), true},
      {"another site", {{}, "c1", {}, "https://evil.example/inbox/9"}, conversation_script("c1", "null", "/inbox/c1"), true},
      {"nothing usable", {{}, {}, {}, "https://evil.example/"}, std::nullopt, true},
      {"nothing at all", {}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts are taken before each click, so every case sees only its own scripts and window
    // shows.
    const auto before = evaluated_in_main().size();
    const int shows = driver().window("main")->shows;
    links::route_notification_click(app, c.click);
    const auto scripts = evaluated_since(before);
    if (c.script) {
      EXPECT_EQ(scripts, std::vector<std::string>{*c.script});
    } else {
      EXPECT_TRUE(scripts.empty());
    }
    EXPECT_EQ(driver().window("main")->shows, shows + (c.window_shown ? 1 : 0));
  }
}

// Senders starting with lower-case wa:, v:, ig: or bot:, and an absent sender, open under /inbox.
// An upper-case WA:, an empty string or any other prefix goes under /messenger.
TEST_F(Routing, TheSenderChoosesTheSection) {
  auto app = launch();
  const struct {
    std::optional<std::string> sender;
    const char* route;
  } cases[] = {
      {"wa:12", "/inbox/c1"}, {"v:x", "/inbox/c1"},         {"ig:y", "/inbox/c1"}, {"bot:z", "/inbox/c1"},
      {std::nullopt, "/inbox/c1"}, {"WA:12", "/messenger/c1"}, {"", "/messenger/c1"}, {"u:5", "/messenger/c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sender.value_or("(absent)"));
    links::open_conversation(app, "c1", c.sender);
    const std::string sender_json = c.sender ? json::encode_string(*c.sender) : "null";
    EXPECT_EQ(evaluated_in_main().back(), conversation_script("c1", sender_json, c.route));
    // Before the dashboard is ready the same call waits for it.
    EXPECT_EQ(state()->pending_script.get(), links::waiting_bridge_script(conversation_call("c1", sender_json, c.route)));
  }
}

// Each refused id logs a warning and still writes a click trace record. Nothing is evaluated and
// the window is not shown, so the five ids leave five click records and no show record.
TEST_F(Routing, ARefusedConversationLeavesTheWindowAsItWas) {
  auto app = launch_tracing();
  for (const char* id : {"a.b", "a/b", "a b", "ca\xC3\xA9", ""}) {
    SCOPED_TRACE(id);
    CapturedLog log;
    links::route_notification_click(app, NotificationClick{{}, id, "wa:1", {}});
    EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::links", std::string("open_conversation: refused ") + id))
        << log.text();
  }
  EXPECT_TRUE(evaluated_in_main().empty());
  EXPECT_TRUE(trace_records("window.show").empty());
  EXPECT_EQ(trace_records("notification.click").size(), 5u);
}

// The record keeps path and convId but only notes whether a URL was present, and it leaves the
// sender out. A secret in the URL or the sender must therefore never reach the dump.
TEST_F(Routing, TheClickTraceLeavesOutTheUrlAndTheSender) {
  auto app = launch_tracing();
  links::route_notification_click(app, NotificationClick{{}, "c1", "wa:secret", "https://evil.example/?token=secret"});
  links::route_notification_click(app, NotificationClick{"/x", {}, {}, {}});
  const auto records = trace_records("notification.click");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].at("path"), nullptr);
  EXPECT_EQ(records[0].at("convId"), "c1");
  EXPECT_EQ(records[0].at("url"), true);
  EXPECT_EQ(records[0].dump().find("secret"), std::string::npos) << records[0].dump();
  EXPECT_EQ(records[1].at("path"), "/x");
  EXPECT_EQ(records[1].at("convId"), nullptr);
  EXPECT_EQ(records[1].at("url"), false);
}

// A click arriving on another thread is not routed there. It waits for the main thread and runs
// only once the driver pumps its loop.
TEST_F(Routing, TheClickCallbackRoutesOnTheMainThread) {
  auto app = launch();
  std::thread([app] { links::on_notification_click(app, NotificationClick{"/inbox/1", {}, {}, {}}); }).join();
  EXPECT_TRUE(evaluated_in_main().empty());
  driver().pump();
  EXPECT_EQ(evaluated_in_main(), std::vector<std::string>{navigation_to("/inbox/1")});
}

// A routed link logs INFO with its original text and its route. An unknown host logs WARN,
// evaluates nothing and leaves the window's show count unchanged.
TEST_F(Routing, DeepLinksAreLoggedRoutedOrIgnored) {
  auto app = launch();
  CapturedLog log;
  links::route_deep_link(app, *url::Url::parse("quillmore://INBOX/7/"));
  EXPECT_TRUE(logged(log.text(), "INFO", "quillmore_desktop_lib::links", "deep link quillmore://INBOX/7/ → /inbox/7"))
      << log.text();
  EXPECT_EQ(evaluated_in_main(), std::vector<std::string>{navigation_to("/inbox/7")});

  const int shows = driver().window("main")->shows;
  links::route_deep_link(app, *url::Url::parse("quillmore://help"));
  EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::links", "deep link ignored: quillmore://help"))
      << log.text();
  EXPECT_EQ(evaluated_in_main().size(), 1u);
  EXPECT_EQ(driver().window("main")->shows, shows);
}

// One unparseable URL drops its whole event, including the valid link before it. A payload that is
// not an array of strings is dropped the same way.
TEST_F(Routing, AnEventIsRoutedInOrderOrDroppedWhole) {
  launch();
  driver().open_urls({"quillmore://inbox/1", "not a url"});
  driver().open_urls({"quillmore://inbox/2", "quillmore://settings/team"});
  EXPECT_EQ(evaluated_in_main(), (std::vector<std::string>{navigation_to("/inbox/2"), navigation_to("/?settings=team")}));

  const auto before = evaluated_in_main().size();
  links::on_deep_link_urls(handle(), json::Json{{"url", "quillmore://inbox"}});
  links::on_deep_link_urls(handle(), json::Json::array({"quillmore://inbox", 7}));
  EXPECT_EQ(evaluated_in_main().size(), before);
}

TEST_F(Routing, TheLaunchUrlsAreRoutedAtSetupWhateverTheirScheme) {
  prepare_driver();
  driver().set_launch_urls({"quillmore://customers/5", "other://settings"});
  launch();
  EXPECT_EQ(evaluated_in_main(), (std::vector<std::string>{navigation_to("/customers/5"), navigation_to("/?settings=profile")}));
}

}  // namespace
}  // namespace quillmore::testing
