#include <gtest/gtest.h>

#include "launcher/base/console_bus.h"
#include "support/fake_app.h"

namespace vorn {
namespace {

// Each test runs in its own process under ctest; in a whole-binary run another test may have
// started the ticker already.
TEST(ConsoleBusFirstReport, SuccessAsTheFirstReportStartsNoTicker) {
  if (console_progress_ticker_started())
    GTEST_SKIP() << "the ticker was started by an earlier test";
  test::FakeApp app;
  console_bus_emit_progress(app, "install", 1, 1, ProgressParams{}, ProgressVariant::Success);
  console_bus_emit_progress(app, "install", 1, 1, ProgressParams{}, ProgressVariant::Error);
  EXPECT_FALSE(console_progress_ticker_started());
  EXPECT_EQ(app.events_named("console-progress").size(), 2u);
  console_bus_detach(app);
}

}  // namespace
}  // namespace vorn
