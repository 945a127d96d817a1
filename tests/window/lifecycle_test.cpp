// The main window's lifecycle: closing it only hides it (after the one-time close hint, whose key
// is on disk before the hint is answered), the dock icon brings it back, and focus changes are
// traced. Other windows are left to the framework.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/dashboard_fixture.h"
#include "support/framework_test_support.h"
#include "window/lifecycle.h"
#include "window/settings_store.h"

namespace quillmore::testing {
namespace {

const char* const kHintMessage =
    "Quillmore keeps running in the menu bar so you hear about customers who want a person. Click the Quillmore "
    "icon to open the window again, or choose Quit to stop it.";

class Lifecycle : public DashboardTest {
 protected:
  // Pumps the main thread until `done` holds (the close hint's answer arrives on other threads);
  // false after the wait guard of real time.
  bool pump_until(const std::function<bool()>& done) {
    return wait_until([&] {
      driver().pump();
      return done();
    });
  }

  // Closes the main window, which must stay open, and lets the loop put up what it asked for.
  void close_main() {
    EXPECT_TRUE(driver().request_close("main"));
    driver().pump();
  }

  std::string settings_text() const {
    std::ifstream in(data_dir() / "settings.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  json::Json settings_on_disk() const { return json::parse(settings_text()).value_or(json::Json()); }

  bool main_visible() const { return driver_->window("main")->visible; }

  // Ends this run (its store's auto-save sleeps on the clock), ready for another launch.
  void end_run() {
    clock->release();
    app_.reset();
    driver_.reset();
    clock = framework::headless::make_stepped_clock();
  }
};

TEST_F(Lifecycle, TheFirstCloseShowsTheHintWithTheKeyAlreadyOnDiskAndHidesAfterAnyAnswer) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    fs::remove_all(data_dir());
    fs::remove(trace_path());
    trace::reset_trace_file_for_tests();
    launch_tracing();
    close_main();

    const auto dialogs = driver().pending_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].spec.kind, framework::MessageKind::info);
    EXPECT_EQ(dialogs[0].spec.title, "Quillmore keeps running");
    EXPECT_EQ(dialogs[0].spec.message, kHintMessage);
    EXPECT_EQ(dialogs[0].spec.buttons.kind, framework::MessageButtons::Kind::ok_custom);
    EXPECT_EQ(dialogs[0].spec.buttons.ok_label, "Got it");
    EXPECT_TRUE(main_visible());
    EXPECT_EQ(settings_on_disk(), (json::Json{{"closeHint", true}}));
    EXPECT_TRUE(trace_records("window.hide").empty());

    ASSERT_TRUE(driver().answer_dialog(answer));
    ASSERT_TRUE(pump_until([&] { return driver().app_hides() == 1; }));
    EXPECT_FALSE(main_visible());
    EXPECT_EQ(driver().window("main")->hides, 1);
    EXPECT_EQ(trace_records("window.hide").size(), 1u);
    end_run();
  }
}

TEST_F(Lifecycle, OnceTheHintWasShownEveryCloseHidesAtOnce) {
  write_settings(R"({"closeHint":true,"zoom":1.5})");
  launch();
  for (int close = 1; close <= 2; ++close) {
    (void)handle().get_window("main")->show();
    close_main();
    EXPECT_TRUE(driver().dialogs().empty());
    EXPECT_FALSE(main_visible());
    EXPECT_EQ(driver().app_hides(), close);
  }
  EXPECT_EQ(settings_on_disk(), (json::Json{{"closeHint", true}, {"zoom", 1.5}}));
}

TEST_F(Lifecycle, ASecondCloseWhileTheHintIsOpenHidesAtOnceAndTheAnswerHidesAgain) {
  launch();
  close_main();
  ASSERT_EQ(driver().pending_dialogs().size(), 1u);
  close_main();
  EXPECT_EQ(driver().dialogs().size(), 1u);
  EXPECT_EQ(driver().app_hides(), 1);
  EXPECT_FALSE(main_visible());

  ASSERT_TRUE(driver().answer_dialog(true));
  ASSERT_TRUE(pump_until([&] { return driver().app_hides() == 2; }));
  EXPECT_FALSE(main_visible());
}

TEST_F(Lifecycle, OnlyTheValueTrueCountsAsShown) {
  for (const char* stored : {R"({"closeHint":false})", R"({"closeHint":"true"})", R"({"closeHint":1})"}) {
    SCOPED_TRACE(stored);
    write_settings(stored);
    launch();
    close_main();
    EXPECT_EQ(driver().pending_dialogs().size(), 1u);
    EXPECT_EQ(settings_on_disk(), (json::Json{{"closeHint", true}}));
    ASSERT_TRUE(driver().answer_dialog(true));
    ASSERT_TRUE(pump_until([&] { return driver().app_hides() == 1; }));
    end_run();
  }
}

