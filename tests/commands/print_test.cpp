// print_html: the print window, its page as a data: address, and one print per finished load,
// 400 ms after it, through the runtime's clock.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/print.h"
#include "support/dashboard_fixture.h"

namespace quillmore::testing {
namespace {

using namespace std::chrono_literals;

TEST(PrintPageAddress, IsStandardBase64WithPadding) {
  struct Case {
    std::string html;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"<p>Hi</p>", "PHA+SGk8L3A+"},
      {"\xfb\xff", "+/8="},           // the two characters beyond letters and digits
      {"\xc3\xa9t\xc3\xa9", "w6l0w6k="},  // UTF-8 bytes as they are
  };
  for (const auto& c : cases) EXPECT_EQ(commands::print_page_address(c.html), "data:text/html;base64," + c.encoded);
}

class Printing : public DashboardTest {
 protected:
  std::optional<framework::headless::WindowRecord> print_window() { return driver().window("print"); }

  std::string print_address() { return print_window()->start_url.href(); }

  // Lets the 400 ms pass for one sleeping print task.
  void let_the_pause_pass() {
    ASSERT_TRUE(clock->wait_for_sleepers(sleepers_before_ + 1));
    clock->advance(commands::kPrintDelay);
  }

  // Pumps the main thread (real time) until the print window has printed `count` times.
  bool wait_for_prints(int count) {
    const bool reached = wait_until([&] {
      driver().pump();
      return driver().window("print")->prints >= count;
    });
    return reached && driver().window("print")->prints == count;
  }

  // The print task's pauses are counted on top of the shell's background loops, so those must be
  // asleep before the count is taken.
  void launch_with_the_update_loop_asleep() {
    launch();
    ASSERT_TRUE(background_loops_asleep());
  }

  void remember_sleepers() { sleepers_before_ = clock->sleepers(); }

  std::size_t sleepers_before_ = 0;
};

TEST_F(Printing, BuildsThePrintWindowOnTheHtml) {
  launch();
  struct Case {
    json::Json args;
    std::string title;
  };
  const Case cases[] = {
      {{{"html", "<p>Hi</p>"}}, "Print"},
      {{{"html", "<p>Hi</p>"}, {"title", nullptr}}, "Print"},
      {{{"html", "<p>Hi</p>"}, {"title", ""}}, ""},
      {{{"html", "<p>Hi</p>"}, {"title", "Invoice 7"}}, "Invoice 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto answer = dashboard("print_html", c.args);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_TRUE(answer.value.is_null());
    auto window = print_window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->destroyed);
    EXPECT_EQ(window->start_url.href(), "data:text/html;base64,PHA+SGk8L3A+");
    EXPECT_EQ(window->spec.title, c.title);
    EXPECT_EQ(window->spec.inner_size, (framework::Size{640, 820}));
    EXPECT_TRUE(window->spec.visible);
    // None of the main window's policies or scripts: another site may load, and nothing goes to
    // the system.
    EXPECT_TRUE(window->spec.init_scripts.empty());
    const auto opened = driver().opened_urls().size();
    EXPECT_EQ(driver().navigate("print", "https://other.example/"), framework::Decision::allow);
    EXPECT_EQ(driver().new_window("print", "https://other.example/")->kind, framework::NewWindowResponse::Kind::deny);
    EXPECT_EQ(driver().opened_urls().size(), opened);
  }
  // Each call closed the window before it; one is open.
  std::size_t open = 0, closed = 0;
  for (const auto& w : driver().windows()) {
    if (w.spec.label == "print") (w.destroyed ? closed : open)++;
  }
  EXPECT_EQ(open, 1u);
  EXPECT_EQ(closed, 3u);
}

TEST_F(Printing, ArgumentErrorsAndBuildFailuresReject) {
  launch();
  ASSERT_TRUE(dashboard("print_html", {{"html", "<p>first</p>"}}).ok);
  const auto first = print_window()->id;

  // Arguments are read before anything happens: the open window stays.
  auto missing = dashboard("print_html", {{"title", "T"}});
  EXPECT_EQ(missing.error, "invalid args `html` for command `print_html`: command print_html missing required key html");
  auto bad_title = dashboard("print_html", {{"html", "<p/>"}, {"title", 5}});
  EXPECT_EQ(bad_title.error, "invalid args `title` for command `print_html`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(print_window()->id, first);
  EXPECT_FALSE(print_window()->destroyed);

  driver().fail("create_window", "no display for the print window");
  auto failed = dashboard("print_html", {{"html", "<p>second</p>"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "no display for the print window");
  EXPECT_TRUE(driver().window("print")->destroyed) << "the old window is closed before the new one is built";
}

TEST_F(Printing, EachFinishedLoadPrintsOnceAfterTheClocksPause) {
  launch_with_the_update_loop_asleep();
  ASSERT_TRUE(dashboard("print_html", {{"html", "<p>Hi</p>"}}).ok);
  const std::string address = print_address();

  remember_sleepers();
  driver().page_load("print", address, framework::PageLoadEvent::started);
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(clock->sleepers(), sleepers_before_) << "a started load prints nothing";

  remember_sleepers();
  driver().page_load("print", address, framework::PageLoadEvent::finished);
  ASSERT_TRUE(clock->wait_for_sleepers(sleepers_before_ + 1));
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(print_window()->prints, 0) << "printed before the pause was over";
  clock->advance(commands::kPrintDelay - 1ms);
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(print_window()->prints, 0);
  clock->advance(1ms);
  EXPECT_TRUE(wait_for_prints(1));

  // A reload or a navigation inside the print window prints again, whatever its address.
  remember_sleepers();
  driver().load_page("print", "about:blank");
  let_the_pause_pass();
  EXPECT_TRUE(wait_for_prints(2));
  EXPECT_FALSE(print_window()->destroyed) << "the print window stays open";

  std::size_t pauses = 0;
  for (auto d : clock->sleeps()) pauses += d == commands::kPrintDelay;
  EXPECT_EQ(pauses, 2u);
}

TEST_F(Printing, APrintWindowClosedDuringThePauseIsLoggedAsAFailedPrint) {
  launch_with_the_update_loop_asleep();
  ASSERT_TRUE(dashboard("print_html", {{"html", "<p>Hi</p>"}}).ok);
  remember_sleepers();
  driver().load_page("print", print_address());
  ASSERT_TRUE(clock->wait_for_sleepers(sleepers_before_ + 1));
  ASSERT_TRUE(driver().request_close("print") == false);

  CapturedLog log;
  let_the_pause_pass();
  const std::string text = wait_for_log(log, "print failed");
  EXPECT_TRUE(logged(text, "WARN", "quillmore_desktop_lib::commands", "print failed: window `print` no longer exists"))
      << text;
  EXPECT_EQ(driver().window("print")->prints, 0);
}

}  // namespace
}  // namespace quillmore::testing
