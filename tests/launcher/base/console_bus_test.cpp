/*
 * Follows a progress report through the bus: emitting sends it at once and remembers it, a tick
 * sends it again if more bytes have been downloaded, and a success or a clear forgets it. The
 * fixture pauses the ticker thread and most tests call the tick by hand, which keeps event counts
 * exact; the last two let the thread run. The byte counter is global and keeps its value between
 * tests, so they compare with the sum they just made and not with fixed numbers.
 */
#include "launcher/base/console_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/fake_app.h"

namespace vorn {
namespace {

using test::FakeApp;

class ConsoleBusTest : public ::testing::Test {
 protected:
  void SetUp() override { console_progress_pause_ticker_for_tests(true); }
  void TearDown() override {
    // The tick takes no application, so the bus itself remembers where to send. It must let go of
    // app before the thread may run again and before the fixture destroys app.
    console_bus_detach(app);
    console_progress_pause_ticker_for_tests(false);
  }
  std::size_t progress_count() const { return app.events_named("console-progress").size(); }
  FakeApp app;
};

TEST(ConsoleBusPayload, ClampsAndKeepsMemberOrder) {
  struct Case {
    std::uint32_t done, total, sent_done, sent_total;
  };
  // The total is raised to at least 1 first, and done is then capped at it: 5/0 becomes 1/1, where
  // the opposite order would give 0/1.
  const Case cases[] = {{7, 5, 5, 5}, {0, 0, 0, 1}, {5, 0, 1, 1}, {3, 9, 3, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
    auto p = console_progress_payload("install", c.done, c.total,
                                      ProgressParams{"m", nullptr, std::nullopt},
                                      ProgressVariant::Determinate, 42);
    EXPECT_EQ(p["done"], c.sent_done);
    EXPECT_EQ(p["total"], c.sent_total);
  }
  // Without a key, the "key" and "params" members are left out altogether instead of being sent as
  // null.
  auto bare = console_progress_payload("x", 1, 2, ProgressParams{"", nullptr, std::nullopt},
                                       ProgressVariant::Success, 0);
  EXPECT_EQ(bare.dump(),
            R"({"phase":"x","done":1,"total":2,"message":"","variant":"success","bytes":0})");
  // progress_params fills the message with the key too, so the same text appears in both members.
  auto full =
      console_progress_payload("assets", 1, 2, progress_params("progress.assets", {{"got", 1}}),
                               ProgressVariant::Indeterminate, 7);
  EXPECT_EQ(
      full.dump(),
      R"({"phase":"assets","done":1,"total":2,"message":"progress.assets","variant":"indeterminate",)"
      R"("key":"progress.assets","params":{"got":1},"bytes":7})");
}

TEST_F(ConsoleBusTest, TickerResendsOnlyWhileBytesChange) {
  console_bus_emit_progress(app, "install", 1, 10, progress_params("progress.x", nullptr),
                            ProgressVariant::Determinate);
  EXPECT_TRUE(console_progress_ticker_started());
  ASSERT_EQ(progress_count(), 1u);
  console_progress_tick();
  EXPECT_EQ(progress_count(), 1u);  // no bytes arrived
  // fetch_add returns the value before the addition, so adding 1000 again gives the total that the
  // re-sent event must carry.
  std::uint64_t bytes = downloaded_bytes_total.fetch_add(1000) + 1000;
  console_progress_tick();
  ASSERT_EQ(progress_count(), 2u);
  auto resent = app.events_named("console-progress").back().payload;
  EXPECT_EQ(resent["bytes"], bytes);
  EXPECT_EQ(resent["done"], 1);
  EXPECT_EQ(resent["key"], "progress.x");
  // The last tick already reported these bytes, so this one has nothing new to send.
  console_progress_tick();
  EXPECT_EQ(progress_count(), 2u);

  console_bus_emit_progress(app, "install", 10, 10,
                            progress_params("progress.installDone", nullptr),
                            ProgressVariant::Success);
  // New bytes would make a remembered report go out again, so the unchanged count shows that the
  // success ended it.
  downloaded_bytes_total += 500;
  console_progress_tick();
  EXPECT_EQ(progress_count(), 3u);  // the success report itself, and nothing after it
}

TEST_F(ConsoleBusTest, DeliveredEventsKeepMemberOrder) {
  console_bus_emit_progress(app, "assets", 3, 9, progress_params("progress.assets", {{"got", 3}}),
                            ProgressVariant::Determinate);
  std::uint64_t bytes = downloaded_bytes_total += 10;
  console_progress_tick();
  auto sent = app.events_named("console-progress");
  ASSERT_EQ(sent.size(), 2u);
  // Covers the first report and the one sent again by the tick, which must have the same members
  // in the same order.
  for (const auto& e : sent) {
    std::vector<std::string> keys;
    for (auto it = e.payload.begin(); it != e.payload.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"phase", "done", "total", "message", "variant", "key",
                                              "params", "bytes"}));
  }
  EXPECT_EQ(sent.back().payload["bytes"], bytes);
}

TEST_F(ConsoleBusTest, ClearAlwaysSendsAndForgets) {
  // Nothing has been reported yet, but the clear event goes out all the same.
  console_bus_clear(app);
  EXPECT_EQ(app.events_named("console-progress-clear").size(), 1u);
  console_bus_emit_progress(app, "launch", 0, 1, ProgressParams{}, ProgressVariant::Indeterminate);
  console_bus_clear(app);
  // Without this change the tick would stay silent anyway, and the test would not show that the
  // report was forgotten.
  downloaded_bytes_total += 1;
  console_progress_tick();
  EXPECT_EQ(progress_count(), 1u);
  EXPECT_TRUE(app.events_named("console-progress-clear").back().payload.is_null());
}

TEST_F(ConsoleBusTest, TheTickerThreadResendsByItself) {
  // Undoes the fixture's pause, so the second event can only come from the thread itself.
  console_progress_pause_ticker_for_tests(false);
  console_bus_emit_progress(app, "libraries", 2, 8, ProgressParams{"m", nullptr, std::nullopt},
                            ProgressVariant::Determinate);
  // Added after the report, so the total differs from the one already sent and the thread has a
  // reason to send again.
  downloaded_bytes_total += 4096;
  EXPECT_TRUE(app.wait_for_event("console-progress", 2, 5000));
}

TEST_F(ConsoleBusTest, TheTickerSleepsUntilTheNextReport) {
  console_progress_pause_ticker_for_tests(false);
  console_bus_emit_progress(app, "install", 0, 1, ProgressParams{}, ProgressVariant::Indeterminate);
  console_bus_clear(app);
  // Nothing is remembered: the ticker waits for a report instead of waking every period.
  bool waiting = false;
  // The thread goes to sleep in its own time, so this polls for up to about five seconds and stops
  // at the first positive answer.
  for (int i = 0; i < 500 && !(waiting = console_progress_ticker_waiting()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(waiting);
  // The next report wakes it, and it re-sends that report while bytes arrive.
  console_bus_emit_progress(app, "assets", 1, 4, ProgressParams{"m", nullptr, std::nullopt},
                            ProgressVariant::Determinate);
  downloaded_bytes_total += 4096;
  // The third event is the one sent again, after the "install" and "assets" reports; the clear has
  // another event name and does not count.
  ASSERT_TRUE(app.wait_for_event("console-progress", 3, 5000));
  EXPECT_EQ(app.events_named("console-progress").back().payload["phase"], "assets");
}

}  // namespace
}  // namespace vorn
