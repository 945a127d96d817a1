#include "push/push_result.h"

#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "json/json.h"
#include "log/log.h"
#include "process/fatal.h"
#include "push/push_registration.h"
#include "push/push_view.h"
#include "state/app_state.h"
#include "trace/record.h"

namespace quillmore::push {

namespace {

constexpr std::string_view kTarget = "quillmore_desktop_lib::push";

// Closures that wait in the event loop's queue hold the application weakly: a queue never keeps
// the application that owns it alive.
void post_to_main(const framework::AppHandle& app, std::function<void(const framework::AppHandle&)> task) {
  (void)app.run_on_main_thread([weak = app.weak(), task = std::move(task)] {
    if (auto running = weak.lock()) task(*running);
  });
}

void on_push_result(const framework::AppHandle& app, const std::string& environment, PushResult result) {
  PushState state = result ? PushState{Registered{std::move(result).value(), environment}}
                           : PushState{Failed{result.error()}};
  post_to_main(app, [state = std::move(state)](const framework::AppHandle& app) {
    push_registration_result(app, state);
  });
}

}  // namespace

PushResultHandler push_result_callback(const framework::AppHandle& app, std::string environment) {
  // The cell lives as long as the process; the application it reports to may not.
  return [weak = app.weak(), environment = std::move(environment)](PushResult result) {
    if (auto running = weak.lock()) on_push_result(*running, environment, std::move(result));
  };
}

std::string_view token_tail(std::string_view token) {
  return token.size() <= 8 ? token : token.substr(token.size() - 8);
}

void push_registration_result(const framework::AppHandle& app, PushState state) {
  auto shared = state::app_state(app);
  if (!shared) return;
  PushState before = std::exchange(*shared->push_state.lock(), state);
  if (state == before) return;
  if (const auto* registered = std::get_if<Registered>(&state)) {
    log::info(kTarget, "push: registered with APNs ({}), token …{}", registered->environment,
              token_tail(registered->token));
    trace::record_trace("shell", "push", json::Json{{"state", "registered"}, {"environment", registered->environment}});
  } else if (const auto* failed = std::get_if<Failed>(&state)) {
    log::warn(kTarget, "push: macOS gave no token: {}", failed->error);
    trace::record_trace("shell", "push", json::Json{{"state", "failed"}, {"error", failed->error}});
  }
  publish_push(app);
}

void push_retry_loop(framework::AppHandle app, std::string environment) {
  // Held weakly between the ticks, so that the loop keeps no application alive and ends with it.
  const framework::WeakAppHandle weak = app.weak();
  const std::shared_ptr<base::Clock> clock = app.shared_clock();
  app = framework::AppHandle(nullptr);
  while (true) {
    if (!base::sleep_unless_released(*clock, kPushRetryInterval)) return;
    auto running = weak.lock();
    if (!running) return;
    if (!std::holds_alternative<Failed>(current_push_state(*running))) continue;
    // The state stays failed while the retry is under way; its answer goes through the callback.
    post_to_main(*running, [environment](const framework::AppHandle& app) { register_for_push(app, environment); });
  }
}

void spawn_push_retry_loop(const framework::AppHandle& app, const std::string& environment) {
  try {
    std::thread(push_retry_loop, app, environment).detach();
  } catch (const std::system_error& e) {
    process::end_process(std::string("failed to spawn the push retry thread: ") + e.what());
  }
}

}  // namespace quillmore::push
