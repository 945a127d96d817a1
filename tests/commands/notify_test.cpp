// The page command `notify` and the posting of native notifications: when a notification is
// needed, what it carries on either path, the cuts, the log line and the trace record.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/notify.h"
#include "framework/plugins/notification/plugin_notification.h"
#include "log/log.h"
#include "native/notification_click.h"
#include "notify/notification.h"
#include "platform/macos/foundation.h"
#include "platform/macos/notification_center.h"
#include "support/dashboard_fixture.h"
#include "support/framework_test_support.h"
#include "support/in_a_bundle.h"

namespace quillmore::testing {
namespace {

namespace pm = platform::macos;

// Concatenates `piece` the given number of times; zero gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Cutting keeps the first n UTF-8 characters and appends "…", and text of exactly n characters is
// untouched. For example, "ab" plus 239 emoji is 241 characters; at n = 240 that leaves "ab", 238
// emoji and the ellipsis.
TEST(TruncateChars, CountsCharactersNotBytes) {
  const struct {
    std::string text;
    std::size_t n;
    std::string expected;
  } cases[] = {
      {repeat("a", 80), 80, repeat("a", 80)},
      {repeat("a", 81), 80, repeat("a", 80) + "…"},
      {repeat("é", 80), 80, repeat("é", 80)},                 // 160 bytes, still 80 characters
      {repeat("é", 81), 80, repeat("é", 80) + "…"},
      {"ab" + repeat("😀", 239), 240, "ab" + repeat("😀", 238) + "…"},  // four bytes each
      {repeat("😀", 240), 240, repeat("😀", 240)},
      {"", 80, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::truncate_chars(c.text, c.n), c.expected) << c.text;
}

// A marker is "[nt:" followed by 1 to 40 accepted characters and "]". "Ab-3" passes, while a
// space, an underscore, an empty name, 41 characters or a missing "]" fail. Only the first "[nt:"
// is examined.
TEST(TraceMarker, OnlyTheFirstOpeningCounts) {
  const struct {
    std::string body;
    std::optional<std::string> mark;
  } cases[] = {
      {"Hello [nt:Ab-3] there", "[nt:Ab-3]"},
      {"[nt:]", std::nullopt},
      {"[nt:a b] then [nt:ok]", std::nullopt},  // the first one is malformed: no later one is tried
      {"[nt:" + repeat("x", 40) + "]", "[nt:" + repeat("x", 40) + "]"},
      {"[nt:" + repeat("x", 41) + "]", std::nullopt},
      {"[nt:abc", std::nullopt},
      {"[nt:a_b]", std::nullopt},
      {"no marker", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::trace_marker(c.body), c.mark) << c.body;
}

// The shell outside an application bundle: notifications go through the framework's plugin.
class Notify : public DashboardTest {
 protected:
  // Expects the call to succeed and returns its value, which is whether a notification was shown.
  json::Json notify(json::Json args) {
    auto answer = dashboard("notify", std::move(args));
    EXPECT_TRUE(answer.ok) << answer.error;
    return answer.value;
  }
  // Assumes the main window exists, which launch() provides.
  framework::Window main() { return *handle().get_window("main"); }
};

// The cases run in order on one launched app, so each `arrange` starts from the state the previous
// case left. The hidden case hides the window, the minimized case shows and then minimizes it, and
// the last case restores it.
TEST_F(Notify, IsSuppressedOnlyWhileTheDashboardIsFocusedAndVisibleAndNotForced) {
  launch_tracing();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool force;
    // `shown` is the expected answer; all four are also expected in the log line and the trace
    // record.
    bool shown, focused, visible, minimized;
  };
  const Case cases[] = {
      {"focused and visible", [&] { driver().set_focus("main", true); }, false, false, true, true, false},
      {"focused and visible, forced", [&] { driver().set_focus("main", true); }, true, true, true, true, false},
      {"visible, not focused", [&] { driver().set_focus("main", false); }, false, true, false, true, false},
      {"hidden while still reporting focus",
       [&] {
         (void)main().hide();
         // Pumping delivers the window's events before focus is set and notify reads the state.
         driver().pump();
         driver().set_focus("main", true);
       },
       false, true, true, false, false},
      {"minimized",
       [&] {
         (void)main().show();
         (void)main().minimize();
         driver().pump();
       },
       false, true, false, true, true},
      {"the visibility question fails",
       [&] {
         (void)main().unminimize();
         driver().pump();
         driver().set_focus("main", true);
         // A failing visibility query counts as not visible, so the notification is shown despite
         // focus.
         driver().fail("window_is_visible", "gone");
       },
       false, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears failures left by an earlier case before this case arranges its own.
    driver().clear_failures();
    c.arrange();
    // Counts taken before the call let each case check that exactly one post and one record were
    // added.
    const auto posted = driver().notifications().size();
    const auto traced = trace_records("notify").size();
    CapturedLog log;
    EXPECT_EQ(notify({{"title", "T"}, {"body", "B"}, {"force", c.force}}), c.shown);
    EXPECT_EQ(driver().notifications().size(), posted + (c.shown ? 1 : 0));
    // The debug line lists the decision and each input it used, with sound false because none was
    // asked for.
    EXPECT_TRUE(logged(log.text(), "DEBUG", "quillmore_desktop_lib::commands",
                       fmt::format("notify: shown={} focused={} visible={} force={} sound=false", c.shown, c.focused,
                                   c.visible, c.force)))
        << log.text();
    auto records = trace_records("notify");
    ASSERT_EQ(records.size(), traced + 1);
    const json::Json& r = records.back();
    EXPECT_EQ(r.at("src"), "shell");
    EXPECT_EQ(r.at("shown"), c.shown);
    EXPECT_EQ(r.at("focused"), c.focused);
    EXPECT_EQ(r.at("visible"), c.visible);
    EXPECT_EQ(r.at("minimized"), c.minimized);
    EXPECT_EQ(r.at("force"), c.force);
    EXPECT_EQ(r.at("sound"), false);
    // `mark` is null because the body "B" has no marker.
    EXPECT_EQ(r.at("mark"), nullptr);
  }
}

// An 81-character title is cut to 80 plus "…", and a 310-character body to 240 plus "…". The
// marker sits past the cut yet is still found, so it is read from the whole body.
TEST_F(Notify, CutsTitleAndBodyAndMarksFromTheWholeBody) {
  launch_tracing();
  driver().set_focus("main", false);
  const std::string body = repeat("ü", 300) + " [nt:m-1]";
  EXPECT_EQ(notify({{"title", repeat("é", 81)}, {"body", body}}), true);
  ASSERT_EQ(driver().notifications().size(), 1u);
  EXPECT_EQ(driver().notifications()[0].title, repeat("é", 80) + "…");
  EXPECT_EQ(driver().notifications()[0].body, repeat("ü", 240) + "…");
  EXPECT_EQ(trace_records("notify").at(0).at("mark"), "[nt:m-1]");
}

// Through the plugin, `sound: true` becomes the name "notification", false means no sound, and a
// direct call passes its own name. A failing plugin makes notify answer false and log a warning.
TEST_F(Notify, ThroughThePluginTheSoundIsANameAndAFailureAnswersFalse) {
  launch();
  driver().set_focus("main", false);
  EXPECT_EQ(notify({{"title", "T"}, {"body", "B"}, {"sound", true}, {"url", "/inbox/7"}}), true);
  EXPECT_EQ(notify({{"title", "T"}, {"body", "B"}, {"sound", false}}), true);
  EXPECT_TRUE(notify::show_notification(handle(), "T", "B", true, "ping", "/inbox"));
  const auto shown = driver().notifications();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].sound, "notification");
  EXPECT_EQ(shown[1].sound, std::nullopt);
  EXPECT_EQ(shown[2].sound, "ping");

  driver().fail("show_notification", "no notification service");
  CapturedLog log;
  EXPECT_EQ(notify({{"title", "T"}, {"body", "B"}}), false);
  EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::commands", "notification failed: no notification service"))
      << log.text();
}

// The shell in an application bundle: notifications go to the stand-in's notification centre.
class NotifyInABundle : public InABundle<Notify> {};

// In a bundle, `url` reaches the notification's user info under quillmore.path only if it is an
// in-app path of at most 300 bytes. path300 is exactly 300 bytes and is kept, and one more byte
// drops it. An empty string, a relative path or one starting "//" is dropped too.
TEST_F(NotifyInABundle, CarriesOnlyAnInAppPathOfAtMost300Bytes) {
  launch();
  driver().set_focus("main", false);
  const std::string path300 = "/" + repeat("p", 299);
  const struct {
    json::Json url;  // null: no url argument
    bool kept;
  } cases[] = {
      {"/", true}, {path300, true}, {path300 + "p", false}, {"", false}, {"inbox", false}, {"//x", false}, {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.dump());
    json::Json args{{"title", "T"}, {"body", "B"}};
    // A null case omits `url` altogether.
    if (!c.url.is_null()) args["url"] = c.url;
    // A dropped path never stops the notification.
    EXPECT_EQ(notify(args), true);
    const auto requests = centre().requests();
    ASSERT_FALSE(requests.empty());
    const auto& info = requests.back().content.user_info;
    if (c.kept) {
      EXPECT_EQ(info, (json::Json{{"quillmore", {{"path", c.url}}}}));
    } else {
      EXPECT_EQ(info, json::Json::object());
    }
  }
  // Nothing went through the plugin: in a bundle, every post goes to the notification centre.
  EXPECT_TRUE(driver().notifications().empty());
}

// In a bundle, sounds are file names: `sound: true` gives "notification.wav". drain() lets the
// centre process pending requests, and each request gets its own identifier.
TEST_F(NotifyInABundle, PostsAUniqueRequestWithTheBundledSound) {
  launch();
  driver().set_focus("main", false);
  EXPECT_EQ(notify({{"title", "T"}, {"body", "B"}, {"sound", true}}), true);
  EXPECT_EQ(notify({{"title", "T"}, {"body", "B"}}), true);
  EXPECT_TRUE(notify::show_notification(handle(), "T", "B", true, "ping.wav", std::nullopt));
  centre().drain();
  const auto requests = centre().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].content.sound, "notification.wav");
  EXPECT_EQ(requests[1].content.sound, std::nullopt);
  EXPECT_EQ(requests[2].content.sound, "ping.wav");
  EXPECT_NE(requests[0].identifier, requests[1].identifier);
}

