#include "base/clock.h"

#include <algorithm>
#include <thread>

namespace quillmore::base {

std::chrono::system_clock::time_point SystemClock::wall_now() { return std::chrono::system_clock::now(); }
std::chrono::steady_clock::time_point SystemClock::now() { return std::chrono::steady_clock::now(); }
void SystemClock::sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

ManualClock::ManualClock(std::chrono::system_clock::time_point wall, Sleeps sleeps) : mode_(sleeps), wall_(wall) {}

std::chrono::system_clock::time_point ManualClock::wall_now() {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point ManualClock::now() {
  std::lock_guard lock(mutex_);
  return steady_;
}

void ManualClock::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  // A released clock does not record: a loop that sleeps until a time that never comes would
  // otherwise fill the record while it spins towards its end.
  if (released_) return;
  sleeps_.push_back(d);
  if (mode_ == Sleeps::pass_at_once) {
    wall_ += d;
    steady_ += d;
    changed_.notify_all();
    return;
  }
  const auto wake = steady_ + d;
  wakes_.push_back(wake);
  changed_.notify_all();
  changed_.wait(lock, [&] { return steady_ >= wake || released_; });
  auto hook = wake_hook_;
  lock.unlock();
  if (hook) hook();
  lock.lock();
  wakes_.erase(std::find(wakes_.begin(), wakes_.end(), wake));
  changed_.notify_all();
}

void ManualClock::on_wake(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  wake_hook_ = std::move(hook);
}

void ManualClock::settle_locked(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] {
    return released_ || std::none_of(wakes_.begin(), wakes_.end(), [&](auto wake) { return wake <= steady_; });
  });
}

void ManualClock::set_wall(std::chrono::system_clock::time_point wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

void ManualClock::advance(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  wall_ += d;
  steady_ += d;
  changed_.notify_all();
  settle_locked(lock);
}

bool ManualClock::advance_to_next_wake() {
  std::unique_lock lock(mutex_);
  if (wakes_.empty()) return false;
  const auto next = *std::min_element(wakes_.begin(), wakes_.end());
  if (next > steady_) {
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(next - steady_);
    steady_ = next;
  }
  changed_.notify_all();
  settle_locked(lock);
  return true;
}

void ManualClock::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

std::vector<std::chrono::milliseconds> ManualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return wakes_.size();
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return wakes_.size() >= count; });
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
