/*
 * Checks that due() is true once and then false until reset(); the hour-long interval keeps the
 * test's own running time from mattering.
 */
#include "core/throttle.h"

#include <gtest/gtest.h>

using namespace vorn::core;
using namespace std::chrono_literals;

TEST(Throttle, FirstEventIsDueThenNoneWithinTheInterval) {
  Throttle hourly(std::chrono::hours(1));
  EXPECT_TRUE(hourly.due());
  EXPECT_FALSE(hourly.due());
  EXPECT_FALSE(hourly.due());
  hourly.reset();
  EXPECT_TRUE(hourly.due());
  EXPECT_FALSE(hourly.due());

  // With no interval every event is due.
  Throttle always(0ms);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(always.due());
}
