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
  EXPECT_EQ(r.error().text(), "Отменено");
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled));
  // The words alone make no cancel: a plain failure of the same text is of kind other.
  EXPECT_FALSE(Error("Отменено").is(ErrorKind::Cancelled));
}
