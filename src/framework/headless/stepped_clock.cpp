#include "framework/headless/stepped_clock.h"

#include <algorithm>

#include "framework/runtime.h"

namespace quillmore::framework::headless {

SteppedClock::SteppedClock(std::chrono::system_clock::time_point wall) : wall_(wall) {}

std::chrono::system_clock::time_point SteppedClock::wall_now() {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point SteppedClock::now() {
  std::lock_guard lock(mutex_);
  return steady_;
}

void SteppedClock::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  sleeps_.push_back(d);
  if (released_) return;
  auto wake = steady_ + d;
  wakes_.push_back(wake);
  changed_.notify_all();
  changed_.wait(lock, [&] { return steady_ >= wake || released_; });
  lock.unlock();
  run_sleep_wake_hook();
  lock.lock();
  wakes_.erase(std::find(wakes_.begin(), wakes_.end(), wake));
  changed_.notify_all();
}

void SteppedClock::settle_locked(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] {
    return released_ || std::none_of(wakes_.begin(), wakes_.end(), [&](auto wake) { return wake <= steady_; });
  });
}

void SteppedClock::advance(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  wall_ += d;
  steady_ += d;
  changed_.notify_all();
  settle_locked(lock);
}

void SteppedClock::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

bool SteppedClock::advance_to_next_wake() {
  std::unique_lock lock(mutex_);
  if (wakes_.empty()) return false;
  auto next = *std::min_element(wakes_.begin(), wakes_.end());
  if (next > steady_) {
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(next - steady_);
    steady_ = next;
  }
  changed_.notify_all();
  settle_locked(lock);
  return true;
}

std::vector<std::chrono::milliseconds> SteppedClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::size_t SteppedClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return wakes_.size();
}

bool SteppedClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return wakes_.size() >= count; });
}

}  // namespace quillmore::framework::headless
