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
  auto sleep_hook = sleep_hook_;
  if (mode_ == Sleeps::pass_at_once) {
    wall_ += d;
    steady_ += d;
    changed_.notify_all();
    lock.unlock();
    if (sleep_hook) sleep_hook();
    return;
  }
  const auto wake = steady_ + d;
  wakes_.push_back(wake);
  changed_.notify_all();
  if (sleep_hook) {
    lock.unlock();
    sleep_hook();
    lock.lock();
  }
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

void ManualClock::on_sleep(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  sleep_hook_ = std::move(hook);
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
// Detached tasks of the async runtime (the update loop) go on running, and logging, while the
// process exits and after its static objects have been destroyed; and clock() hands out a reference
// that a thread may still use after a test has replaced the clock. So the process clock and every
// clock it replaced stay alive until the process ends, as the loggers do. Replacing is rare
// (start, tests).
struct ProcessClocks {
  std::mutex mutex;
  std::vector<std::shared_ptr<Clock>> clocks{std::make_shared<SystemClock>()};  // the last is current
};
ProcessClocks& process_clocks() {
  static auto* clocks = new ProcessClocks();
  return *clocks;
}
}  // namespace

Clock& clock() {
  auto& process = process_clocks();
  std::lock_guard lock(process.mutex);
  return *process.clocks.back();
}

void set_clock(std::shared_ptr<Clock> clock) {
  auto& process = process_clocks();
  std::lock_guard lock(process.mutex);
  process.clocks.push_back(std::move(clock));
}

}  // namespace quillmore::base
