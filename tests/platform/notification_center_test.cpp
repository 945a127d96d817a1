// The notification centre of the macOS stand-in: requests recorded with their content,
// completions on the centre's own thread or held for the test, settings and authorization
// answers set by tests, and the delegate's methods driven as the system would.

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "platform/macos/foundation.h"
#include "platform/macos/notification_center.h"

namespace quillmore::platform::macos {
namespace {

// UNUserNotificationCenter::current() is one centre shared by the whole process. Each test
// therefore resets it before and after, and resets the runtime before it starts.
class NotificationCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    center().reset();
    reset_runtime_for_tests();
  }
  void TearDown() override { center().reset(); }
  static UNUserNotificationCenter& center() { return UNUserNotificationCenter::current(); }
};

TEST_F(NotificationCenterTest, RequestsAreRecordedAndCompletedOnAnotherThread) {
  // The fields are title, body, sound and user info; the user info nests the path under the
  // "quillmore" key.
  NotificationContent content{"Anna wants a person", "Hello", "notification.wav",
                              json::Json{{"quillmore", {{"path", "/inbox/7"}}}}};
  std::thread::id completed_on;
  // result starts as an error, so a completion that never ran would fail the EXPECT_FALSE after
  // drain.
  std::optional<NSError> result{NSError{"not called"}};
  center().add_notification_request(NotificationRequest{uuid_string(), content}, [&](std::optional<NSError> error) {
    completed_on = std::this_thread::get_id();
    result = error;
  });
  center().drain();
  EXPECT_FALSE(result);
  // The completion must have run on a thread other than the test's own.
  EXPECT_NE(completed_on, std::this_thread::get_id());
  ASSERT_EQ(center().requests().size(), 1u);
  EXPECT_EQ(center().requests()[0].content.user_info["quillmore"]["path"], "/inbox/7");
  EXPECT_EQ(center().requests()[0].content.sound, "notification.wav");

  // With an add error set, the completion receives that error and the request is not recorded, so
  // the count stays at 1.
  center().set_add_error(NSError{"Notifications are not allowed for this application"});
  center().add_notification_request(NotificationRequest{uuid_string(), content},
                                    [&](std::optional<NSError> error) { result = error; });
  center().drain();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->localized_description, "Notifications are not allowed for this application");
  EXPECT_EQ(center().requests().size(), 1u);
}

TEST_F(NotificationCenterTest, KeepsTheLatestThousandRequestsAndForgetsTheOldestFirst) {
  // In held mode, completions wait in a queue until run_held_completions, so the 1001 additions
  // need no waiting. A null completion is accepted.
  center().set_completion_mode(UNUserNotificationCenter::CompletionMode::held);
  for (int i = 1; i <= 1001; ++i) {
    center().add_notification_request(
        NotificationRequest{"R" + std::to_string(i), NotificationContent{"Title", "Body", std::nullopt, {}}}, nullptr);
  }
  auto kept = center().requests();
  // Adding R1001 pushes out R1, the oldest, so R2 is first and the count stays at 1000.
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.front().identifier, "R2");
  EXPECT_EQ(kept.back().identifier, "R1001");
  // Every request is still completed, the forgotten one too.
  EXPECT_EQ(center().run_held_completions(), 1001u);
}

TEST_F(NotificationCenterTest, HeldCompletionsRunWhenTheTestSays) {
  center().set_completion_mode(UNUserNotificationCenter::CompletionMode::held);
  // AlertStyle::none differs from the banner the desktop gives, so seeing it proves these set
  // settings were delivered.
  center().set_settings(NotificationSettings{AuthorizationStatus::authorized, NotificationSetting::enabled, AlertStyle::none});
  std::optional<NotificationSettings> seen;
  center().get_notification_settings([&](NotificationSettings s) { seen = s; });
  EXPECT_FALSE(seen);
  // run_held_completions returns how many completions it ran; settings_queries counts this one
  // request.
  EXPECT_EQ(center().run_held_completions(), 1u);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->alert_style, AlertStyle::none);
  EXPECT_EQ(center().settings_queries(), 1u);
}

