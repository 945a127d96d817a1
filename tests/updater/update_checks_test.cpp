// Update checks on the headless backend with a test updater in the updater plugin: the records and
// dialogs of every outcome, background against interactive, the question and its answers, and the
// background loop's timing on the stepped clock.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "framework/plugins/dialog/plugin_dialog.h"
#include "framework/plugins/updater/plugin_updater.h"
#include "framework/updater/install.h"
#include "log/log.h"
#include "support/dashboard_fixture.h"
#include "support/framework_test_support.h"
#include "support/plugins_test_support.h"
#include "updater/update_loop.h"

namespace quillmore::updater {
namespace {

using framework::MessageButtons;
using framework::MessageKind;
using framework::test::TestApp;
using testing::CapturedLog;
using testing::logged;

constexpr std::string_view kTarget = "quillmore_desktop_lib::updater";
constexpr auto kInstallError = "Download request failed with status: 404 Not Found";

namespace fs = std::filesystem;

// What the test updater answers; counts what was asked of it.
struct Script {
  fs::path app_dir;  // the installed folder whose exchange is probed
  framework::ExchangeFolders exchange = framework::exchange_folders;
  std::optional<std::string> unavailable;  // the factory's error
  std::optional<std::string> check_error;
  std::optional<std::string> offered;  // nullopt: up to date
  std::optional<std::string> notes;
  std::optional<std::string> install_error;
  std::atomic<int> checks = 0;
  std::atomic<int> installs = 0;
};

class TestInstaller final : public framework::UpdateInstaller {
 public:
  explicit TestInstaller(Script& script) : script_(script) {}
  base::Status download_and_install(const framework::OnChunk&, const framework::OnDownloaded&) override {
    ++script_.installs;
    if (script_.install_error) return base::error(*script_.install_error);
    return {};
  }
  base::Status installable() override { return framework::probe_folder_exchange(script_.app_dir, script_.exchange); }

 private:
  Script& script_;
};

class TestUpdater final : public framework::Updater {
 public:
  explicit TestUpdater(Script& script) : script_(script) {}
  base::Result<std::optional<framework::Update>> check() override {
    ++script_.checks;
    if (script_.check_error) return base::error(*script_.check_error);
    if (!script_.offered) return std::optional<framework::Update>();
    framework::Update update;
    update.version = *script_.offered;
    update.current_version = "1.2.3";
    update.body = script_.notes;
    update.installer = std::make_shared<TestInstaller>(script_);
    return std::optional<framework::Update>(std::move(update));
  }

 private:
  Script& script_;
};

class UpdateChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    log::init("error,quillmore_desktop_lib=debug", "never");
    script.app_dir = dir / "lib/quillmore";
    fs::create_directories(script.app_dir);
  }

  void start(framework::Context context = framework::test::test_context()) {
    app.emplace(
        [this](framework::AppBuilder& builder) {
          builder.plugin(std::make_shared<framework::DialogPlugin>())
              .plugin(std::make_shared<framework::UpdaterPlugin>(
                  [this](const framework::UpdaterConfig&,
                         const framework::SemVer&) -> base::Result<std::shared_ptr<framework::Updater>> {
                    if (script.unavailable) return base::error(*script.unavailable);
                    return std::shared_ptr<framework::Updater>(std::make_shared<TestUpdater>(script));
                  }));
        },
        std::move(context));
    app->run();
  }

  framework::AppHandle handle() const { return app->handle(); }
  framework::headless::Driver& driver() { return app->driver; }

  // Runs one check on the runtime, as the loop or the menu would, up to its end or its question.
  void check(bool interactive) {
    if (interactive) {
      spawn_update_check(handle());
    } else {
      (void)handle().runtime().spawn([h = handle()] { check_for_updates(h, false); });
    }
    ASSERT_TRUE(driver().run_until_idle());
  }

  framework::plugins::testing::TempDir dir;
  Script script;
  std::optional<TestApp> app;
};

void expect_ok_dialog(const framework::headless::DialogRecord& dialog, MessageKind kind, const std::string& title,
                      const std::string& message) {
  EXPECT_EQ(dialog.spec.kind, kind);
  EXPECT_EQ(dialog.spec.title, title);
  EXPECT_EQ(dialog.spec.message, message);
  EXPECT_EQ(dialog.spec.buttons.kind, MessageButtons::Kind::ok);
}

