/*
 * Checks live memory figures for plausibility, then the meminfo parser against fixed text.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

using namespace vorn;

TEST(Memory, TotalAndAvailableAreSane) {
  auto total = platform::total_memory_bytes();
  auto avail = platform::available_memory_bytes();
  // 64ull << 20 is 64 MiB, a deliberately low floor.
  EXPECT_GT(total, 64ull << 20);
  EXPECT_GT(avail, 0u);
  EXPECT_LE(avail, total);
}

TEST(Memory, MeminfoFieldsAreReadInBytes) {
  const std::string text =
      "MemTotal:       16777216 kB\n"
      "MemFree:         1000 kB\n"
      "MemAvailable:   16760832 kB\n"
      "HugePages_Total:       7\n";
  struct Case {
    const char* field;
    std::optional<std::uint64_t> want;
  };
  // Values in kB are multiplied by 1024: 16777216 kB gives 17179869184. A field without a unit
  // keeps its number, and "Mem" must not match as a prefix.
  const Case cases[] = {
      {"MemTotal", 17179869184ull}, {"MemAvailable", 17163091968ull}, {"HugePages_Total", 7},
      {"Mem", std::nullopt},        {"SwapTotal", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(platform::meminfo_bytes(text, c.field), c.want);
  }
}
