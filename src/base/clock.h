#pragma once
// Every wait and every reading of the time goes through a Clock, so that tests can check the
// durations that were asked for and let the waits pass at once.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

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

// The real clock of the process.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() override;
  std::chrono::steady_clock::time_point now() override;
  void sleep_for(std::chrono::milliseconds d) override;
};

// A clock for tests: sleeping records the duration, advances both times at once and returns.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{});

  std::chrono::system_clock::time_point wall_now() override;
  std::chrono::steady_clock::time_point now() override;
  void sleep_for(std::chrono::milliseconds d) override;

  void set_wall(std::chrono::system_clock::time_point wall);
  void advance(std::chrono::milliseconds d);
  // Every duration passed to sleep_for, in order.
  std::vector<std::chrono::milliseconds> sleeps() const;

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point steady_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

// The process-wide clock; tests may replace it before anything reads it.
Clock& clock();
void set_clock(std::shared_ptr<Clock> clock);

}  // namespace quillmore::base
