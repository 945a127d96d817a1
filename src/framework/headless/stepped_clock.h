#pragma once
// The clock that headless tests drive: the tests' one fake clock (base::ManualClock), whose sleeps
// wait until the test moves the time, wired to the async runtime so that a task counts as idle only
// once its sleep can be seen, and as running again before advance() returns after waking it (see
// run_sleep_start_hook and run_sleep_wake_hook).
//
// Before a test tears its application down it calls release() on it: threads asleep on the clock
// wake up and can end, where they would otherwise keep the teardown waiting for them forever.

#include <chrono>
#include <memory>

#include "base/clock.h"

namespace quillmore::framework::headless {

// The wall clock starts late in 2024, a time a real run could show.
std::shared_ptr<base::ManualClock> make_stepped_clock(
    std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{} +
                                                 std::chrono::hours(24 * 365 * 55));

}  // namespace quillmore::framework::headless
