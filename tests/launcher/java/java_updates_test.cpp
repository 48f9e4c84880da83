/*
 * Checks when the daily Java update cycle asks a vendor, when it holds back, and what it records.
 * The time is passed in, so a day can go by without waiting, and requests counted on the fixture's
 * server show whether a check really happened.
 */
#include "launcher/java/java_updates.h"

#include <gtest/gtest.h>

#include "core/runtime.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "launcher/java/java_runtime.h"
#include "support/fake_app.h"
#include "support/java_test_util.h"
#include "support/java_vendor_fixture.h"
#include "support/temp_home.h"

using namespace vorn;
namespace tj = vorn::test::java;
using nlohmann::json;

namespace {

class JavaDaily : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    dir = *java_runtimes_dir();
    // One current runtime, so a check asks the vendor once and changes nothing.
    tj::make_wrapper_runtime(dir / "temurin-java17", tj::real_java17(), "17.0.11");
    // The marker carries the same 17.0.11+9 that the vendor offers below, so a check finds nothing
    // newer to install.
    RuntimeMarker m{"temurin-java17", "temurin", 17, (dir / "temurin-java17/bin/java").string(),
                    "17.0.11+9"};
    ASSERT_TRUE(write_runtime_marker(dir / "temurin-java17", m).has_value());
    vendors.offer("temurin", "17.0.11+9", "unused archive");
  }
  void TearDown() override { reset_data_root_for_tests(); }

  // The count grows through the whole test, so a loop has to compare it with the value from before
  // its own step.
  std::size_t vendor_asked() {
    return vendors.server.hits(tj::VendorFixture::api_path("temurin", 17));
  }

  test::TempHome home;
  // Members are built in the order they are declared, so home has to stay above the fixture that
  // uses it.
  tj::VendorFixture vendors{home};
  test::FakeApp app;
  core::http::Client client{std::chrono::seconds(20), "test"};
  fs::path dir;
  const std::int64_t now = 1'800'000'000;
};

}  // namespace

// The limit is inclusive: a check is due once exactly one interval has passed.
TEST_F(JavaDaily, ChecksWhenADayHasPassed) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> last;
    bool checks;
  };
  const Case cases[] = {
      {"never checked", std::nullopt, true},
      {"a day and a bit ago", now - kJavaUpdateInterval - 10, true},
      {"exactly a day ago", now - kJavaUpdateInterval, true},
      {"an hour ago", now - 3600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Without this the time stored by the previous case would decide the next one.
    fs::remove(*settings_dir() / "java-updates.json", ec);
    if (c.last) {
      ASSERT_TRUE(java_updates_record_check(*c.last).has_value());
    }
    auto asked = vendor_asked();
    EXPECT_EQ(java_updates_daily_cycle(app, client, now), c.checks);
    EXPECT_EQ(vendor_asked() - asked, c.checks ? 1u : 0u);
    // A skipped cycle keeps the old time. If it wrote now, frequent starts would keep pushing the
    // next check away.
    EXPECT_EQ(java_updates_last_check(), c.checks ? std::optional<std::int64_t>(now) : c.last);
  }
  // The last case made no check, so the file still holds its own time, 1,799,996,400.
  auto file = json::parse(tj::slurp(*settings_dir() / "java-updates.json"));
  EXPECT_EQ(file, (json{{"lastCheck", now - 3600}}));
}

// The setting wins even when two intervals have passed. The record is left alone, so a check is
// due at once when updates are turned on again.
TEST_F(JavaDaily, AutoUpdateOffMeansNoCheck) {
  HomePersist s;
  s.java_auto_update = false;
  ASSERT_TRUE(save_launcher_settings(s).has_value());
  ASSERT_TRUE(java_updates_record_check(now - 2 * kJavaUpdateInterval).has_value());
  EXPECT_FALSE(java_updates_daily_cycle(app, client, now));
  EXPECT_EQ(vendor_asked(), 0u);
  EXPECT_EQ(java_updates_last_check(), now - 2 * kJavaUpdateInterval);

  s.java_auto_update = true;
  ASSERT_TRUE(save_launcher_settings(s).has_value());
  EXPECT_TRUE(java_updates_daily_cycle(app, client, now));
  EXPECT_EQ(vendor_asked(), 1u);
}

// A broken record must not block updates for good: it reads as no time at all, the check runs, and
// the file is replaced with a good one.
TEST_F(JavaDaily, AnUnreadableRecordCountsAsNeverChecked) {
  test::write_text(*settings_dir() / "java-updates.json", "{not json");
  EXPECT_EQ(java_updates_last_check(), std::nullopt);
  EXPECT_TRUE(java_updates_daily_cycle(app, client, now));
  EXPECT_EQ(java_updates_last_check(), now);
}
