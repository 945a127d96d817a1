// The shell's page commands on the headless backend: the first byte picks a command, the rest is
// the argument text a page sends, read as the bridge reads it and handed to the dispatcher. Every
// invoke is answered exactly once, by the time the application is idle again, and every answer is
// UTF-8. One shell runs for the whole process, its folders in the scratch folder; the fuzzing
// thread is its main thread.

#include <atomic>
#include <fstream>
#include <map>

#include "commands/dispatcher.h"
#include "config/permissions.h"
#include "framework/headless/driver.h"
#include "framework/headless/stepped_clock.h"
#include "framework/invoke.h"
#include "fuzz_support.h"
#include "lib.h"

using namespace quillmore;
namespace fs = std::filesystem;

namespace {

struct Shell {
  std::unique_ptr<framework::headless::Driver> driver = std::make_unique<framework::headless::Driver>();
  std::optional<framework::App> app;
  std::optional<framework::Window> main;

  Shell() {
    const fs::path root = fuzz::scratch_folder() / "shell";
    std::map<std::string, std::string> env;
    for (const char* name : {"home", "data", "config", "runtime"}) fs::create_directories(root / name);
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env = {{"HOME", (root / "home").string()},
           {"XDG_DATA_HOME", (root / "data").string()},
           {"XDG_CONFIG_HOME", (root / "config").string()},
           {"XDG_RUNTIME_DIR", (root / "runtime").string()},
           {"TMPDIR", root.string()}};
    // A production flavour sends the install report once; the flag that it was sent keeps its
    // thread from starting.
    const fs::path data = root / "data" / "com.vantorelle.quillmore.desktop";
    fs::create_directories(data);
    std::ofstream(data / "install_ping_sent") << "1";

    lib::ShellOptions options;
    options.clock = framework::headless::make_stepped_clock();
    options.environment = [env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    app.emplace(lib::run_shell(driver->backend(), {"/opt/quillmore/quillmore"}, std::move(options)));
    main = app->handle().get_window("main");
    fuzz::check(main.has_value(), "the shell has its main window");
  }
};

Shell& shell() {
  static Shell* shell = new Shell();  // kept to the end: the application's threads may outlive main
  return *shell;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto& running = shell();
  const std::string command(config::kShellCommands[data[0] % config::kShellCommands.size()]);
  auto args = framework::read_invoke_args(command, fuzz::as_text(data + 1, size - 1));
  if (!args) {
    fuzz::check_utf8(args.error(), "a refusal is UTF-8");
    return 0;
  }

  // Shared: a command's task may keep its responder beyond this input.
  auto answers = std::make_shared<std::atomic<int>>(0);
  {
    framework::Invoke invoke{command, std::move(*args),
                             framework::acl::Caller{"main", "main", *url::Url::parse("https://app.quillmore.example/inbox"), false},
                             framework::Responder(command, [answers](framework::InvokeAnswer answer) {
                               ++*answers;
                               fuzz::check_utf8(answer.ok ? answer.json_text() : answer.error, "an answer is UTF-8");
                             })};
    fuzz::check(commands::command_dispatcher(running.app->handle(), *running.main, invoke), "a shell command is known",
                command);
  }
  fuzz::check(running.driver->run_until_idle(std::chrono::seconds(10)), "the shell becomes idle", command);
  fuzz::check(*answers == 1, "answered exactly once", command + ": " + std::to_string(answers->load()));
  return 0;
}
