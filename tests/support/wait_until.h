#pragma once
// Test support: the one way a test waits for something another thread (or the event loop) brings
// about. Real time is only the guard that keeps a broken test from hanging: a test passes as soon
// as the awaited thing holds, never by waiting a fixed time.

#include <chrono>
#include <thread>

#include "base/wait_guard.h"

namespace quillmore::testing {

using base::kWaitGuard;

// Calls `done` until it returns true (true) or `timeout` of real time has passed (false). `done`
// may do the work the wait depends on first, such as pumping the main thread's queue.
template <class Predicate>
bool wait_until(Predicate&& done, std::chrono::milliseconds timeout = kWaitGuard) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quillmore::testing
