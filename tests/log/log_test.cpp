#include "log/log.h"

#include "base/clock.h"
#include "framework/log_targets.h"
#include "support/capture_stderr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_formatted{0};

// An argument that counts how often it is formatted.
struct Counted {};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  auto format(Counted, fmt::format_context& ctx) const {
    ++g_formatted;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace quillmore::log {
namespace {

using testing::StderrCapture;
using namespace std::chrono;

constexpr const char* kPush = "quillmore_desktop_lib::push";

bool has_escape(const std::string& text) { return text.find('\x1b') != std::string::npos; }

class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUILLMORE_LOG");
    unsetenv("QUILLMORE_LOG_STYLE");
  }
  void TearDown() override {
    unsetenv("QUILLMORE_LOG");
    unsetenv("QUILLMORE_LOG_STYLE");
    base::set_clock(std::make_shared<base::SystemClock>());
  }
};

TEST_F(Log, WritesOneLineWithUtcTimeLevelTargetAndText) {
  base::set_clock(std::make_shared<base::ManualClock>(sys_days{year{2026} / 12 / 17} + hours{4} + minutes{45} +
                                                      seconds{53} + milliseconds{123}));
  StderrCapture capture;
  init(std::nullopt, "never");
  info("quillmore_desktop_lib", "started {} {}", "Quillmore", 105);
  warn(kPush, "refused");
  error("quillmore_desktop_lib::updater", "failed: {}", std::string("no route"));
  debug(kPush, "token {}", 7);
  trace(kPush, "not at the default filter");
  EXPECT_EQ(capture.text(),
            "2026-12-17T04:45:53.123Z INFO  quillmore_desktop_lib: started Quillmore 105\n"
            "2026-12-17T04:45:53.123Z WARN  quillmore_desktop_lib::push: refused\n"
            "2026-12-17T04:45:53.123Z ERROR quillmore_desktop_lib::updater: failed: no route\n"
            "2026-12-17T04:45:53.123Z DEBUG quillmore_desktop_lib::push: token 7\n");
}

TEST_F(Log, DefaultFilterAdmitsTheShellsDebugRecordsOnly) {
  StderrCapture capture;
  init_from_env();
  debug(kPush, "shell debug");
  debug(framework::log_targets::core, "framework debug");
  debug(framework::log_targets::gtk, "backend debug");
  debug("some_library::runtime", "foreign debug");
  info(framework::log_targets::gtk, "backend info");
  const auto text = capture.text();
  EXPECT_NE(text.find("DEBUG quillmore_desktop_lib::push: shell debug\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("framework debug"), std::string::npos) << text;
  EXPECT_EQ(text.find("backend debug"), std::string::npos) << text;
  EXPECT_EQ(text.find("foreign debug"), std::string::npos) << text;
  EXPECT_NE(text.find("INFO  " + std::string(framework::log_targets::gtk) + ": backend info\n"), std::string::npos) << text;
}

TEST_F(Log, FilterFromTheEnvironmentWarnSilencesInfoAndDebug) {
  setenv("QUILLMORE_LOG", "warn", 1);
  StderrCapture capture;
  init_from_env();
  info("quillmore_desktop_lib", "lifecycle");
  debug(kPush, "details");
  warn(kPush, "refused");
  const auto text = capture.text();
  EXPECT_EQ(text.find("lifecycle"), std::string::npos) << text;
  EXPECT_EQ(text.find("details"), std::string::npos) << text;
  EXPECT_NE(text.find("WARN  quillmore_desktop_lib::push: refused\n"), std::string::npos) << text;
  EXPECT_FALSE(enabled(Level::info, "quillmore_desktop_lib"));
}

TEST_F(Log, LongestPrefixWinsThroughTheFacade) {
  StderrCapture capture;
  init("warn,quillmore=info,quillmore_desktop_lib::push=trace", "never");
  trace(kPush, "push trace");
  debug("quillmore_desktop_lib::updater", "updater debug");
  info("quillmore_desktop_lib::updater", "updater info");
  info("other", "other info");
  const auto text = capture.text();
  EXPECT_NE(text.find("push trace"), std::string::npos) << text;
  EXPECT_EQ(text.find("updater debug"), std::string::npos) << text;
  EXPECT_NE(text.find("updater info"), std::string::npos) << text;
  EXPECT_EQ(text.find("other info"), std::string::npos) << text;
}

TEST_F(Log, UnparsableDirectiveIsReportedAndTheRestApplies) {
  setenv("QUILLMORE_LOG", "info,quillmore=loud,quillmore_desktop_lib::push=trace", 1);
  StderrCapture capture;
  init_from_env();
  trace(kPush, "push trace");
  debug("quillmore_desktop_lib", "lib debug");
  info("quillmore_desktop_lib", "lib info");
  const auto text = capture.text();
  EXPECT_NE(text.find("\"quillmore=loud\""), std::string::npos) << text;
  EXPECT_NE(text.find("push trace"), std::string::npos) << text;
  EXPECT_EQ(text.find("lib debug"), std::string::npos) << text;
  EXPECT_NE(text.find("lib info"), std::string::npos) << text;
}

TEST_F(Log, ColourFollowsTheStyleAndTheTerminal) {
  struct Case {
    std::optional<std::string> style;
    StderrCapture::Onto onto;
    bool colour;
  };
  const Case cases[] = {
      {"never", StderrCapture::Onto::terminal, false},
      {"always", StderrCapture::Onto::file, true},
      {"always", StderrCapture::Onto::terminal, true},
      {std::nullopt, StderrCapture::Onto::terminal, true},
      {"auto", StderrCapture::Onto::terminal, true},
      {std::nullopt, StderrCapture::Onto::file, false},
      {"auto", StderrCapture::Onto::file, false},
  };
  for (const auto& c : cases) {
    const bool terminal = c.onto == StderrCapture::Onto::terminal;
    if (c.style) setenv("QUILLMORE_LOG_STYLE", c.style->c_str(), 1); else unsetenv("QUILLMORE_LOG_STYLE");
    std::string text;
    {
      StderrCapture capture(c.onto);
      init_from_env();
      warn(kPush, "coloured?");
      text = capture.text();
    }
    const auto where = c.style.value_or("unset") + (terminal ? " on a terminal" : " on a file");
    EXPECT_NE(text.find("coloured?"), std::string::npos) << where;
    EXPECT_EQ(has_escape(text), c.colour) << where << ": " << text;
  }
}

TEST_F(Log, ArgumentsOfADroppedRecordAreNotFormatted) {
  init("info", "never");
  g_formatted = 0;
  {
    StderrCapture capture;
    debug(kPush, "dropped {}", Counted{});
    trace("other", "dropped {} {}", Counted{}, Counted{});
    EXPECT_EQ(g_formatted, 0);
    info(kPush, "written {}", Counted{});
    EXPECT_NE(capture.text().find("written counted"), std::string::npos);
  }
  EXPECT_EQ(g_formatted, 1);
}

TEST_F(Log, LinesFromManyThreadsDoNotInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string payload(300, 'x');
  StderrCapture capture;
  // With colour a record leaves in several writes, which is where unsynchronised lines would mix.
  init("debug", "always");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) info(kPush, "thread {} line {} {}", t, i, payload);
    });
  }
  for (auto& thread : threads) thread.join();

  const std::regex whole_line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \x1b\[32mINFO \x1b\[m quillmore_desktop_lib::push: thread \d+ line \d+ x{300})");
  std::istringstream lines(capture.text());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(std::regex_match(line, whole_line)) << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace quillmore::log
