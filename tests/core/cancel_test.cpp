#include "core/cancel.h"

#include <gtest/gtest.h>

using namespace vorn;
using namespace vorn::core;

TEST(Cancel, TokenFollowsItsFlagAndADefaultNeverCancels) {
  const CancelToken none;
  EXPECT_FALSE(none.requested());
  EXPECT_EQ(none.flag(), nullptr);

  std::atomic<bool> flag{false};
  const CancelToken token = flag;
  EXPECT_FALSE(token);
  flag = true;
  EXPECT_TRUE(token);
  EXPECT_TRUE(token.requested());
  EXPECT_EQ(token.flag(), &flag);

  Result<int> r = cancelled();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Отменено");
  EXPECT_TRUE(is_cancelled_text(r.error()));
  EXPECT_FALSE(is_cancelled_text("Отменено."));
}
