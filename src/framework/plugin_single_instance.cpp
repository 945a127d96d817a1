#include "framework/plugin_single_instance.h"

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
    // Handed over on the async runtime, one later launch at a time: the listener waits for it.
    TaskHandle task = core->runtime->spawn([core, handler, launch = std::move(launch)]() mutable {
      handler(AppHandle(core), std::move(launch.args), std::move(launch.cwd));
    });
    core.reset();
    task.wait();
  };
  auto acquired = plugins::SingleInstance::acquire(app.config().identifier, app.path().runtime_dir(), app.args(), cwd,
                                                   on_second_launch);
  if (!acquired) {
    // Without the guard the application still works; a second launch then simply runs beside it.
    log::warn("quillmore::framework", "single-instance guard unavailable: {}", acquired.error());
    return {};
  }
  if (acquired->handed_over()) {
    app.backend().end_process(0);
    return base::error("this launch was handed over to the running instance");
  }
  instance_ = std::move(acquired->primary);
  return {};
}

void SingleInstancePlugin::on_exit(const AppHandle&) { instance_.reset(); }

void SingleInstancePlugin::release() { instance_.reset(); }

}  // namespace quillmore::framework
