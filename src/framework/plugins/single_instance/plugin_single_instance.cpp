#include "framework/plugins/single_instance/plugin_single_instance.h"
#include "framework/log_targets.h"

#include <deque>
#include <filesystem>
#include <mutex>

#include "framework/app.h"
#include "framework/plugins/single_instance/single_instance.h"
#include "log/log.h"

namespace quillmore::framework {
namespace {

// Later launches the listener received and the handler has not yet taken up.
struct PendingLaunches {
  std::mutex mutex;
  std::deque<plugins::SecondLaunch> launches;
  bool draining = false;  // a task of the runtime is working through them
};

}  // namespace

SingleInstancePlugin::SingleInstancePlugin(SecondLaunchHandler on_second_launch)
    : on_second_launch_(std::move(on_second_launch)) {}

SingleInstancePlugin::~SingleInstancePlugin() = default;

base::Status SingleInstancePlugin::initialize(const AppHandle& app) {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  // The listener must not keep the application alive: it holds it weakly.
  WeakAppHandle weak = app.weak();
  SecondLaunchHandler handler = on_second_launch_;
  auto pending = std::make_shared<PendingLaunches>();
  auto on_second_launch = [weak, handler, pending](plugins::SecondLaunch launch) {
    auto running = weak.lock();
    if (!running || !handler) return;
    {
      std::lock_guard lock(pending->mutex);
      pending->launches.push_back(std::move(launch));
      if (pending->draining) return;
      pending->draining = true;
    }
    // Handled on the async runtime, one later launch at a time and in order, by one task that
    // works through them: the listener never waits for a handler, which may wait for the main
    // thread.
    (void)running->runtime().spawn([live = *running, handler, pending] {
      for (;;) {
        plugins::SecondLaunch next;
        {
          std::lock_guard lock(pending->mutex);
          if (pending->launches.empty()) {
            pending->draining = false;
            return;
          }
          next = std::move(pending->launches.front());
          pending->launches.pop_front();
        }
        handler(live, std::move(next.args), std::move(next.cwd));
      }
    });
  };
  auto acquired = plugins::SingleInstance::acquire(app.config().identifier, app.path().runtime_dir(), app.args(), cwd,
                                                   on_second_launch);
  if (!acquired) {
    // Without the guard the application still works; a second launch then simply runs beside it.
    log::warn(log_targets::core, "single-instance guard unavailable: {}", acquired.error());
    return {};
  }
  if (acquired->not_handed_over) {
    // Running beside the instance that holds the guard would have both write the same files.
    log::error(log_targets::core,
               "{} is already running but did not take this launch: {}; not starting a second instance",
               app.app_name(), *acquired->not_handed_over);
    app.backend().end_process(1);
    return base::error("this launch could not be handed over to the running instance");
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
