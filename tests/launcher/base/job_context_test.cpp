// A job's cancel as its stages meet it: check_cancel answers a risen cancel by kind, which is
// what every head decides by.
#include "launcher/base/job_context.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/fake_app.h"

namespace vorn {
namespace {

TEST(JobContext, ACancelAnsweredByCheckCancelIsOfKindCancelled) {
  test::FakeApp app;
  std::atomic<bool> stop{false};
  const JobContext job{app, core::CancelToken(stop), "install"};
  EXPECT_TRUE(job.check_cancel().has_value());
  EXPECT_FALSE(job.cancelled());

  stop = true;
  const Result<void> stopped = job.check_cancel();
  ASSERT_FALSE(stopped.has_value());
  // What the heads decide by: the kind, with the one text the player sees.
  EXPECT_TRUE(stopped.error().is(ErrorKind::Cancelled)) << stopped.error();
  EXPECT_EQ(stopped.error(), core::cancelled_error());
  EXPECT_TRUE(job.cancelled());
}

}  // namespace
}  // namespace vorn
