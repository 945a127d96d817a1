#pragma once
// The one bound on a test's wait for something another thread, the event loop or another process
// brings about. It only keeps a broken test from hanging: a wait ends as soon as its condition
// holds, so the bound is generous. Under the whole suite at full parallelism a thread that hands
// the answer over has waited more than 5 s to run.
//
// Here rather than in the tests' support because the test drivers of the framework (the headless
// backend's driver, the manual clock) wait with it too.

#include <chrono>

namespace quillmore::base {

inline constexpr std::chrono::milliseconds kWaitGuard{30000};

}  // namespace quillmore::base