TEST_F(NotificationCenterTest, AnAuthorizationRequestIsAnsweredAsSetAndChangesTheSettings) {
  center().set_completion_mode(UNUserNotificationCenter::CompletionMode::held);
  center().set_authorization_answer(false);
  std::optional<bool> granted;
  // The options are a bit mask, recorded as 7. A false answer also sets the centre's status to
  // denied.
  center().request_authorization(kAuthorizationBadge | kAuthorizationSound | kAuthorizationAlert,
                                 [&](bool ok, std::optional<NSError>) { granted = ok; });
  center().run_held_completions();
  EXPECT_EQ(granted, false);
  EXPECT_EQ(center().authorization_requests(), std::vector<unsigned>{7u});
  EXPECT_EQ(center().settings().authorization_status, AuthorizationStatus::denied);
}

TEST_F(NotificationCenterTest, TheDelegateDecidesThePresentationAndHearsTheClick) {
  // The delegate class is built at run time as an NSObject subclass. Each method is a closure
  // taking the receiver and the argument vector; "v@:@@@" is a void return with self, the selector
  // and three object arguments.
  Class* cls = objc_allocateClassPair(objc_getClass("NSObject"), "TestNotificationDelegate", 0);
  ASSERT_NE(cls, nullptr);
  std::optional<std::string> clicked_path;
  class_addMethod(
      cls, kWillPresentSelector,
      [](const Id&, std::vector<Value>& args) -> Value {
        // args.at(2) is the completion. present returns the options the delegate passed, and the
        // test expects these three flags together to give 26.
        std::any_cast<std::function<void(unsigned)>>(args.at(2))(kPresentationSound | kPresentationList |
                                                                  kPresentationBanner);
        return {};
      },
      "v@:@@@");
  class_addMethod(
      cls, kDidReceiveSelector,
      [&](const Id&, std::vector<Value>& args) -> Value {
        // args.at(1) is the response carrying the clicked request. Its completion, args.at(2), is
        // called after the path is read.
        auto response = std::any_cast<UNNotificationResponse>(args.at(1));
        clicked_path = response.notification.request.content.user_info["quillmore"]["path"].get<std::string>();
        std::any_cast<std::function<void()>>(args.at(2))();
        return {};
      },
      "v@:@@@");
  objc_registerClassPair(cls);
  center().set_delegate(class_createInstance(cls));

  NotificationRequest request{"id-1", NotificationContent{"t", "b", std::nullopt, {{"quillmore", {{"path", "/inbox"}}}}}};
  EXPECT_EQ(center().present(request), 26u);
  EXPECT_TRUE(center().click(request));
  EXPECT_EQ(clicked_path, "/inbox");

  center().set_delegate(nullptr);
  // Once the delegate is removed, a click has no one to receive it, so click returns false.
  EXPECT_FALSE(center().click(request));
}

TEST(FoundationTest, NoBundleUnlessATestSaysSoAndUuidsInTheirTextForm) {
  // The bundle identifier is state shared by the whole process. The test sets it, then clears it
  // with nullopt, so other tests again see no bundle.
  EXPECT_EQ(main_bundle_identifier(), std::nullopt);
  set_main_bundle_identifier("com.vantorelle.quillmore.desktop");
  EXPECT_EQ(main_bundle_identifier(), "com.vantorelle.quillmore.desktop");
  set_main_bundle_identifier(std::nullopt);
  EXPECT_EQ(main_bundle_identifier(), std::nullopt);

  // Uppercase hex in the version-4 form: the third group starts with 4, and the fourth starts with
  // 8, 9, A or B. Two calls must differ.
  std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::string a = uuid_string();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, uuid_string());
}

}  // namespace
}  // namespace quillmore::platform::macos
