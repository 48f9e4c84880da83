/*
 * Checks that spawned tasks can block on one another, that run_blocking returns its callable's
 * value, and that a busy flag admits one holder and is cleared at scope end.
 */
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

using namespace vorn::core;

// Tasks that wait for each other must all get a thread, also when idle threads already exist.
TEST(Runtime, TasksThatWaitForEachOtherAllRun) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    constexpr int kTasks = 12;
    // The latch opens only once 12 tasks wait at the same time, so a limit of fewer threads would
    // leave them blocked.
    std::latch all_running(kTasks);
    std::atomic<int> finished = 0;
    for (int i = 0; i < kTasks; ++i)
      spawn([&] {
        all_running.arrive_and_wait();
        ++finished;
      });
    // Polls for about 10 seconds at most (1000 times 10 ms).
    for (int i = 0; i < 1000 && finished.load() < kTasks; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(finished.load(), kTasks);
  }
}

TEST(Runtime, RunBlockingGivesTheResult) {
  EXPECT_EQ(run_blocking([] { return 41 + 1; }), 42);
}

TEST(Runtime, BusyGuardIsOneAtATimeAndReleases) {
  std::atomic<bool> flag = false;
  {
    BusyGuard first(flag);
    EXPECT_TRUE(first.taken());
    BusyGuard second(flag);
    EXPECT_FALSE(second.taken());
  }
  EXPECT_FALSE(flag.load());
}
