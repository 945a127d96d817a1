// The async runtime: every sleep goes through the clock, blocking work never starves other tasks,
// and idleness counts sleeping tasks as idle.

#include <atomic>
#include <thread>
#include <vector>

#include "framework/headless/stepped_clock.h"
#include "framework/runtime.h"
#include "support/framework_test_support.h"
#include "support/wait_until.h"

namespace quillmore::framework {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::kWaitGuard;

TEST(AsyncRuntimeTest, SleepsWaitForTheClockAndCountAsIdle) {
  auto clock = headless::make_stepped_clock();
  AsyncRuntime runtime(clock);
  std::atomic<int> checks{0};
  std::atomic<bool> stop{false};
  // The shape of a background loop: a first wait, then work and a long wait, until stopped.
  TaskHandle loop = runtime.spawn([&] {
    (void)runtime.sleep(seconds(15));
    while (!stop) {
      ++checks;
      (void)runtime.sleep(seconds(21600));
    }
  });
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_TRUE(runtime.wait_idle(kWaitGuard)) << "a sleeping task kept the runtime busy";
  EXPECT_EQ(checks, 0);

  clock->advance(seconds(15));  // returns with the woken task counted as running
  ASSERT_TRUE(runtime.wait_idle(kWaitGuard));
  EXPECT_EQ(checks, 1);
  // Parked for its sleep, the task may not have reached the clock yet.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(clock->sleeps(), (std::vector<milliseconds>{seconds(15), seconds(21600)}));

  clock->advance(seconds(21599));
  ASSERT_TRUE(runtime.wait_idle(kWaitGuard));
  EXPECT_EQ(checks, 1) << "woke before its time";
  clock->advance(seconds(1));
  ASSERT_TRUE(runtime.wait_idle(kWaitGuard));
  EXPECT_EQ(checks, 2);
  stop = true;
  clock->release();
  EXPECT_TRUE(loop.wait_for(kWaitGuard));
}

TEST(AsyncRuntimeTest, BlockedTasksDoNotKeepOthersFromRunning) {
  AsyncRuntime runtime(std::make_shared<base::SystemClock>());
  std::atomic<bool> open{false};
  std::vector<TaskHandle> blocked;
  for (int i = 0; i < 16; ++i) {
    blocked.push_back(runtime.spawn_blocking([&] {
      while (!open) std::this_thread::sleep_for(milliseconds(1));
    }));
  }
  std::atomic<bool> ran{false};
  TaskHandle task = runtime.spawn([&] { ran = true; });
  EXPECT_TRUE(task.wait_for(kWaitGuard));
  EXPECT_TRUE(ran);
  EXPECT_GE(runtime.busy(), 16u);
  open = true;
  for (auto& handle : blocked) EXPECT_TRUE(handle.wait_for(kWaitGuard));
  EXPECT_TRUE(runtime.wait_idle(kWaitGuard));
  EXPECT_EQ(runtime.busy(), 0u);
}

// Tasks queued in a burst while one worker idles: that worker takes only one of them, so each of
// the others needs a thread of its own even though the idle worker has not woken yet.
TEST(AsyncRuntimeTest, ABurstOfBlockingTasksForOneIdleWorkerAllStart) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    AsyncRuntime runtime(std::make_shared<base::SystemClock>());
    runtime.spawn([] {}).wait();
    ASSERT_TRUE(runtime.wait_idle(kWaitGuard));
    // Its worker counts as idle only once it waits for work again, under the pool's lock.
    ASSERT_TRUE(testing::wait_until([&] { return runtime.idle_workers() == 1; }));

    std::atomic<bool> open{false};
    std::atomic<int> started{0};
    std::vector<TaskHandle> burst;
    for (int i = 0; i < 4; ++i) {
      burst.push_back(runtime.spawn([&] {
        ++started;
        while (!open) std::this_thread::sleep_for(milliseconds(1));
      }));
    }
    const bool all_started = testing::wait_until([&] { return started == 4; });
    open = true;
    for (auto& handle : burst) handle.wait();
    ASSERT_TRUE(all_started) << started << " of 4 tasks started";
  }
}

TEST(AsyncRuntimeTest, AShutDownRuntimeTakesNoMoreWork) {
  AsyncRuntime runtime(std::make_shared<base::SystemClock>());
  runtime.shutdown();
  std::atomic<bool> ran{false};
  TaskHandle task = runtime.spawn([&] { ran = true; });
  EXPECT_TRUE(task.wait_for(kWaitGuard)) << "a handle of refused work never ends";
  EXPECT_FALSE(ran);
}

TEST(AsyncRuntimeTest, TheApplicationsRuntimeUsesTheApplicationsClock) {
  test::TestApp app;
  app.run();
  std::atomic<bool> printed{false};
  app.handle().runtime().spawn([&, handle = app.handle()] {
    (void)handle.runtime().sleep(milliseconds(400));
    printed = true;
  });
  EXPECT_TRUE(app.driver.run_until_idle());
  EXPECT_FALSE(printed);
  EXPECT_EQ(app.clock->sleeps(), std::vector<milliseconds>{milliseconds(400)});
  app.clock->advance(milliseconds(400));
  EXPECT_TRUE(app.driver.run_until_idle());
  EXPECT_TRUE(printed);
}

}  // namespace
}  // namespace quillmore::framework
