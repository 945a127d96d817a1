/*
 * Polls the notification permission on a plain thread: each round reads the stored state to choose
 * its wait, sleeps on the app's shared clock, then starts a fresh read. The app is held only
 * weakly between rounds, so the loop ends once the app is gone or the wait reports false.
 */
#include "permission/poll.h"

#include "permission/permission.h"

namespace quillmore::permission {

std::chrono::milliseconds poll_interval(PermissionState state) {
  switch (state) {
    case PermissionState::default_:
    case PermissionState::denied:
    case PermissionState::silent: return std::chrono::seconds(5);
    case PermissionState::granted:
    case PermissionState::unknown: return std::chrono::seconds(30);
  }
  return std::chrono::seconds(30);
}

void permission_poll_loop(framework::AppHandle app) {
  const framework::WeakAppHandle ref = app.weak();
  const auto clock = app.shared_clock();
  app = framework::AppHandle(nullptr);  // held weakly between reads, so that the loop ends with it
  while (true) {
    std::chrono::milliseconds interval;
    {
      // The strong handle lives only in this block, so the sleep below never keeps the app alive.
      auto running = ref.lock();
      if (!running) return;
      interval = poll_interval(current_permission(*running));
    }
    if (!base::sleep_unless_released(*clock, interval)) return;
    auto running = ref.lock();
    if (!running) return;
    refresh_permission(*running);
  }
}

}  // namespace quillmore::permission
