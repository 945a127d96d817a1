#include "base/clock.h"

#include <atomic>
#include <thread>

namespace quillmore::base {

std::chrono::system_clock::time_point SystemClock::wall_now() { return std::chrono::system_clock::now(); }
std::chrono::steady_clock::time_point SystemClock::now() { return std::chrono::steady_clock::now(); }
void SystemClock::sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

ManualClock::ManualClock(std::chrono::system_clock::time_point wall) : wall_(wall) {}

std::chrono::system_clock::time_point ManualClock::wall_now() {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point ManualClock::now() {
  std::lock_guard lock(mutex_);
  return steady_;
}

void ManualClock::sleep_for(std::chrono::milliseconds d) {
  std::lock_guard lock(mutex_);
  sleeps_.push_back(d);
  wall_ += d;
  steady_ += d;
}

void ManualClock::set_wall(std::chrono::system_clock::time_point wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

void ManualClock::advance(std::chrono::milliseconds d) {
  std::lock_guard lock(mutex_);
  wall_ += d;
  steady_ += d;
}

std::vector<std::chrono::milliseconds> ManualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

namespace {
std::shared_ptr<Clock>& current() {
  static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}
std::mutex clock_mutex;
}  // namespace

Clock& clock() {
  std::lock_guard lock(clock_mutex);
  return *current();
}

void set_clock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(clock_mutex);
  current() = std::move(clock);
}

}  // namespace quillmore::base
