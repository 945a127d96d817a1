#pragma once
// Starts the shell on the headless backend with its own HOME, data, config and runtime folders, so
// that tests neither see nor touch the user's files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "config/app_context.h"
#include "config/builtin_config.h"
#include "framework/headless/driver.h"
#include "lib.h"
#include "trace/trace_file.h"

namespace quillmore::testing {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the single-instance socket lives below it, and socket paths are short.
    static int count = 0;
    root_ = fs::temp_directory_path() / ("qm-shell-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::remove_all(root_);
    for (const char* dir : {"home", "data", "config", "runtime"}) fs::create_directories(root_ / dir);
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env_ = {{"HOME", (root_ / "home").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"TMPDIR", root_.string()}};
    // The built-in flavour is a production one, which would send the install report from every
    // test; the flag of a report already sent keeps its thread from starting.
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "install_ping_sent") << "1";
    trace::reset_trace_file_for_tests();
  }

  void TearDown() override {
    app_.reset();
    driver_.reset();
    trace::reset_trace_file_for_tests();
    fs::remove_all(root_);
  }

  // The application data folder, where the settings store lives.
  fs::path data_dir() const { return root_ / "data" / config::builtin_config().at("identifier").get<std::string>(); }

  void write_settings(const std::string& content) {
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "settings.json") << content;
  }

  // What the start is given besides the backend and the arguments: the test's folders and clock.
  lib::ShellOptions options(std::optional<framework::Context> context = std::nullopt) {
    lib::ShellOptions options;
    options.context = std::move(context);
    options.clock = clock;
    auto env = env_;
    options.environment = [env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    return options;
  }

  // The built-in context with another `plugins.quillmore` section (nullopt: none at all).
  static framework::Context context_with_section(std::optional<json::Json> section) {
    auto context = config::build_app_context(config::embedded_assets());
    context.config.plugins.erase("quillmore");
    if (section) context.config.plugins.emplace("quillmore", *section);
    return context;
  }

  // A fresh backend for the next launch, for a test that sets it up first (launch URLs, failing
  // operations); without one, each launch takes a fresh backend of its own.
  framework::headless::Driver& prepare_driver() {
    driver_ = std::make_unique<framework::headless::Driver>();
    driver_prepared_ = true;
    return *driver_;
  }

  // Runs the whole start with `args` after the program path; setup has run when it returns.
  framework::AppHandle launch(std::vector<std::string> args = {}, std::optional<framework::Context> context = std::nullopt) {
    app_.emplace(lib::run_shell(next_backend(), program_args(std::move(args)), options(std::move(context))));
    return app_->handle();
  }

  // The start up to the built application, setup not yet run, for a test of what comes before it.
  base::Result<framework::App> build(std::vector<std::string> args = {}) {
    return lib::build_shell(next_backend(), program_args(std::move(args)), options());
  }

  framework::headless::Driver& driver() { return *driver_; }

  fs::path root_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<framework::headless::Driver> driver_;
  std::optional<framework::App> app_;
  // The clock the shell runs on; none: the process clock.
  std::shared_ptr<base::ManualClock> clock;

 private:
  // The backend of the next start: the one the test prepared, or a fresh one.
  std::shared_ptr<framework::headless::HeadlessBackend> next_backend() {
    if (!std::exchange(driver_prepared_, false)) driver_ = std::make_unique<framework::headless::Driver>();
    return driver_->backend();
  }

  static std::vector<std::string> program_args(std::vector<std::string> args) {
    args.insert(args.begin(), "/opt/quillmore/quillmore");
    return args;
  }

  bool driver_prepared_ = false;
};

}  // namespace quillmore::testing
