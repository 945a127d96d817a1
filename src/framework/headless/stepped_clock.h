#pragma once
// A clock for tests whose time moves only when the test says so. A sleep blocks its thread until
// the test has advanced the time past the sleep's end, so background loops wait exactly as long as
// the test wants and never spin; every duration asked for is recorded.
//
// Before a test tears its application down it calls release(): threads asleep on the clock (a
// store's auto-save, a background loop) wake up and can end, where they would otherwise keep the
// teardown waiting for them forever.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "base/clock.h"

namespace quillmore::framework::headless {

class SteppedClock final : public base::Clock {
 public:
  explicit SteppedClock(std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{} +
                                                                      std::chrono::hours(24 * 365 * 55));

  std::chrono::system_clock::time_point wall_now() override;
  std::chrono::steady_clock::time_point now() override;
  // Blocks until advance() has moved the time to the sleep's end.
  void sleep_for(std::chrono::milliseconds d) override;

  // Moves the time forward and wakes every sleep that has ended; returns once those sleeps have
  // returned (a task of the runtime then counts as running again, see run_sleep_wake_hook).
  void advance(std::chrono::milliseconds d);
  // Wakes every sleep and lets every later one return at once, without moving the time.
  void release();
  // Moves the time to the end of the earliest sleep under way and wakes it; false when none.
  bool advance_to_next_wake();
  // Every duration passed to sleep_for, in order.
  std::vector<std::chrono::milliseconds> sleeps() const;
  // The number of threads asleep now.
  std::size_t sleepers() const;
  // Real time: waits until at least `count` threads sleep; false after `timeout`.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void settle_locked(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point steady_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::vector<std::chrono::steady_clock::time_point> wakes_;  // ends of the sleeps under way
  bool released_ = false;
};

}  // namespace quillmore::framework::headless
