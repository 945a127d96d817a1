// QuillmoreNotificationDelegate as the system drives it: presentation while the application is in
// front, a click read from the notification's user information and handed to click_handler, and a
// click on a notification the shell posted routed into the dashboard on the main thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "native/notification_click.h"
#include "native/notification_delegate.h"
#include "native/user_info.h"
#include "notify/notification.h"
#include "platform/macos/foundation.h"
#include "platform/macos/notification_center.h"
#include "support/dashboard_fixture.h"

namespace quillmore::testing {
namespace {

namespace pm = platform::macos;
using state::NotificationClick;

pm::UNUserNotificationCenter& centre() { return pm::UNUserNotificationCenter::current(); }

pm::NotificationRequest request_with(json::Json user_info) {
  return pm::NotificationRequest{"id", pm::NotificationContent{"t", "b", std::nullopt, std::move(user_info)}};
}

TEST(UserInfo, OnlyDictionariesAndNonEmptyTextsCount) {
  const struct {
    const char* name;
    json::Json user_info;
    NotificationClick click;
  } cases[] = {
      {"none", json::Json::object(), {}},
      {"a path", {{"quillmore", {{"path", "/inbox/7"}}}}, {"/inbox/7", {}, {}, {}}},
      {"quillmore is a text", {{"quillmore", "/inbox/7"}}, {}},
      {"an empty path", {{"quillmore", {{"path", ""}}}}, {}},
      {"a path that is a number", {{"quillmore", {{"path", 7}}}}, {}},
      {"a remote notification",
       {{"messenger", {{"convId", "c1"}, {"senderId", "wa:12"}, {"url", "https://x.example/"}}}},
       {{}, "c1", "wa:12", "https://x.example/"}},
      {"both, with an empty sender",
       {{"quillmore", {{"path", "/"}}}, {"messenger", {{"convId", "c1"}, {"senderId", ""}, {"url", json::Json::array()}}}},
       {"/", "c1", {}, {}}},
      {"messenger is a list", {{"messenger", json::Json::array({"c1"})}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(native::click_from_user_info(c.user_info), c.click) << c.name;
}

class Delegate : public ::testing::Test {
 protected:
  void SetUp() override {
    centre().reset();
    native::click_handler.reset_for_tests();
    centre().set_delegate(pm::class_createInstance(native::declare_notification_delegate()));
  }
  void TearDown() override {
    native::click_handler.reset_for_tests();
    centre().reset();
  }
};

TEST_F(Delegate, IsDeclaredOnceWithBothProtocolsAndMethods) {
  pm::Class* cls = native::declare_notification_delegate();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(native::declare_notification_delegate(), cls);
  EXPECT_EQ(cls->name(), "QuillmoreNotificationDelegate");
  EXPECT_TRUE(cls->is_registered());
  EXPECT_TRUE(cls->conforms_to(pm::objc_getProtocol("NSObject")));
  EXPECT_TRUE(cls->conforms_to(pm::objc_getProtocol("UNUserNotificationCenterDelegate")));
  EXPECT_EQ(cls->method_types(pm::kWillPresentSelector), "v@:@@@");
  EXPECT_EQ(cls->method_types(pm::kDidReceiveSelector), "v@:@@@");
}

TEST_F(Delegate, PresentsWithSoundListAndBanner) {
  EXPECT_EQ(centre().present(request_with(json::Json::object())), 26u);
}

TEST_F(Delegate, HandsEachClickToTheCallbackAndAlwaysCompletes) {
  // No callback (outside a bundle): nothing is routed, the system still hears back.
  EXPECT_TRUE(centre().click(request_with({{"quillmore", {{"path", "/inbox"}}}})));

  std::vector<NotificationClick> clicks;
  ASSERT_TRUE(native::click_handler.set([&](NotificationClick click) { clicks.push_back(std::move(click)); }));
  EXPECT_TRUE(centre().click(request_with({{"quillmore", {{"path", "/inbox"}}}})));
  EXPECT_TRUE(centre().click(request_with(json::Json::object())));
  const std::vector<NotificationClick> expected{{"/inbox", {}, {}, {}}, {}};
  EXPECT_EQ(clicks, expected);
}

// The whole way: setup installs the delegate in a bundle, the shell posts a notification with an
// in-app path, and the system reports a click on its own thread.
class ClickInABundle : public DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    centre().reset();
    native::click_handler.reset_for_tests();
    pm::set_main_bundle_identifier("com.vantorelle.quillmore.desktop");
  }
  void TearDown() override {
    pm::set_main_bundle_identifier(std::nullopt);
    native::click_handler.reset_for_tests();
    centre().reset();
    DashboardTest::TearDown();
  }
};

TEST_F(ClickInABundle, IsRoutedOnTheMainThread) {
  launch_tracing();
  driver().load_page("main", kDashboard + "/");
  ASSERT_TRUE(notify::show_notification(handle(), "T", "B", false, std::nullopt, "/inbox/7"));
  const auto request = centre().requests().at(0);

  const std::size_t evaluated_before = evaluated_in_main().size();
  std::thread system([&] { EXPECT_TRUE(centre().click(request)); });
  system.join();
  // Posted, not yet run: the routing waits for the main thread.
  EXPECT_TRUE(trace_records("notification.click").empty());
  driver().pump();

  auto clicks = trace_records("notification.click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].at("path"), "/inbox/7");
  EXPECT_EQ(clicks[0].at("convId"), nullptr);
  EXPECT_EQ(clicks[0].at("url"), false);
  // Setup's permission read answers from the system's thread too, and its script may run in the
  // same turn, before or after the click's.
  const auto evaluated = evaluated_in_main();
  const bool navigated = std::any_of(evaluated.begin() + static_cast<std::ptrdiff_t>(evaluated_before), evaluated.end(),
                                     [](const std::string& script) {
                                       return script.find(R"(b.navigate("/inbox/7"))") != std::string::npos;
                                     });
  EXPECT_TRUE(navigated) << "no navigation among the " << evaluated.size() - evaluated_before << " scripts run";
}

}  // namespace
}  // namespace quillmore::testing
