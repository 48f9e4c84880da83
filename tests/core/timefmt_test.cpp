/*
 * Checks time formatting in UTC and local time, conversion to Unix seconds, and RFC 3339 parsing.
 * Most checks start from one fixed instant with a millisecond part, which shows where fractions
 * are kept or dropped. Local time is steered through TZ in a temporary environment, and a final
 * round trip ties the RFC 3339 writer to the parser.
 */
#include "core/timefmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/temp_home.h"

using namespace vorn::core;
using namespace std::chrono;

namespace {

// 2024-05-09T14:03:07.123Z
SystemTime sample() {
  return SystemTime{sys_days{2024y / May / 9} + 14h + 3min + 7s + 123ms};
}

}  // namespace

TEST(TimeFormat, UtcFieldsAndMilliseconds) {
  struct Case {
    SystemTime t;
    // "%.3f" stands for a dot and three millisecond digits. "%%" has to be consumed first, so
    // "%%.3f" comes out as the literal "%.3f".
    std::string fmt;
    std::string out;
  };
  const std::vector<Case> cases = {
      {sample(), "%Y-%m-%d %H:%M:%S%.3f", "2024-05-09 14:03:07.123"},
      {sample(), "%Y-%m-%d_%H-%M-%S", "2024-05-09_14-03-07"},
      {sample(), "[%H:%M:%S%.3f] %.3f", "[14:03:07.123] .123"},
      {sample(), "100%% done %%.3f", "100% done %.3f"},
      {sample(), "", ""},
      {sample(), "%.3f", ".123"},
      {SystemTime{sys_days{2024y / May / 9} + 5ms}, "%S%.3f", "00.005"},
      {SystemTime{}, "%Y-%m-%dT%H:%M:%S%.3f", "1970-01-01T00:00:00.000"},
      // Before 1970 the milliseconds still count forward within the second.
      {SystemTime{} - 1ms, "%Y-%m-%d %H:%M:%S%.3f", "1969-12-31 23:59:59.999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmt);
    EXPECT_EQ(format_utc(c.t, c.fmt), c.out);
  }
}

TEST(TimeFormat, LocalFollowsTz) {
  vorn::test::TempHome home;
  home.set_env("TZ", "UTC");
  EXPECT_EQ(format_local(sample(), "%Y-%m-%d %H:%M:%S%.3f"), "2024-05-09 14:03:07.123");
  home.set_env("TZ", "XYZ-3");  // POSIX form: three hours east of UTC, no tz database needed
  // 14:03 UTC plus three hours is 17:03; the milliseconds are the same in either zone.
  EXPECT_EQ(format_local(sample(), "%H:%M%.3f"), "17:03.123");
}

TEST(TimeFormat, Rfc3339AndUnixSeconds) {
  EXPECT_EQ(rfc3339_utc(sample()), "2024-05-09T14:03:07Z");
  // 19852 days times 86400 is 1715212800, and 14:03:07 adds 50587 seconds; the 123 ms are dropped.
  EXPECT_EQ(unix_seconds(sample()), 1715263387);
  // Rounding goes down, not toward zero: one millisecond before the epoch belongs to second -1,
  // where truncation would give 0.
  EXPECT_EQ(unix_seconds(SystemTime{} - 1ms), -1);
  EXPECT_GT(unix_now(), 1700000000);
}

TEST(TimeFormat, ParseRfc3339) {
  // The offset is subtracted to reach UTC: 16:03:07+02:00 and 09:33:07-04:30 both land on this
  // instant. Fraction digits past the ninth are cut off, not rejected.
  auto base = sys_days{2024y / May / 9} + 14h + 3min + 7s;
  struct Case {
    std::string text;
    bool ok;
    // Compared only when ok is true; rejected rows leave it empty.
    SystemTime want;
  };
  const std::vector<Case> cases = {
      {"2024-05-09T14:03:07Z", true, SystemTime{base}},
      {"2024-05-09t14:03:07z", true, SystemTime{base}},
      {"2024-05-09 14:03:07Z", true, SystemTime{base}},
      {"2024-05-09T14:03:07+00:00", true, SystemTime{base}},
      {"2024-05-09T16:03:07+02:00", true, SystemTime{base}},
      {"2024-05-09T09:33:07-04:30", true, SystemTime{base}},
      {"2024-05-09T16:03:07+0200", true, SystemTime{base}},
      {"2024-05-09T14:03:07.123Z", true, SystemTime{base + 123ms}},
      {"2024-05-09T14:03:07.5+00:00", true, SystemTime{base + 500ms}},
      {"2024-05-09T14:03:07.123456789Z", true, SystemTime{base + 123456789ns}},
      {"2024-05-09T14:03:07.1234567891234Z", true, SystemTime{base + 123456789ns}},
      {"2024-05-09T14:03:07", true, SystemTime{base}},  // no zone: UTC
      {"2024-02-29T00:00:00Z", true, SystemTime{sys_days{2024y / February / 29}}},
      {"", false, {}},
      {"2024-05-09", false, {}},
      {"2024-05-09T14:03Z", false, {}},
      {"2024-13-09T14:03:07Z", false, {}},
      {"2023-02-29T14:03:07Z", false, {}},
      {"2024-05-09T24:00:00Z", false, {}},
      {"2024-05-09T14:60:07Z", false, {}},
      {"2024-05-09T14:03:07.Z", false, {}},
      {"2024-05-09T14:03:07+2:00", false, {}},
      {"2024-05-09T14:03:07+02:00x", false, {}},
      {"2024-05-09T14:03:07 Z", false, {}},
      {"2024/05/09T14:03:07Z", false, {}},
      {"x024-05-09T14:03:07Z", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SystemTime got{};
    EXPECT_EQ(parse_rfc3339(c.text, got), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.want);
    }
  }
  // What rfc3339_utc writes reads back.
  SystemTime back{};
  ASSERT_TRUE(parse_rfc3339(rfc3339_utc(sample()), back));
  // The written text has no fraction, so the 123 ms cannot come back and the sample is floored to
  // whole seconds before comparing.
  EXPECT_EQ(back, floor<seconds>(sample()));
}
