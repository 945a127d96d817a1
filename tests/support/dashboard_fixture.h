#pragma once
// The whole shell on the headless backend with a stepped clock, and a page of the dashboard that
// invokes its commands. Shared by the command and link tests.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "framework/headless/stepped_clock.h"
#include "support/shell_fixture.h"
#include "support/capture_stderr.h"
#include "support/wait_until.h"
#include "state/app_state.h"

namespace quillmore::testing {

inline const std::string kDashboard = "https://" + std::string(build_settings::dashboard_host);
inline const std::string kWebApp = "https://" + std::string(build_settings::web_app_host);
inline const std::string kStartPage = "quillmore-app://localhost/index.html";

class DashboardTest : public ShellTest {
 protected:
  DashboardTest() { clock = framework::headless::make_stepped_clock(); }

  void TearDown() override {
    clock->release();
    ShellTest::TearDown();
  }

  framework::AppHandle launch_tracing() { return launch({"--notify-trace=" + trace_path().string()}); }

  // The shell with another `plugins.quillmore` section.
  framework::AppHandle launch_with_section(json::Json section) {
    return launch({}, context_with_section(std::move(section)));
  }

  framework::AppHandle handle() const { return app_->handle(); }
  std::shared_ptr<state::AppState> state() const { return state::app_state(app_->handle()); }

  // The page of the dashboard in the main window invokes a command.
  framework::InvokeAnswer dashboard(std::string command, json::Json args = json::Json::object()) {
    return driver().invoke("main", std::move(command), std::move(args), kDashboard + "/inbox");
  }

  fs::path trace_path() const { return root_ / "trace.jsonl"; }

  // The trace file's records with this event name.
  std::vector<json::Json> trace_records(std::string_view event) const {
    std::vector<json::Json> records;
    std::ifstream in(trace_path());
    for (std::string line; std::getline(in, line);) {
      auto record = json::parse(line);
      EXPECT_TRUE(record.has_value()) << line;
      if (record && record->value("ev", "") == event) records.push_back(*record);
    }
    return records;
  }

  std::vector<std::string> evaluated_in_main() const { return driver_->evaluated("main"); }

  // A launched shell's own background loops, the update loop (its first 15 s) and the permission
  // poll, sleep on the clock; a test that counts sleepers waits for them first. True once both
  // sleep.
  bool background_loops_asleep() { return clock->wait_for_sleepers(2); }
};

// Standard error, where the log goes, read while it is captured.
using CapturedLog = StderrCapture;

// Reads the captured log until it holds `text` (a record written by another thread) or the wait
// guard has run out.
inline std::string wait_for_log(CapturedLog& log, std::string_view text) {
  std::string seen;
  wait_until([&] {
    seen = log.text();
    return seen.find(text) != std::string::npos;
  });
  return seen;
}

// The line of `log` that contains `text`, or "" when none does.
inline std::string log_line(const std::string& log, std::string_view text) {
  const auto at = log.find(text);
  if (at == std::string::npos) return "";
  const auto begin = log.rfind('\n', at);
  const auto end = log.find('\n', at);
  return log.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? end : end - begin - 1);
}

// Whether `log` has a line with the level, the target and the exact message at its end.
inline bool logged(const std::string& log, std::string_view level, std::string_view target, std::string_view message) {
  std::size_t from = 0;
  while (true) {
    const auto end = log.find('\n', from);
    const std::string_view line = std::string_view(log).substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (line.ends_with(std::string(" ") + std::string(target) + ": " + std::string(message)) &&
        line.find(std::string(" ") + std::string(level) + " ") != std::string_view::npos)
      return true;
    if (end == std::string::npos) return false;
    from = end + 1;
  }
}

}  // namespace quillmore::testing
