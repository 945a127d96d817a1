// The notification centre backed by the desktop's notification service, against a service played
// on a bus of the test's own: what a request becomes on the bus, which signals count as the user's
// click, and the verdicts when there is no service.

#include "platform/macos/notification_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "support/fake_notification_service.h"
#include "platform/macos/objc_runtime.h"
#include "support/wait_until.h"

namespace quillmore::platform::macos {
namespace {

using quillmore::testing::FakeNotificationService;
using quillmore::testing::NotifyCall;
using quillmore::testing::PrivateBus;

// What the centre's delegate heard, in order.
struct Clicks {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<NotificationRequest> requests;

  std::vector<NotificationRequest> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, quillmore::testing::kWaitGuard, [&] { return requests.size() >= count; });
    return requests;
  }
};

class NotificationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_runtime_for_tests();
    Class* cls = objc_allocateClassPair(objc_getClass("NSObject"), "ServiceTestDelegate", 0);
    class_addMethod(
        cls, kDidReceiveSelector,
        [clicks = clicks](const Id&, std::vector<Value>& args) -> Value {
          auto response = std::any_cast<UNNotificationResponse>(args.at(1));
          {
            std::lock_guard lock(clicks->mutex);
            clicks->requests.push_back(response.notification.request);
          }
          clicks->changed.notify_all();
          std::any_cast<std::function<void()>>(args.at(2))();
          return {};
        },
        "v@:@@@");
    objc_registerClassPair(cls);
    center->set_delegate(class_createInstance(cls));
  }

  void connect(std::string address) {
    service = std::make_shared<NotificationService>(*center,
                                                    NotificationServiceOptions{address, "Quillmore", "quillmore", "quillmore"});
    center->set_delivery(service);
  }

  // Adds a request and waits for the centre's completion; its error.
  std::optional<NSError> add(NotificationRequest request) {
    auto verdict = std::make_shared<std::promise<std::optional<NSError>>>();
    auto answered = verdict->get_future();
    center->add_notification_request(std::move(request),
                                     [verdict](std::optional<NSError> error) { verdict->set_value(error); });
    if (answered.wait_for(quillmore::testing::kWaitGuard) != std::future_status::ready) return NSError{"no verdict"};
    return answered.get();
  }

  static NotificationRequest request(std::string id, std::optional<std::string> sound, std::string path) {
    return NotificationRequest{std::move(id), NotificationContent{"Anna wants a person", "Hello there", std::move(sound),
                                                                  json::Json{{"quillmore", {{"path", path}}}}}};
  }

  PrivateBus bus;
  std::shared_ptr<Clicks> clicks = std::make_shared<Clicks>();
  // The centre owns its delivery and ends it before itself.
  std::unique_ptr<UNUserNotificationCenter> center = std::make_unique<UNUserNotificationCenter>();
  std::shared_ptr<NotificationService> service;
};

TEST_F(NotificationServiceTest, ARequestBecomesANotifyCallWithTheDefaultActionAndItsHints) {
  FakeNotificationService desktop(bus);
  connect(bus.address());

  EXPECT_EQ(add(request("R1", "notification.wav", "/inbox/7")), std::nullopt);
  EXPECT_EQ(add(request("R2", std::nullopt, "/inbox/8")), std::nullopt);

  auto calls = desktop.wait_for_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  const NotifyCall& loud = calls[0];
  EXPECT_EQ(loud.app_name, "Quillmore");
  EXPECT_EQ(loud.app_icon, "quillmore");
  EXPECT_EQ(loud.replaces_id, 0u);
  EXPECT_EQ(loud.summary, "Anna wants a person");
  EXPECT_EQ(loud.body, "Hello there");
  ASSERT_EQ(loud.actions.size(), 2u);
  EXPECT_EQ(loud.actions[0], "default");
  EXPECT_EQ(loud.expire_timeout, -1);
  EXPECT_EQ(loud.hints, (std::map<std::string, std::string>{{"desktop-entry", "'quillmore'"},
                                                            {"sound-name", "'notification'"}}));
  EXPECT_EQ(calls[1].hints, (std::map<std::string, std::string>{{"desktop-entry", "'quillmore'"},
                                                                {"suppress-sound", "true"}}));
  EXPECT_EQ(service->shown_count(), 2u);
}

