#pragma once
// The waits of the permission's plain threads.

#include <chrono>

#include "base/clock.h"

namespace quillmore::permission {

// Sleeps `duration` on the clock; false when the sleep ended early, which a clock does only when
// it is being shut down (a test's clock at its teardown): the thread then ends.
inline bool sleep_while_running(base::Clock& clock, std::chrono::milliseconds duration) {
  const auto start = clock.now();
  clock.sleep_for(duration);
  return clock.now() - start >= duration;
}

}  // namespace quillmore::permission