TEST_F(UpdateChecks, OutcomesWithoutAnUpdate) {
  const struct {
    const char* name;
    std::function<void(Script&)> arrange;
    const char* level;
    std::string record;
    MessageKind kind;
    std::string message;
  } cases[] = {
      {"updater unavailable", [](Script& s) { s.unavailable = "not an installed copy"; }, "WARN",
       "updater unavailable: not an installed copy", MessageKind::warning,
       "Updates are not available in this build.\nnot an installed copy"},
      {"check failed", [](Script& s) { s.check_error = "the manifest does not parse"; }, "WARN",
       "update check failed: the manifest does not parse", MessageKind::warning,
       "Couldn't check for updates.\nthe manifest does not parse"},
      {"up to date", [](Script&) {}, "INFO", "up to date", MessageKind::info, "Testmore 1.2.3 is up to date."},
  };
  for (const auto& c : cases) {
    for (bool interactive : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (interactive ? ", interactive" : ", background"));
      script.unavailable.reset();
      script.check_error.reset();
      c.arrange(script);
      app.reset();
      start();
      CapturedLog log;
      check(interactive);
      const std::string text = log.text();
      EXPECT_TRUE(logged(text, c.level, kTarget, c.record)) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      const auto dialogs = driver().dialogs();
      if (!interactive) {
        EXPECT_TRUE(dialogs.empty());
        continue;
      }
      ASSERT_EQ(dialogs.size(), 1u);
      expect_ok_dialog(dialogs[0], c.kind, "Testmore", c.message);
    }
  }
}

TEST_F(UpdateChecks, ProductNameFallsBackToQuillmore) {
  auto context = framework::test::test_context();
  context.config.product_name.reset();
  start(std::move(context));
  check(true);
  const auto dialogs = driver().dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  expect_ok_dialog(dialogs[0], MessageKind::info, "Quillmore", "Quillmore 1.2.3 is up to date.");
}

TEST_F(UpdateChecks, TheQuestionAndItsNotes) {
  const std::string sentence = "Testmore 1.0.6 is ready to install. The app restarts to finish.";
  const struct {
    std::optional<std::string> notes;
    std::string message;
  } cases[] = {
      {std::nullopt, sentence},
      {"", sentence},
      {" \n\t\r\n ", sentence},
      {"Fixes the badge.", sentence + "\n\nFixes the badge."},
      {"  Fixes the badge.\n", sentence + "\n\n  Fixes the badge.\n"},
  };
  script.offered = "1.0.6";
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes.value_or("no notes"));
    script.notes = c.notes;
    // The question comes in the background too.
    CapturedLog log;
    check(false);
    EXPECT_TRUE(logged(log.text(), "INFO", kTarget, "update available: 1.0.6")) << log.text();
    const auto pending = driver().pending_dialogs();
    ASSERT_EQ(pending.size(), 1u);
    const auto& question = pending[0].spec;
    EXPECT_EQ(question.kind, MessageKind::info);
    EXPECT_EQ(question.title, "Update to Testmore 1.0.6");
    EXPECT_EQ(question.message, c.message);
    EXPECT_EQ(question.buttons.kind, MessageButtons::Kind::ok_cancel_custom);
    EXPECT_EQ(question.buttons.ok_label, "Restart now");
    EXPECT_EQ(question.buttons.cancel_label, "Later");

    // "Later": nothing more is written, shown or installed.
    ASSERT_TRUE(driver().answer_dialog(false));
    ASSERT_TRUE(driver().run_until_idle());
    const std::string text = log.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  EXPECT_EQ(driver().dialogs().size(), std::size(cases));
  EXPECT_EQ(script.installs, 0);
  EXPECT_TRUE(driver().restarts().empty());
}

TEST_F(UpdateChecks, RestartNowInstallsAndRestarts) {
  script.offered = "1.0.6";
  start();
  check(false);
  ASSERT_TRUE(driver().answer_dialog(true));
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(script.installs, 1);
  EXPECT_EQ(driver().restarts().size(), 1u);
  EXPECT_EQ(driver().dialogs().size(), 1u);
}

TEST_F(UpdateChecks, AFailedInstallationIsShownInTheBackgroundToo) {
  script.offered = "1.0.6";
  script.install_error = kInstallError;
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "background");
    app.reset();
    start();
    check(interactive);
    CapturedLog log;
    ASSERT_TRUE(driver().answer_dialog(true));
    ASSERT_TRUE(driver().run_until_idle());
    EXPECT_TRUE(logged(log.text(), "WARN", kTarget, std::string("update failed: ") + kInstallError)) << log.text();
    const auto dialogs = driver().dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    expect_ok_dialog(dialogs[1], MessageKind::error, "Testmore",
                     std::string("The update could not be installed.\n") + kInstallError);
    EXPECT_TRUE(driver().restarts().empty());
  }
}

