#include "framework/plugins/plugin_single_instance.h"
#include "framework/log_targets.h"

#include <filesystem>

#include "framework/app_core.h"
#include "framework/plugins/single_instance.h"
#include "log/log.h"

namespace quillmore::framework {

SingleInstancePlugin::SingleInstancePlugin(SecondLaunchHandler on_second_launch)
    : on_second_launch_(std::move(on_second_launch)) {}

SingleInstancePlugin::~SingleInstancePlugin() = default;

base::Status SingleInstancePlugin::initialize(const AppHandle& app) {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  // The listener must not keep the application alive: it holds the core weakly.
  std::weak_ptr<detail::AppCore> weak = app.core();
  SecondLaunchHandler handler = on_second_launch_;
  auto on_second_launch = [weak, handler](plugins::SecondLaunch launch) {
    auto core = weak.lock();
    if (!core || !handler) return;
    // Handed over on the async runtime, one later launch at a time: the listener waits for it,
    // but not past the application's end, when the task may wait for a main thread that is gone.
    TaskHandle task = core->runtime->spawn([core, handler, launch = std::move(launch)]() mutable {
      handler(AppHandle(core), std::move(launch.args), std::move(launch.cwd));
    });
    while (!task.wait_for(std::chrono::milliseconds(50))) {
      if (core->exiting || core->torn_down) break;
    }
  };
  auto acquired = plugins::SingleInstance::acquire(app.config().identifier, app.path().runtime_dir(), app.args(), cwd,
                                                   on_second_launch);
  if (!acquired) {
    // Without the guard the application still works; a second launch then simply runs beside it.
    log::warn(log_targets::core, "single-instance guard unavailable: {}", acquired.error());
    return {};
  }
  if (acquired->handed_over()) {
    app.backend().end_process(0);
    return base::error("this launch was handed over to the running instance");
  }
  instance_ = std::move(acquired->primary);
  return {};
}

// The process ends right after the exit hooks: the socket it leaves behind is recovered by the next
// launch, whereas stopping the listener here could wait for a hand-over that waits for the main
// thread.
void SingleInstancePlugin::on_exit(const AppHandle&) {}

void SingleInstancePlugin::release() { instance_.reset(); }

}  // namespace quillmore::framework
