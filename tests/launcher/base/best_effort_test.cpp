/*
 * Checks that best_effort turns a result into a bool and, on failure, leaves one log line with the
 * step's name and the error. The tests read latest.log back from a temporary home, so the fixture
 * resets both the data root and the log around each of them.
 */
#include "launcher/base/best_effort.h"

#include <gtest/gtest.h>

#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

class BestEffortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    launcher_log_reset_for_tests();
  }
  void TearDown() override {
    reset_data_root_for_tests();
    launcher_log_reset_for_tests();
  }
  std::string log_text() {
    const auto path = *logs_dir() / "latest.log";
    // A success may leave no log file at all, so a missing one reads as empty text.
    return std::filesystem::exists(path) ? test::read_text(path) : std::string();
  }
  test::TempHome home;
};

TEST_F(BestEffortTest, AFailureIsLoggedOnceUnderItsName) {
  const Result<> failed = fail(io_error_text(ENOSPC));
  EXPECT_FALSE(best_effort(failed, "запись записи о сборке"));
  const std::string log = log_text();
  const std::string line =
      "Не получилось: запись записи о сборке: " + io_error_text(ENOSPC).text() + "\n";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  // The first and the last match are at the same place, so the message occurs exactly once.
  EXPECT_EQ(log.find("Не получилось"), log.rfind("Не получилось")) << log;
}

TEST_F(BestEffortTest, ASuccessLeavesTheLogAlone) {
  EXPECT_TRUE(best_effort(Result<int>(7), "кэш"));
  EXPECT_TRUE(best_effort(Result<>(), "кэш"));
  EXPECT_EQ(log_text().find("Не получилось"), std::string::npos);
}

}  // namespace
}  // namespace vorn
