/*
 * Checks that lines gathered by LogLines reach latest.log as separate stamped entries, and when
 * they get there: on a flush, when the gatherer is destroyed, or once 512 have been added. The
 * tests write through the launcher's log and read the file back with the stamps stripped, so
 * results compare as plain text. The log and the data root outlive a single test, which is why the
 * fixture resets both before and after.
 */
#include "launcher/base/log_lines.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "launcher/base/best_effort.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

class LogLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    launcher_log_reset_for_tests();
  }
  void TearDown() override {
    reset_data_root_for_tests();
    launcher_log_reset_for_tests();
  }
  // The entries of latest.log, each "[stamp] text" on a line of its own, without the stamps.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    const std::regex entry(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] (.*)$)");
    std::istringstream text(test::read_text(*logs_dir() / "latest.log"));
    for (std::string line; std::getline(text, line);) {
      std::smatch m;
      // A line without a proper stamp is kept and marked, so it breaks the comparison instead of
      // vanishing from it.
      if (std::regex_match(line, m, entry))
        out.push_back(m[1]);
      else
        out.push_back("unstamped: " + line);
    }
    return out;
  }
  test::TempHome home;
};

TEST_F(LogLinesTest, EachLineIsAnEntryWrittenWhenTheGroupIs) {
  {
    LogLines lines;
    lines.add("first");
    lines.add("second");
    launcher_log_write("before the group");
    // The two gathered lines are still held in memory, so an entry logged directly gets ahead of
    // them.
    EXPECT_EQ(entries(), std::vector<std::string>{"before the group"});
    lines.flush();
    lines.flush();  // nothing waits: nothing is written
    lines.add("third");
  }  // the rest goes when the gatherer does
  EXPECT_EQ(entries(), (std::vector<std::string>{"before the group", "first", "second", "third"}));
}

TEST_F(LogLinesTest, AFullGroupIsWrittenWithoutWaitingForAFlush) {
  LogLines lines;
  for (int i = 0; i < 512; ++i) lines.add("line " + std::to_string(i));
  // lines is still alive and was not flushed, so neither can account for the 512 entries found
  // here.
  const auto written = entries();
  ASSERT_EQ(written.size(), 512u);
  EXPECT_EQ(written.front(), "line 0");
  EXPECT_EQ(written.back(), "line 511");
}

TEST_F(LogLinesTest, AFailedBestEffortStepIsOneEntryNamingIt) {
  launcher_log_write("before");
  const Result<> failed = fail(io_error_text(ENOSPC));
  EXPECT_FALSE(best_effort(failed, "запись о сборке"));
  EXPECT_TRUE(best_effort(Result<int>(7), "кэш"));
  EXPECT_TRUE(best_effort(Result<>(), "кэш"));
  EXPECT_EQ(entries(), (std::vector<std::string>{
                           "before", "Не получилось: запись о сборке: " + io_error_text(ENOSPC)}));
}

}  // namespace
}  // namespace vorn
