// Notifications through the sender, against services played on a bus of the test's own: the body
// as each kind of service reads it, the service's kind asked once and again when another program
// takes the name, and nothing sent before that kind is known or given up on.

#include "desktop_notify/sender.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_notification_service.h"
#include "support/wait_until.h"

namespace quillmore::desktop_notify {
namespace {

using quillmore::testing::FakeNotificationService;
using quillmore::testing::kMarkupReader;
using quillmore::testing::kPlainText;
using quillmore::testing::kWaitGuard;
using quillmore::testing::NotifyCall;
using quillmore::testing::PrivateBus;

constexpr const char* kText = "R&D <draft> <a href='https://127.0.0.3/'>open</a>";
constexpr const char* kEscaped = "R&amp;D &lt;draft&gt; &lt;a href=&apos;https://127.0.0.3/&apos;&gt;open&lt;/a&gt;";

// The sender lives on this thread, whose context the test runs while it waits.
class SenderTest : public ::testing::Test {
 protected:
  SenderTest() {
    g_main_context_push_thread_default(context);
    connection = bus.connect();
  }
  ~SenderTest() override {
    sender.reset();
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    pump();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void start(std::chrono::milliseconds capability_timeout = kCapabilityTimeout) {
    sender = std::make_unique<Sender>(connection, capability_timeout);
  }

  void send(std::string body) {
    sender->send(Notification{"Quillmore", kText, std::move(body), std::nullopt, "quillmore", "quillmore", false},
                 [this](base::Result<Shown> shown) { answers.push_back(shown ? "shown" : shown.error()); });
  }

  void pump() {
    while (g_main_context_iteration(context, FALSE)) {
    }
  }

  // The service's first `count` Notify calls, this thread's context running meanwhile.
  std::vector<NotifyCall> calls(FakeNotificationService& service, std::size_t count) {
    EXPECT_TRUE(quillmore::testing::wait_until([&] {
      pump();
      return service.calls().size() >= count && answers.size() >= count;
    }));
    return service.calls();
  }

  // A round trip to the bus: what it sent this connection before, a change of a name's owner
  // included, is then queued on this thread, and handled.
  void catch_up_with_the_bus() {
    GVariant* id = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(id, nullptr);
    g_variant_unref(id);
    pump();
  }

  PrivateBus bus;
  GMainContext* context = g_main_context_new();
  GDBusConnection* connection = nullptr;
  std::unique_ptr<Sender> sender;
  std::vector<std::string> answers;
};

TEST_F(SenderTest, TheBodyIsEscapedOnlyForAServiceThatReadsMarkupAndTheTitleNever) {
  const struct {
    std::vector<std::string> capabilities;
    std::string body;
  } kinds[] = {{kMarkupReader, kEscaped}, {kPlainText, kText}, {{}, kText}};
  for (const auto& kind : kinds) {
    FakeNotificationService service(bus, kind.capabilities);
    start();
    answers.clear();
    send(kText);
    send("Ünïcödé \"quoted\" it's");
    auto shown = calls(service, 2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].summary, kText);
    EXPECT_EQ(shown[0].body, kind.body);
    EXPECT_EQ(shown[1].body, kind.body == kText ? "Ünïcödé \"quoted\" it's"
                                                : "Ünïcödé &quot;quoted&quot; it&apos;s");
    EXPECT_EQ(shown[0].app_icon, "quillmore");
    EXPECT_EQ(answers, (std::vector<std::string>{"shown", "shown"}));
    sender.reset();
  }
}

TEST_F(SenderTest, TheServiceIsAskedOnceAndAgainWhenAnotherProgramTakesItsName) {
  auto markup = std::make_unique<FakeNotificationService>(bus, kMarkupReader);
  start();
  for (int i = 0; i < 3; ++i) send(kText);
  auto first = calls(*markup, 3);
  ASSERT_EQ(first.size(), 3u);
  for (const auto& call : first) EXPECT_EQ(call.body, kEscaped);
  EXPECT_EQ(markup->capability_calls(), 1u);

  markup.reset();
  FakeNotificationService plain(bus, kPlainText);
  catch_up_with_the_bus();
  answers.clear();
  send(kText);
  send(kText);
  auto second = calls(plain, 2);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].body, kText);
  EXPECT_EQ(second[1].body, kText);
  EXPECT_EQ(plain.capability_calls(), 1u);
}

TEST_F(SenderTest, NotificationsWaitInOrderUntilTheServiceHasSaidWhatItReads) {
  FakeNotificationService service(bus, std::nullopt);
  start(kWaitGuard);
  send("first & one");
  send("second & two");
  ASSERT_EQ(service.wait_for_capability_calls(1), 1u);
  pump();
  // A Notify call sent before the answer would have reached the service before GetCapabilities.
  EXPECT_TRUE(service.calls().empty());

  service.answer_capabilities(kPlainText);
  auto shown = calls(service, 2);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].body, "first & one");
  EXPECT_EQ(shown[1].body, "second & two");
  EXPECT_EQ(service.capability_calls(), 1u);
}

// It counts as a markup reader, the kind nearly every desktop's service is; and it is not asked
// again, so that it holds back none of the later notifications.
TEST_F(SenderTest, AServiceThatNeverSaysWhatItReadsGetsTheNotificationsEscapedAfterTheTimeout) {
  FakeNotificationService service(bus, std::nullopt);
  start(std::chrono::milliseconds(100));
  send(kText);
  send(kText);
  auto late = calls(service, 2);
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(late[0].body, kEscaped);
  send(kText);
  auto later = calls(service, 3);
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(later[2].body, kEscaped);
  EXPECT_EQ(service.capability_calls(), 1u);
}

TEST_F(SenderTest, NotificationsStillWaitingWhenTheSenderGoesEndWithAnError) {
  FakeNotificationService service(bus, std::nullopt);
  start(kWaitGuard);
  send(kText);
  ASSERT_EQ(service.wait_for_capability_calls(1), 1u);
  sender.reset();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0], "shown");
  EXPECT_TRUE(service.calls().empty());
}

}  // namespace
}  // namespace quillmore::desktop_notify
