#include "base/clock.h"
#include "base/guarded.h"
#include "base/once_cell.h"
#include "base/result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillmore::base {
namespace {

using namespace std::chrono;

TEST(ManualClock, SleepsReturnAtOnceAndMoveBothTimesByTheDurationAskedFor) {
  const auto start = system_clock::time_point{} + hours{24 * 365};
  ManualClock clock(start);
  const auto steady_start = clock.now();

  clock.sleep_for(hours{1});
  clock.sleep_for(milliseconds{250});

  clock.advance(milliseconds{5});  // time passing is not a sleep
  EXPECT_EQ(clock.sleeps(), (std::vector<milliseconds>{hours{1}, milliseconds{250}}));
  EXPECT_EQ(clock.wall_now() - start, hours{1} + milliseconds{255});
  EXPECT_EQ(clock.now() - steady_start, hours{1} + milliseconds{255});

  // Setting the wall clock (even backwards) leaves the monotonic time alone.
  clock.set_wall(start - hours{48});
  EXPECT_EQ(clock.wall_now(), start - hours{48});
  EXPECT_EQ(clock.now() - steady_start, hours{1} + milliseconds{255});
}

TEST(ManualClock, RecordsEverySleepOfConcurrentThreads) {
  ManualClock clock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) clock.sleep_for(milliseconds{1});
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(clock.sleeps().size(), 2000u);
  EXPECT_EQ(clock.now().time_since_epoch(), milliseconds{2000});
}

constexpr auto waiting = ManualClock::Sleeps::wait_for_advance;

TEST(ManualClock, AWaitingSleepEndsWhenTheTimeReachesItsEndAndItsHookRunsBeforeAdvanceReturns) {
  ManualClock clock(waiting);
  const auto start = clock.now();
  std::atomic<bool> woke{false};
  clock.on_wake([&] { woke = true; });
  std::thread sleeper([&] { clock.sleep_for(milliseconds{100}); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));

  clock.advance(milliseconds{99});  // returns with no sleep due, so the sleeper still waits
  EXPECT_EQ(clock.sleepers(), 1u);
  EXPECT_FALSE(woke);
  clock.advance(milliseconds{1});
  EXPECT_TRUE(woke) << "advance returned before the woken sleeper's hook ran";
  EXPECT_EQ(clock.sleepers(), 0u);
  sleeper.join();
  EXPECT_EQ(clock.now() - start, milliseconds{100});
  EXPECT_EQ(clock.sleeps(), (std::vector<milliseconds>{milliseconds{100}}));
}

TEST(ManualClock, AdvancingToTheNextWakeMovesTheTimeToTheEarliestSleepsEnd) {
  ManualClock clock(waiting);
  const auto start = clock.now();
  EXPECT_FALSE(clock.advance_to_next_wake());
  std::thread long_sleep([&] { clock.sleep_for(milliseconds{300}); });
  std::thread short_sleep([&] { clock.sleep_for(milliseconds{100}); });
  ASSERT_TRUE(clock.wait_for_sleepers(2));

  ASSERT_TRUE(clock.advance_to_next_wake());
  EXPECT_EQ(clock.now() - start, milliseconds{100});
  EXPECT_EQ(clock.sleepers(), 1u);
  short_sleep.join();
  ASSERT_TRUE(clock.advance_to_next_wake());
  EXPECT_EQ(clock.now() - start, milliseconds{300});
  long_sleep.join();
  EXPECT_FALSE(clock.advance_to_next_wake());
}

TEST(ManualClock, ReleaseWakesEverySleeperAndLetsLaterSleepsPassWithoutMovingTheTime) {
  ManualClock clock(waiting);
  const auto start = clock.now();
  std::thread sleeper([&] { clock.sleep_for(hours{6}); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.release();
  sleeper.join();
  clock.sleep_for(hours{1});  // would block for good on an unreleased clock
  EXPECT_EQ(clock.now(), start);
  EXPECT_EQ(clock.sleeps(), (std::vector<milliseconds>{hours{6}}));
}

TEST(Clock, ProcessClockCanBeReplaced) {
  auto manual = std::make_shared<ManualClock>(system_clock::time_point{} + seconds{42});
  set_clock(manual);
  clock().sleep_for(seconds{8});
  EXPECT_EQ(manual->sleeps(), (std::vector<milliseconds>{seconds{8}}));
  EXPECT_EQ(clock().wall_now().time_since_epoch(), seconds{50});
  set_clock(std::make_shared<SystemClock>());
  EXPECT_GT(clock().wall_now().time_since_epoch(), hours{24 * 365 * 50});
}

// Detached background tasks (the update loop) read the process clock when they log, also while the
// process exits and its static objects are being destroyed. An exit handler registered before the
// clock was first read runs after everything created later has been destroyed: the latest moment at
// which such a task can read it. The memory sanitizers see a clock freed by then at once; elsewhere
// the exit crashes or not by chance.
TEST(ClockDeathTest, TheProcessClockStaysUsableWhileTheProcessExits) {
  // A fresh process, in which nothing has read the clock yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] { (void)clock().wall_now(); });
        (void)clock().wall_now();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

Result<std::unique_ptr<std::string>> make(bool ok) {
  if (!ok) return error("no value");
  return std::make_unique<std::string>("value");
}

TEST(Result, CarriesMoveOnlyValuesOrAnErrorText) {
  auto good = make(true);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(**good, "value");
  std::unique_ptr<std::string> taken = std::move(good).value();
  EXPECT_EQ(*taken, "value");

  auto bad = make(false);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no value");

  Status fine;
  Status failed = error("disk full");
  EXPECT_TRUE(fine.ok());
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "disk full");
}

TEST(Guarded, LockedAccessCopiesAndTake) {
  Guarded<std::optional<std::string>> pending;
  EXPECT_EQ(pending.take(), std::nullopt);
  pending.set("first");
  pending.set("second");  // a newer one replaces the older
  EXPECT_EQ(pending.get(), "second");
  { **pending.lock() += "!"; }
  EXPECT_EQ(pending.take(), "second!");
  EXPECT_EQ(pending.get(), std::nullopt);
}

TEST(Guarded, UpdatesUnderTheLockAreNotLost) {
  Guarded<std::uint32_t> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) ++*count.lock();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count.get(), 80000u);
}

TEST(OnceCell, KeepsTheFirstValue) {
  OnceCell<std::string> cell;
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_TRUE(cell.set("first"));
  const std::string* held = cell.get();
  EXPECT_FALSE(cell.set("second"));
  ASSERT_EQ(cell.get(), held);
  EXPECT_EQ(*held, "first");
  cell.reset_for_tests();
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_EQ(*held, "first");  // still alive for whoever held it
}

}  // namespace
}  // namespace quillmore::base
