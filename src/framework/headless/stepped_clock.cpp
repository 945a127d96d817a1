#include "framework/headless/stepped_clock.h"

#include "framework/runtime.h"

namespace quillmore::framework::headless {

std::shared_ptr<base::ManualClock> make_stepped_clock(std::chrono::system_clock::time_point wall) {
  auto clock = std::make_shared<base::ManualClock>(wall, base::ManualClock::Sleeps::wait_for_advance);
  clock->on_sleep(run_sleep_start_hook);
  clock->on_wake(run_sleep_wake_hook);
  return clock;
}

}  // namespace quillmore::framework::headless
