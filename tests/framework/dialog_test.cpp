// Message dialogs: shown without waiting with the answer on another thread, or waited for off the
// main thread; and notifications and the opener, which the headless desktop records.

#include <atomic>
#include <thread>

#include "framework/plugins/dialog/plugin_dialog.h"
#include "framework/plugins/notification/plugin_notification.h"
#include "framework/plugins/opener/plugin_opener.h"
#include "support/framework_test_support.h"
#include "support/wait_until.h"

namespace quillmore::framework {
namespace {

using test::TestApp;

// Every test starts with the dialog, notification and opener plugins registered and the app
// running.
class DialogTest : public ::testing::Test {
 protected:
  DialogTest()
      : app([](AppBuilder& b) {
          b.plugin(std::make_shared<DialogPlugin>())
              .plugin(std::make_shared<NotificationPlugin>())
              .plugin(std::make_shared<OpenerPlugin>());
        }) {
    app.run();
  }
  std::shared_ptr<DialogPlugin> dialogs() { return app.handle().plugin<DialogPlugin>(); }
  TestApp app;
};

// show() returns at once and only queues the dialog for the main thread, so nothing is pending
// until pump() runs.
TEST_F(DialogTest, ADialogShownWithoutWaitingHandsItsAnswerToAnotherThread) {
  std::atomic<int> answers{0};
  std::atomic<bool> answered_on_main{true};
  std::optional<bool> answer;
  AppHandle handle = app.handle();
  ASSERT_TRUE(dialogs()
                  ->message("Quillmore keeps running in the menu bar.")
                  .title("Quillmore keeps running")
                  .kind(MessageKind::info)
                  .buttons(MessageButtons::ok_custom("Got it"))
                  .show([&](bool ok) {
                    // Records whether the callback ran on the main thread; the test expects it not
                    // to.
                    answered_on_main = handle.is_main_thread();
                    answer = ok;
                    ++answers;
                  })
                  .ok());
  EXPECT_TRUE(app.driver.pending_dialogs().empty()) << "the dialog went up before the main thread got to it";
  app.driver.pump();
  auto pending = app.driver.pending_dialogs();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].spec.title, "Quillmore keeps running");
  EXPECT_EQ(pending[0].spec.message, "Quillmore keeps running in the menu bar.");
  EXPECT_EQ(pending[0].spec.buttons.kind, MessageButtons::Kind::ok_custom);
  EXPECT_EQ(pending[0].spec.buttons.ok_label, "Got it");

  // Answering false, as a closed dialog would, still calls the callback exactly once, after
  // run_until_idle lets it run.
  ASSERT_TRUE(app.driver.answer_dialog(false));
  EXPECT_TRUE(app.driver.run_until_idle());
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(answer, false);
  EXPECT_FALSE(answered_on_main);
  EXPECT_TRUE(app.driver.pending_dialogs().empty());
  // The dialog is gone once answered, so a second answer finds nothing and returns false.
  EXPECT_FALSE(app.driver.answer_dialog(true)) << "answered a dialog twice";
}

TEST_F(DialogTest, ABlockingDialogWaitsOffTheMainThreadAndNeverOnIt) {
  // blocking_show() on the main thread fails at once and puts nothing up, since waiting there
  // would stall the main thread.
  auto on_main = dialogs()->message("question").blocking_show();
  ASSERT_FALSE(on_main.ok());
  EXPECT_TRUE(app.driver.pending_dialogs().empty());

  std::optional<bool> answer;
  auto builder = dialogs()
                     ->message("Quillmore 2.0.0 is ready to install. The app restarts to finish.")
                     .title("Update to Quillmore 2.0.0")
                     .buttons(MessageButtons::ok_cancel_custom("Restart now", "Later"));
  // The runtime task stays blocked in blocking_show() until the dialog is answered.
  TaskHandle task = app.handle().runtime().spawn([&] { answer = builder.blocking_show().value(); });
  // The task waits for the user: that counts as idle.
  EXPECT_TRUE(app.driver.run_until_idle());
  ASSERT_EQ(app.driver.pending_dialogs().size(), 1u);
  // The dialog is up but unanswered, so the task must still be waiting.
  EXPECT_FALSE(task.finished());
  EXPECT_EQ(app.driver.pending_dialogs()[0].spec.buttons.cancel_label, "Later");
  ASSERT_TRUE(app.driver.answer_dialog(true));
  ASSERT_TRUE(task.wait_for(testing::kWaitGuard));
  EXPECT_EQ(answer, true);
}

TEST_F(DialogTest, ADialogThatCannotBeShownIsAnsweredAsClosed) {
  // Makes the driver's "show_message_dialog" fail; show() still succeeds, and the callback
  // receives false.
  app.driver.fail("show_message_dialog", "no display");
  std::optional<bool> answer;
  ASSERT_TRUE(dialogs()->message("hint").show([&](bool ok) { answer = ok; }).ok());
  EXPECT_TRUE(app.driver.run_until_idle());
  EXPECT_EQ(answer, false);
}

TEST_F(DialogTest, NotificationsAndAddressesReachTheDesktopOrReportItsError) {
  auto notifications = app.handle().plugin<NotificationPlugin>();
  ASSERT_TRUE(notifications->show(NotificationSpec{"Saved to Downloads", "report.pdf", std::nullopt}).ok());
  // The second notification comes from a detached thread and reaches the desktop only after
  // pumping, so the loop pumps until both are recorded.
  std::thread([&] { EXPECT_TRUE(notifications->show(NotificationSpec{"Test", "body", "notification"}).ok()); })
      .detach();
  ASSERT_TRUE(quillmore::testing::wait_until([&] {
    app.driver.pump();
    return app.driver.notifications().size() >= 2;
  }));
  // Index 1 is the thread's notification, the only one with a sound.
  EXPECT_EQ(app.driver.notifications()[1].sound, "notification");

  auto opener = app.handle().plugin<OpenerPlugin>();
  ASSERT_TRUE(opener->open_url("mailto:help@example.com").ok());
  EXPECT_EQ(app.driver.opened_urls(), std::vector<std::string>{"mailto:help@example.com"});

  // With "show_notification" made to fail, show() returns the desktop's error text unchanged.
  app.driver.fail("show_notification", "no notification service");
  auto failed = notifications->show(NotificationSpec{"t", "b", std::nullopt});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no notification service");
}

}  // namespace
}  // namespace quillmore::framework