// The centre's error arrives only when its pending work is drained, after the page already has
// true. It then yields a warning and a `post-failed` record, while the `notify` record still says
// shown.
TEST_F(NotifyInABundle, ARefusalArrivesLaterAsAWarningAndATrace) {
  launch_tracing();
  driver().set_focus("main", false);
  centre().set_add_error(pm::NSError{"Notifications are not allowed for this application"});
  CapturedLog log;
  // The page has its answer before the system's verdict.
  EXPECT_EQ(notify({{"title", "T"}, {"body", "B"}}), true);
  centre().drain();
  EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::commands",
                     "macOS refused the notification: Notifications are not allowed for this application"))
      << log.text();
  auto failed = trace_records("post-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("error"), "Notifications are not allowed for this application");
  EXPECT_EQ(trace_records("notify").at(0).at("shown"), true);
}

// A bare app with only the notification plugin has no main window. The notification is still
// posted, and focus and visibility are logged as false.
TEST(NotifyWithoutMainWindow, PostsAndReportsEverythingFalse) {
  framework::test::TestApp app([](framework::AppBuilder& b) { b.plugin(std::make_shared<framework::NotificationPlugin>()); });
  app.run();
  // Reading the log setup from the environment enables the DEBUG line this test captures.
  log::init_from_env();
  CapturedLog log;
  EXPECT_TRUE(commands::notify_command(app.handle(), "T", "B", std::nullopt, std::nullopt, "/inbox"));
  EXPECT_EQ(app.driver.notifications().size(), 1u);
  EXPECT_TRUE(logged(log.text(), "DEBUG", "quillmore_desktop_lib::commands",
                     "notify: shown=true focused=false visible=false force=false sound=false"))
      << log.text();
}

}  // namespace
}  // namespace quillmore::testing