// Bodies are plain text: a service that reads body markup gets them escaped, so that it shows them
// as written, and one that does not gets them as they are. The summary is plain text by the
// protocol, and services escape it themselves.
TEST_F(NotificationServiceTest, TheBodyIsEscapedOnlyForServicesThatReadMarkupAndTheTitleIsLeftAsItIs) {
  const struct {
    std::string text;
    std::string escaped_body;
  } cases[] = {
      {"R&D <draft>", "R&amp;D &lt;draft&gt;"},
      {"<a href='https://127.0.0.3/'>open</a>", "&lt;a href=&apos;https://127.0.0.3/&apos;&gt;open&lt;/a&gt;"},
      {"\"quoted\" ü…", "&quot;quoted&quot; ü…"},
      {"Hello there", "Hello there"},
  };
  for (bool markup : {true, false}) {
    SCOPED_TRACE(markup ? "a service that reads markup" : "a service that shows text as it is");
    FakeNotificationService desktop(bus, markup ? quillmore::testing::kMarkupReader : quillmore::testing::kPlainText);
    connect(bus.address());
    for (const auto& c : cases) {
      ASSERT_EQ(add(NotificationRequest{"R", NotificationContent{c.text, c.text, std::nullopt, {}}}), std::nullopt);
    }
    auto calls = desktop.wait_for_calls(std::size(cases));
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(calls[i].summary, cases[i].text);
      EXPECT_EQ(calls[i].body, markup ? cases[i].escaped_body : cases[i].text);
    }
    center->set_delivery(nullptr);
    service.reset();
  }
}

TEST_F(NotificationServiceTest, OnlyTheServicesDefaultActionOnANotificationItShowedIsAClick) {
  FakeNotificationService desktop(bus);
  connect(bus.address());
  ASSERT_EQ(add(request("R1", std::nullopt, "/inbox/7")), std::nullopt);
  ASSERT_EQ(add(request("R2", std::nullopt, "/inbox/8")), std::nullopt);
  auto calls = desktop.wait_for_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  const std::uint32_t first = calls[0].id;
  const std::uint32_t second = calls[1].id;

  // Another client on the bus speaks for the service: not a click.
  GDBusConnection* stranger = bus.connect();
  FakeNotificationService::emit_from(stranger, "ActionInvoked", g_variant_new("(us)", first, "default"));
  g_object_unref(stranger);
  // The service itself: another action, and an id it never gave this client.
  desktop.emit("ActionInvoked", g_variant_new("(us)", first, "reply"));
  desktop.emit("ActionInvoked", g_variant_new("(us)", 9999u, "default"));
  // The one real click; signals arrive in order, so anything above would already have been heard.
  desktop.emit("ActionInvoked", g_variant_new("(us)", second, "default"));

  auto heard = clicks->wait_for(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].identifier, "R2");
  EXPECT_EQ(heard[0].content.user_info["quillmore"]["path"], "/inbox/8");
}

TEST_F(NotificationServiceTest, AClosedNotificationIsForgottenAndClicksOnItNoLongerCount) {
  FakeNotificationService desktop(bus);
  connect(bus.address());
  ASSERT_EQ(add(request("R1", std::nullopt, "/inbox/7")), std::nullopt);
  ASSERT_EQ(add(request("R2", std::nullopt, "/inbox/8")), std::nullopt);
  auto calls = desktop.wait_for_calls(2);
  ASSERT_EQ(calls.size(), 2u);

  // A stranger cannot close it either.
  GDBusConnection* stranger = bus.connect();
  FakeNotificationService::emit_from(stranger, "NotificationClosed", g_variant_new("(uu)", calls[1].id, 2u));
  g_object_unref(stranger);
  desktop.emit("NotificationClosed", g_variant_new("(uu)", calls[0].id, 2u));
  desktop.emit("ActionInvoked", g_variant_new("(us)", calls[0].id, "default"));
  desktop.emit("ActionInvoked", g_variant_new("(us)", calls[1].id, "default"));

  auto heard = clicks->wait_for(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].identifier, "R2");
  EXPECT_EQ(service->shown_count(), 1u);
}

TEST_F(NotificationServiceTest, WithoutAServiceTheVerdictIsTheBussError) {
  connect(bus.address());
  auto nobody = add(request("R1", std::nullopt, "/inbox"));
  ASSERT_TRUE(nobody);
  EXPECT_NE(nobody->localized_description.find("org.freedesktop.Notifications"), std::string::npos)
      << nobody->localized_description;
  EXPECT_EQ(service->shown_count(), 0u);

  center->set_delivery(nullptr);
  service.reset();
  connect("unix:path=/nonexistent/quillmore-test-bus");
  auto unreachable = add(request("R2", std::nullopt, "/inbox"));
  ASSERT_TRUE(unreachable);
  EXPECT_FALSE(unreachable->localized_description.empty());
  // The centre still records what it was asked, as on macOS.
  EXPECT_EQ(center->requests().size(), 2u);
}

}  // namespace
}  // namespace quillmore::platform::macos
