/*
 * TestApp puts the pieces together: a ScratchDir becomes HOME and TMPDIR through an env_of lookup,
 * the stepped clock and the driver's backend go to the AppBuilder, and test_context supplies the
 * configuration with the permission table from test_permissions. The members are declared clock,
 * home, driver, app, so they exist before the constructor body uses them, and app is destroyed
 * before driver and home. A failed build leaves app empty and the reason in build_error, so a test
 * checks that before it calls run() or handle().
 */
#pragma once
// A headless application for the framework's tests: a driver, a stepped clock, a private HOME and a
// small context whose permission table grants the test commands to the window "main".

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/headless/driver.h"
#include "framework/headless/stepped_clock.h"

namespace quillmore::framework::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    // The process id and a random number keep this folder apart from other runs and from other
    // ScratchDirs of the same process; create_directories does not fail if the folder is already
    // there.
    path_ = std::filesystem::temp_directory_path() / ("quillmore-fw-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(random()));
    std::filesystem::create_directories(path_);
    // Replacing the permissions with owner_all gives 0700 whatever the umask left, so only this
    // user can enter the folder.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline PathResolver::Env env_of(std::map<std::string, std::string> values) {
  // The map is moved into the lambda, so the returned Env owns its values; a name not in the map
  // reads as unset (nullopt), not as an empty string.
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// The application's own manifest "test" allows `commands`; one capability grants them, and the
// operating-system plugin's platform query, to "main" for local pages and https://app.example.
inline acl::PermissionTable test_permissions(const std::vector<std::string>& commands) {
  acl::PermissionTable table;
  table.manifests = acl::framework_manifests();
  const std::vector<std::string_view> names(commands.begin(), commands.end());
  acl::Capability capability;
  capability.identifier = "main-capability";
  capability.windows = {"main"};
  capability.contexts = {acl::ExecutionContext::local(),
                         acl::ExecutionContext::remote(*url::HostPattern::parse("https://app.example/*"))};
  // Each command gets the identifier permission_identifier builds from "allow" and its name; with
  // no commands the capability holds only the platform query.
  for (std::string_view command : names) capability.permissions.push_back(acl::permission_identifier("allow", command));
  capability.permissions.push_back("os:allow-platform");
  table.manifests["test"] = acl::command_manifest("test", "", names);
  // A rejected capability fails the current test through EXPECT_TRUE, but the table is still
  // returned.
  EXPECT_TRUE(acl::add_capability(table, capability, "test").ok());
  return table;
}

inline Context test_context(std::vector<std::string> commands = {}) {
  Context context;
  context.config.product_name = "Testmore";
  context.config.version = "1.2.3";
  context.config.identifier = "com.example.testmore";
  context.config.plugins["deep-link"] = json::Json{{"desktop", {{"schemes", {"testmore"}}}}};
  context.config.plugins["updater"] =
      json::Json{{"endpoints", {"https://releases.example/latest.json"}}, {"pubkey", "a2V5"}};
  context.package.name = "Testmore";
  context.package.version = *SemVer::parse("1.2.3");
  context.permissions = test_permissions(commands);
  return context;
}

// Builds and runs an application on the headless backend; `configure` adds plugins and handlers.
class TestApp {
 public:
  explicit TestApp(std::function<void(AppBuilder&)> configure = nullptr, Context context = test_context(),
                   std::vector<std::string> args = {"testmore"}) {
    AppBuilder builder;
    // HOME, TMPDIR and XDG_RUNTIME_DIR all point into the scratch folder; the run subfolder is
    // named here but not created.
    builder.args(std::move(args))
        .clock(clock)
        .environment(env_of({{"HOME", home.path().string()},
                             {"XDG_RUNTIME_DIR", (home.path() / "run").string()},
                             {"TMPDIR", home.path().string()}}));
    // configure runs after the defaults above, on the same builder.
    if (configure) configure(builder);
    auto built = builder.build(driver.backend(), std::move(context));
    if (!built) {
      build_error = built.error();
      return;
    }
    app.emplace(std::move(built).value());
  }

  // The body runs before any member is destroyed, so the clock is released while app still exists.
  ~TestApp() { clock->release(); }

  // Runs the loop (setup first) and hands control back.
  void run(RunEventHandler on_run_event = nullptr) { app->run(std::move(on_run_event)); }
  AppHandle handle() const { return app->handle(); }

  std::shared_ptr<base::ManualClock> clock = headless::make_stepped_clock();
  ScratchDir home;
  headless::Driver driver;
  std::optional<App> app;
  std::string build_error;
};

}  // namespace quillmore::framework::test
