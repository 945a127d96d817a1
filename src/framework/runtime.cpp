#include "framework/runtime.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace quillmore::framework {

namespace {
// The pool whose worker the calling thread is, if any.
thread_local const void* current_pool = nullptr;
// What ends the calling thread's sleep of the runtime (see run_sleep_wake_hook).
thread_local std::function<void()> sleep_wake_hook;
// What lets the calling thread's sleep of the runtime count as idle (see run_sleep_start_hook).
thread_local std::function<void()> sleep_start_hook;

void run_once(std::function<void()>& slot) {
  if (!slot) return;
  auto hook = std::move(slot);
  slot = nullptr;
  hook();
}
}  // namespace

void run_sleep_wake_hook() { run_once(sleep_wake_hook); }
void run_sleep_start_hook() { run_once(sleep_start_hook); }

struct TaskHandle::State {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;

  void finish() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    done_cv.notify_all();
  }
};

bool TaskHandle::finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

void TaskHandle::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->done_cv.wait(lock, [&] { return state_->done; });
}

bool TaskHandle::wait_for(std::chrono::milliseconds timeout) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  return state_->done_cv.wait_for(lock, timeout, [&] { return state_->done; });
}

// One pool serves both kinds of work: it starts a thread for every task that no idle worker is left
// for, so a task that blocks (a long sleep, a dialog's answer) never keeps another from starting.
// Idle threads wait for work a while and then end.
struct AsyncRuntime::Pool : std::enable_shared_from_this<AsyncRuntime::Pool> {
  std::mutex mutex;
  std::condition_variable work_cv;
  mutable std::condition_variable idle_cv;
  std::deque<std::pair<std::function<void()>, std::shared_ptr<TaskHandle::State>>> queue;
  std::size_t idle_workers = 0;
  std::size_t busy = 0;  // queued or running, and not parked
  bool stopped = false;
  std::function<void()> on_activity;

  void notify_activity(std::unique_lock<std::mutex>& lock) {
    auto callback = on_activity;
    idle_cv.notify_all();
    lock.unlock();
    if (callback) callback();
    lock.lock();
  }

  void adjust(int delta) {
    std::unique_lock lock(mutex);
    busy = static_cast<std::size_t>(static_cast<long long>(busy) + delta);
    notify_activity(lock);
  }

  void worker() {
    current_pool = this;
    std::unique_lock lock(mutex);
    while (true) {
      ++idle_workers;
      bool got = work_cv.wait_for(lock, std::chrono::seconds(30), [&] { return stopped || !queue.empty(); });
      --idle_workers;
      if (stopped || !got) return;
      auto [task, state] = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      task();  // an exception escaping a task ends the process, as every unexpected failure does
      state->finish();
      lock.lock();
      --busy;
      notify_activity(lock);
    }
  }

  TaskHandle::State* submit(std::function<void()> task, std::shared_ptr<TaskHandle::State> state) {
    std::unique_lock lock(mutex);
    if (stopped) return nullptr;
    queue.emplace_back(std::move(task), state);
    ++busy;
    // An idle worker that was woken but has not yet taken its task still counts as idle, and takes
    // only one task: every queued task beyond the idle workers needs a thread of its own, or a
    // burst would leave tasks queued behind one that blocks.
    if (queue.size() > idle_workers) {
      try {
        std::thread([self = shared_from_this()] { self->worker(); }).detach();
      } catch (const std::system_error& e) {
        std::fprintf(stderr, "cannot start a thread of the async runtime: %s\n", e.what());
        std::abort();
      }
    } else {
      work_cv.notify_one();
    }
    notify_activity(lock);
    return state.get();
  }
};

AsyncRuntime::AsyncRuntime(std::shared_ptr<base::Clock> clock) : clock_(std::move(clock)), pool_(std::make_shared<Pool>()) {}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

TaskHandle AsyncRuntime::spawn(std::function<void()> task) {
  auto state = std::make_shared<TaskHandle::State>();
  // Work refused by a runtime on its way out never runs; its handle must not keep anyone waiting.
  if (!pool_->submit(std::move(task), state)) state->finish();
  return TaskHandle(state);
}

TaskHandle AsyncRuntime::spawn_blocking(std::function<void()> job) { return spawn(std::move(job)); }

base::Status AsyncRuntime::sleep(std::chrono::milliseconds duration) {
  bool stopped;
  {
    std::lock_guard lock(pool_->mutex);
    stopped = pool_->stopped;
  }
  if (stopped) {
    // A task of a runtime that is going away waits for nothing any more: it stays parked, as it
    // would in a process that ends.
    Parked parked(*this);
    std::mutex m;
    std::unique_lock lock(m);
    std::condition_variable never;
    never.wait(lock, [] { return false; });
  }
  auto clock = clock_;
  auto pool = pool_;
  // The caller is parked before the job that sleeps for it is queued: the hold covers the gap.
  std::optional<Hold> hold(std::in_place, *this);
  Parked parked(*this);
  TaskHandle job = spawn_blocking([clock, pool, duration, resume = parked.resumer()] {
    // Both the job and its sleeper count as running again before the job ends, so that the
    // sleeper never looks idle on its way back.
    sleep_wake_hook = [pool, resume] {
      pool->adjust(+1);
      resume();
    };
    // A fake clock runs the start hook once the sleep is recorded; a real one sleeps as idle.
    sleep_start_hook = [pool] { pool->adjust(-1); };
    if (dynamic_cast<base::ManualClock*>(clock.get()) == nullptr) run_sleep_start_hook();
    clock->sleep_for(duration);
    run_sleep_start_hook();
    run_sleep_wake_hook();
  });
  hold.reset();
  job.wait();
  return {};
}

AsyncRuntime::Parked::Parked(AsyncRuntime& runtime)
    : pool_(runtime.pool_), resumed_(std::make_shared<std::atomic<bool>>(current_pool != runtime.pool_.get())) {
  if (!resumed_->load()) pool_->adjust(-1);
}

AsyncRuntime::Parked::~Parked() { resumer()(); }

AsyncRuntime::Hold::Hold(AsyncRuntime& runtime) : pool_(runtime.pool_) { pool_->adjust(+1); }

AsyncRuntime::Hold::~Hold() { pool_->adjust(-1); }

std::function<void()> AsyncRuntime::Parked::resumer() const {
  return [pool = pool_, resumed = resumed_] {
    if (!resumed->exchange(true)) pool->adjust(+1);
  };
}

std::size_t AsyncRuntime::busy() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->busy;
}

std::size_t AsyncRuntime::idle_workers() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->idle_workers;
}

bool AsyncRuntime::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(pool_->mutex);
  return pool_->idle_cv.wait_for(lock, timeout, [&] { return pool_->busy == 0; });
}

void AsyncRuntime::on_activity(std::function<void()> callback) {
  std::lock_guard lock(pool_->mutex);
  pool_->on_activity = std::move(callback);
}

void AsyncRuntime::shutdown() {
  std::lock_guard lock(pool_->mutex);
  if (pool_->stopped) return;
  pool_->stopped = true;
  pool_->busy -= pool_->queue.size();
  pool_->queue.clear();
  pool_->on_activity = nullptr;
  pool_->work_cv.notify_all();
  pool_->idle_cv.notify_all();
}

}  // namespace quillmore::framework
