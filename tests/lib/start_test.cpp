/*
 * Tests what the shell does at start. It checks which plugins are registered and in what order,
 * how the process arguments are kept, and that only the exact --hidden argument hides the main
 * window. It also checks that a failed build ends the process. Looping cases reset app_ and
 * driver_ between launches so that each one starts fresh.
 */
#include <gtest/gtest.h>

#include "framework/plugins/autostart/plugin_autostart.h"
#include "framework/plugins/deep_link/plugin_deep_link.h"
#include "framework/plugins/window_state/plugin_window_state.h"
#include "process/process_args.h"
#include "support/shell_fixture.h"

namespace quillmore::testing {
namespace {

using StartUp = ShellTest;

// Plugin names are compared as one ordered list, so a reordering fails just as a missing plugin
// does. Window-state must save size, position, maximized and fullscreen, and autostart must
// relaunch with --hidden.
TEST_F(StartUp, RegistersThePluginsInOrderWithTheirOptions) {
  auto app = launch();
  std::vector<std::string> names;
  for (const auto& plugin : app.plugins()) names.emplace_back(plugin->name());
  EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "opener", "notification", "dialog", "deep-link", "store",
                                             "process", "os", "window-state", "autostart", "updater"}));

  auto window_state = app.plugin<framework::WindowStatePlugin>();
  ASSERT_TRUE(window_state);
  EXPECT_EQ(window_state->settings().filename, ".window-state.json");
  EXPECT_EQ(window_state->settings().flags, unsigned{framework::kStateSize | framework::kStatePosition |
                                                     framework::kStateMaximized | framework::kStateFullscreen});

  auto autostart = app.plugin<framework::AutostartPlugin>();
  ASSERT_TRUE(autostart);
  EXPECT_EQ(autostart->args(), std::vector<std::string>{"--hidden"});

  // The deep-link plugin read its scheme from the built-in configuration.
  auto deep_link = app.plugin<framework::DeepLinkPlugin>();
  ASSERT_TRUE(deep_link);
  EXPECT_EQ(deep_link->schemes(), std::vector<std::string>{"quillmore"});
}

// The expected list starts with the program path the fixture supplies. Both the process-wide
// arguments and the app's own copy hold the same three entries.
TEST_F(StartUp, KeepsTheArgumentsProcessWide) {
  auto app = launch({"--notify-trace=/nowhere/x", "quillmore://inbox"});
  const std::vector<std::string> expected{"/opt/quillmore/quillmore", "--notify-trace=/nowhere/x", "quillmore://inbox"};
  EXPECT_EQ(process::process_args(), expected);
  EXPECT_EQ(app.args(), expected);
}

// Each argument, the program path included, must match --hidden exactly. A different case, a
// single dash, a leading space, a suffix or an =value each miss.
TEST(HiddenFlag, OnlyTheExactArgumentCounts) {
  const struct {
    std::vector<std::string> args;
    bool hidden;
  } cases[] = {
      {{"quillmore", "--hidden"}, true},
      {{"quillmore", "quillmore://inbox", "--hidden", "--notify-trace=x"}, true},
      {{"--hidden"}, true},  // the program path is scanned too
      {{"quillmore"}, false},
      {{"quillmore", "--hidden=1"}, false},
      {{"quillmore", "--HIDDEN"}, false},
      {{"quillmore", "-hidden"}, false},
      {{"quillmore", " --hidden"}, false},
      {{"quillmore", "--hiddenx"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(lib::has_hidden_flag(c.args), c.hidden) << ::testing::PrintToString(c.args);
}

// The window's spec and the live window must agree, and only the exact --hidden leaves them
// invisible.
TEST_F(StartUp, HiddenStartKeepsTheMainWindowHidden) {
  const struct {
    std::string arg;
    bool visible;
  } cases[] = {{"--hidden", false}, {"--hidden=1", true}, {"--HIDDEN", true}};
  for (const auto& c : cases) {
    launch({c.arg});
    auto main = driver().window("main");
    ASSERT_TRUE(main) << c.arg;
    EXPECT_EQ(main->spec.visible, c.visible) << c.arg;
    EXPECT_EQ(main->visible, c.visible) << c.arg;
    app_.reset();
    driver_.reset();
  }
}

// The first launch stays alive in first, so the second acts as another instance. Its hand-over
// fails the build, and the process ends.
TEST_F(StartUp, FailedBuildEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A second instance: on the headless backend its hand-over fails the build.
  auto first = launch();
  EXPECT_DEATH(launch(), "error while building the Quillmore app: .+");
}

}  // namespace
}  // namespace quillmore::testing
