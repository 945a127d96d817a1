#pragma once
// Every wait and every reading of the time goes through a Clock, so that tests can check the
// durations that were asked for and let the waits pass at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/wait_guard.h"

namespace quillmore::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time, for time stamps (it can read earlier than 1970).
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  // Monotonic time, for measuring durations.
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Blocks the calling thread for `d`.
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

// Sleeps `duration` on the clock; false when the sleep ended early, which a clock does only when
// it is being shut down (a test's clock released at its teardown): a background loop then ends.
inline bool sleep_unless_released(Clock& clock, std::chrono::milliseconds duration) {
  const auto start = clock.now();
  clock.sleep_for(duration);
  return clock.now() - start >= duration;
}

// The real clock of the process.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() override;
  std::chrono::steady_clock::time_point now() override;
  void sleep_for(std::chrono::milliseconds d) override;
};

// The one clock for tests: time moves only when the test (or a sleep) moves it, and every
// duration asked for is recorded.
//
// What a sleep does is chosen once:
// - `pass_at_once`: it returns at once and moves both times by its duration, for code whose waits
//   the test only needs to check.
// - `wait_for_advance`: it blocks until advance() has moved the time to its end, so that a test can
//   look at the world while a sleeper is known to wait, and background loops wait exactly as long
//   as the test wants and never spin.
//
// Before a test tears down what sleeps on the clock it calls release(): sleepers (a store's
// auto-save, a background loop) wake up and can end, where they would otherwise keep the teardown
// waiting for them forever.
class ManualClock final : public Clock {
 public:
  enum class Sleeps { pass_at_once, wait_for_advance };

  explicit ManualClock(std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{},
                       Sleeps sleeps = Sleeps::pass_at_once);
  explicit ManualClock(Sleeps sleeps) : ManualClock(std::chrono::system_clock::time_point{}, sleeps) {}

  std::chrono::system_clock::time_point wall_now() override;
  std::chrono::steady_clock::time_point now() override;
  void sleep_for(std::chrono::milliseconds d) override;

  // For code whose sleeps another thread ends (the async runtime): `hook` runs on each sleeping
  // thread as its sleep ends, before advance() tells the thread that moved the time that the sleep
  // is over, so that no moment passes in which the sleeper looks idle though it is about to go on.
  // Set it before anything sleeps.
  void on_wake(std::function<void()> hook);
  // Its counterpart at the start: `hook` runs on each sleeping thread once its sleep is recorded
  // and counted by sleepers(), before the thread blocks, so that the sleeper never looks idle to
  // another thread before its sleep can be seen. Set it before anything sleeps.
  void on_sleep(std::function<void()> hook);

  void set_wall(std::chrono::system_clock::time_point wall);
  // Moves both times forward and wakes every sleep that has ended; returns once those sleeps have
  // returned.
  void advance(std::chrono::milliseconds d);
  // Moves the time to the end of the earliest sleep under way and wakes it; false when none.
  bool advance_to_next_wake();
  // Wakes every sleep and lets every later one return at once, without moving the time (so a
  // sleeper never reaches the end of its wait); such sleeps are not recorded.
  void release();

  // Every duration passed to sleep_for, in order.
  std::vector<std::chrono::milliseconds> sleeps() const;
  // The number of threads asleep now.
  std::size_t sleepers() const;
  // Real time, as a guard against a hung test: waits until at least `count` threads sleep; false
  // after `timeout`.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout = kWaitGuard) const;

 private:
  void settle_locked(std::unique_lock<std::mutex>& lock);

  const Sleeps mode_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::function<void()> wake_hook_;
  std::function<void()> sleep_hook_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point steady_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::vector<std::chrono::steady_clock::time_point> wakes_;  // ends of the sleeps under way
  bool released_ = false;
};

// The process-wide clock; tests may replace it before anything reads it.
Clock& clock();
void set_clock(std::shared_ptr<Clock> clock);

}  // namespace quillmore::base