TEST_F(Lifecycle, AnUnopenableStoreShowsTheHintAtEveryCloseAndRemembersNothing) {
  write_settings("not json");
  launch();
  for (int close = 1; close <= 2; ++close) {
    SCOPED_TRACE(close);
    (void)handle().get_window("main")->show();
    close_main();
    ASSERT_EQ(driver().pending_dialogs().size(), 1u);
    EXPECT_TRUE(main_visible());
    ASSERT_TRUE(driver().answer_dialog(true));
    ASSERT_TRUE(pump_until([&] { return driver().app_hides() == close; }));
    EXPECT_FALSE(main_visible());
  }
  EXPECT_EQ(settings_text(), "not json");
}

TEST_F(Lifecycle, OtherWindowsCloseNormally) {
  launch();
  ASSERT_TRUE(framework::WindowBuilder(handle(), "print", framework::WindowUrl::app("index.html")).build());
  EXPECT_FALSE(driver().request_close("print"));
  driver().pump();
  EXPECT_TRUE(driver().window("print")->destroyed);
  EXPECT_TRUE(driver().dialogs().empty());
  EXPECT_TRUE(main_visible());
  EXPECT_EQ(driver().app_hides(), 0);
  EXPECT_FALSE(fs::exists(data_dir() / "settings.json"));
}

TEST_F(Lifecycle, FocusChangesOfTheMainWindowAloneAreTraced) {
  launch_tracing();
  ASSERT_TRUE(framework::WindowBuilder(handle(), "print", framework::WindowUrl::app("index.html")).build());
  driver().set_focus("main", true);
  driver().set_focus("print", true);  // the main window loses the focus
  driver().set_focus("main", true);
  const auto records = trace_records("window.focus");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].at("focused"), true);
  EXPECT_EQ(records[1].at("focused"), false);
  EXPECT_EQ(records[2].at("focused"), true);
  EXPECT_EQ(records[0].at("src"), "shell");
}

TEST_F(Lifecycle, MovingOrResizingTheMainWindowChangesNothing) {
  launch_tracing();
  const auto before = *driver().window("main");
  const auto lines = [&] {
    std::ifstream in(trace_path());
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  const auto traced = lines();
  driver().set_geometry("main", framework::Geometry{{40, 50}, {1300, 900}});
  driver().pump();
  EXPECT_EQ(lines(), traced);
  const auto after = *driver().window("main");
  EXPECT_EQ(after.visible, before.visible);
  EXPECT_EQ(after.shows + after.hides + after.focuses, before.shows + before.hides + before.focuses);
}

TEST_F(Lifecycle, TheDockIconBringsTheWindowBackWhateverItsState) {
  launch_tracing();
  driver().set_focus("main", true);
  auto before = *driver().window("main");
  driver().reopen();
  driver().pump();
  auto after = *driver().window("main");
  EXPECT_EQ(driver().app_shows(), 1);
  EXPECT_EQ(after.shows, before.shows + 1);
  EXPECT_EQ(after.unminimizes, before.unminimizes + 1);
  EXPECT_EQ(after.focuses, before.focuses + 1);
  EXPECT_EQ(trace_records("window.show").size(), 1u);

  (void)handle().get_window("main")->minimize();
  driver().pump();
  driver().reopen();
  driver().pump();
  after = *driver().window("main");
  EXPECT_FALSE(after.minimized);
  EXPECT_TRUE(after.focused);
  EXPECT_TRUE(after.visible);
  EXPECT_EQ(trace_records("window.show").size(), 2u);
}

// The desktop's counterpart of the dock icon: a middle click on the status item.
TEST_F(Lifecycle, TheStatusItemsSecondaryActivationBringsTheClosedWindowBack) {
  launch_tracing();
  window::hide_main_window(*handle().get_window("main"));
  driver().pump();
  ASSERT_FALSE(driver().window("main")->visible);
  const auto before = *driver().window("main");

  ASSERT_TRUE(driver().activate_tray_secondarily("main"));
  const auto after = *driver().window("main");
  EXPECT_TRUE(after.visible);
  EXPECT_TRUE(after.focused);
  EXPECT_EQ(after.shows, before.shows + 1);
  EXPECT_EQ(driver().app_shows(), 1);
  EXPECT_EQ(trace_records("window.show").size(), 1u);
  EXPECT_FALSE(driver().activate_tray_secondarily("no such item"));
}

TEST(LifecycleWithoutMainWindow, TheAnswerHidesNothingAndShowingShowsTheApplicationOnly) {
  framework::test::TestApp bare;
  bare.run();
  window::close_hint_wait(bare.handle(), true);
  window::show_main_window(bare.handle());
  bare.driver.pump();
  EXPECT_EQ(bare.driver.app_hides(), 0);
  EXPECT_EQ(bare.driver.app_shows(), 1);
}

}  // namespace
}  // namespace quillmore::testing
