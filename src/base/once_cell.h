#pragma once
// A cell that is set at most once and never cleared; the first value stays. Readers on any thread
// see either nothing or that value.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmore::base {

template <typename T>
class OnceCell {
 public:
  // False, and `value` is dropped, when the cell holds a value already.
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (value_.load(std::memory_order_relaxed)) return false;
    owned_ = std::make_unique<T>(std::move(value));
    value_.store(owned_.get(), std::memory_order_release);
    return true;
  }

  // The value, or null while unset. Stays valid for the cell's life.
  const T* get() const { return value_.load(std::memory_order_acquire); }

  // For tests only, while no other thread reads the cell: empties it. The old value is kept
  // alive, since a reader may still hold it.
  void reset_for_tests() {
    std::lock_guard lock(mutex_);
    if (owned_) retired_.push_back(std::move(owned_));
    value_.store(nullptr, std::memory_order_release);
  }

 private:
  std::mutex mutex_;
  std::atomic<const T*> value_{nullptr};
  std::unique_ptr<T> owned_;
  std::vector<std::unique_ptr<T>> retired_;
};

}  // namespace quillmore::base