TEST_F(UpdateChecks, AnUpdateThatCannotBeInstalledHereIsNotOffered) {
  script.offered = "1.0.6";
  script.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  const std::string reason =
      "cannot replace " + script.app_dir.string() + ": this file system cannot swap folders in one step";
  const std::vector<std::string> only_the_app = {"quillmore"};
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "background");
    app.reset();
    start();
    CapturedLog log;
    check(interactive);
    const std::string text = log.text();
    EXPECT_TRUE(logged(text, "INFO", kTarget, "update available: 1.0.6")) << text;
    EXPECT_TRUE(logged(text, "WARN", kTarget, "update cannot be installed: " + reason)) << text;
    // Every dialog shown so far, the question included.
    const auto dialogs = driver().dialogs();
    if (interactive) {
      ASSERT_EQ(dialogs.size(), 1u);
      expect_ok_dialog(dialogs[0], MessageKind::error, "Testmore", "The update could not be installed.\n" + reason);
    } else {
      EXPECT_TRUE(dialogs.empty());
    }
    EXPECT_EQ(script.installs, 0);
    EXPECT_EQ(framework::plugins::testing::names_in(script.app_dir.parent_path()), only_the_app);
  }

  // Where the folder can be swapped, the question comes, and the probe left nothing either.
  script.exchange = framework::exchange_folders;
  app.reset();
  start();
  check(false);
  const auto pending = driver().pending_dialogs();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].spec.title, "Update to Testmore 1.0.6");
  EXPECT_EQ(framework::plugins::testing::names_in(script.app_dir.parent_path()), only_the_app);
  ASSERT_TRUE(driver().answer_dialog(false));
  ASSERT_TRUE(driver().run_until_idle());
}

TEST_F(UpdateChecks, OneCheckAtATime) {
  script.offered = "1.0.6";
  start();
  check(true);
  ASSERT_EQ(driver().pending_dialogs().size(), 1u);

  // A click while the question is open says so; a background check simply skips.
  check(true);
  check(false);
  EXPECT_EQ(script.checks, 1);
  const auto dialogs = driver().dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  expect_ok_dialog(dialogs[1], MessageKind::info, "Testmore", "An update check is already running.");

  // "Later" ends the check; the next one runs and asks again.
  const auto question = driver().pending_dialogs();
  ASSERT_FALSE(question.empty());
  EXPECT_EQ(question[0].spec.title, "Update to Testmore 1.0.6");
  ASSERT_TRUE(driver().answer_dialog(question[0].id, false));
  ASSERT_TRUE(driver().run_until_idle());
  check(true);
  EXPECT_EQ(script.checks, 2);
  const auto asked_again = driver().pending_dialogs();
  ASSERT_FALSE(asked_again.empty());
  EXPECT_EQ(asked_again.back().spec.title, "Update to Testmore 1.0.6");
  ASSERT_TRUE(driver().answer_dialog(asked_again.back().id, true));
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(script.installs, 1);
  EXPECT_EQ(driver().restarts().size(), 1u);
}

TEST_F(UpdateChecks, AQuestionThatCannotBePutUpInstallsNothing) {
  script.offered = "1.0.6";
  start();
  handle().exit(0);  // the event loop ends: nothing can be posted to it any more
  auto task = handle().runtime().spawn([h = handle()] { check_for_updates(h, true); });
  ASSERT_TRUE(task.wait_for(testing::kWaitGuard));
  EXPECT_EQ(script.checks, 1);
  EXPECT_EQ(script.installs, 0);
  EXPECT_TRUE(driver().dialogs().empty());
}

// The loop's sleep ends when the clock is released at teardown, so its check may start on an
// application whose state is already gone: it checks nothing and shows nothing.
TEST_F(UpdateChecks, ACheckAfterTeardownDoesNothing) {
  script.offered = "1.0.6";
  start();
  const framework::AppHandle kept = handle();
  app.reset();
  check_for_updates(kept, false);
  check_for_updates(kept, true);
  EXPECT_EQ(script.checks, 0);
}

TEST_F(UpdateChecks, TheLoopWaitsFromTheEndOfEachCheck) {
  script.offered = "1.0.6";
  start();
  auto& clock = *app->clock;
  spawn_update_loop(handle());
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(15)});
  EXPECT_EQ(script.checks, 0);

  clock.advance(std::chrono::seconds(15));
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(script.checks, 1);
  ASSERT_EQ(driver().pending_dialogs().size(), 1u);

  // The question stays open for an hour; "Later" then starts the 6 hours.
  const auto asked = clock.now();
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(driver().answer_dialog(false));
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(clock.sleeps(),
            (std::vector<std::chrono::milliseconds>{std::chrono::seconds(15), std::chrono::seconds(21600)}));
  EXPECT_EQ(script.checks, 1);

  ASSERT_TRUE(clock.advance_to_next_wake());
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(script.checks, 2);
  EXPECT_EQ(clock.now() - asked, std::chrono::hours(1) + std::chrono::seconds(21600));
  EXPECT_EQ(driver().pending_dialogs().size(), 1u);
}

}  // namespace
}  // namespace quillmore::updater
