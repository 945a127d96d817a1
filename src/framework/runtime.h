#pragma once
// The asynchronous runtime: one pool of worker threads for background tasks. It starts a thread
// for every task beyond its idle workers, so a task that holds its thread (a long sleep, blocking
// I/O) never keeps another waiting, and work that blocks needs no pool of its own. Every wait goes
// through the runtime's clock, so tests decide when time passes.

#include <chrono>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/result.h"

namespace quillmore::framework {

// Waits for one spawned task. Dropping the handle detaches the task.
class TaskHandle {
 public:
  TaskHandle() = default;

  bool valid() const { return state_ != nullptr; }
  bool finished() const;
  // Blocks until the task has ended. A task that ended with an exception ends the process first,
  // so there is no failure to report here.
  void wait() const;
  // Real time, for tests and shutdown: false when the task is still running after `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) const;

 private:
  friend class AsyncRuntime;
  struct State;
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class AsyncRuntime {
  struct Pool;

 public:
  explicit AsyncRuntime(std::shared_ptr<base::Clock> clock);
  ~AsyncRuntime();

  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Runs `task` on a worker thread. A thread that cannot be started ends the process.
  TaskHandle spawn(std::function<void()> task);
  // The same as spawn; the name tells the reader that `job` holds its thread.
  TaskHandle spawn_blocking(std::function<void()> job);
  // Sleeps for `duration` in a task of its own (through the clock) and waits for that sleep.
  // Fails only when the runtime is shutting down; then the caller is parked for good, as a task of
  // a process on its way out would be.
  base::Status sleep(std::chrono::milliseconds duration);

  base::Clock& clock() const { return *clock_; }

  // Marks the calling thread as waiting for something outside the runtime (a sleep, a dialog's
  // answer) for the scope's life, so that wait_idle does not wait for it. On a thread that is not
  // the runtime's it does nothing.
  class Parked {
   public:
    explicit Parked(AsyncRuntime& runtime);
    ~Parked();
    Parked(const Parked&) = delete;
    Parked& operator=(const Parked&) = delete;

    // Counts the parked thread as running again, once; for the thread that wakes it, so that no
    // moment passes in which the runtime looks idle while the woken thread is about to go on.
    std::function<void()> resumer() const;

   private:
    std::shared_ptr<AsyncRuntime::Pool> pool_;
    std::shared_ptr<std::atomic<bool>> resumed_;
  };

  // Counts as one more busy task for the scope's life, on any thread: it covers the gap between
  // parking a thread and handing its wait over (queueing a sleep, posting a dialog), in which the
  // runtime would otherwise look idle before the wait can be seen.
  class Hold {
   public:
    explicit Hold(AsyncRuntime& runtime);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::shared_ptr<AsyncRuntime::Pool> pool_;
  };

  // The number of tasks queued or running and not parked.
  std::size_t busy() const;
  // The number of worker threads waiting for work; for tests that need a worker to be back there.
  std::size_t idle_workers() const;
  // Real time: true once every task has ended or is parked, false after `timeout`.
  bool wait_idle(std::chrono::milliseconds timeout) const;
  // Registers a callback run (on the changing thread) whenever busy() may have changed.
  // Replaces an earlier one.
  void on_activity(std::function<void()> callback);

  // Stops accepting work; running tasks are left to end on their own (they are detached).
  void shutdown();

 private:
  std::shared_ptr<base::Clock> clock_;
  std::shared_ptr<Pool> pool_;
};

// For clocks whose sleeps are ended by another thread (the headless stepped clock): a sleep of the
// runtime leaves a hook on its thread, which such a clock runs as the sleep ends and before it
// tells the thread that moved the time that the sleep is over. The hook counts the sleeper as
// running again, so that the runtime never looks idle while a woken task is about to go on. It
// runs at most once; elsewhere it does nothing.
void run_sleep_wake_hook();
// The counterpart at the start of such a sleep, which such a clock runs once the sleep is recorded:
// only then does the sleeper count as idle, so that a test waiting for idleness sees the sleep.
void run_sleep_start_hook();

}  // namespace quillmore::framework
