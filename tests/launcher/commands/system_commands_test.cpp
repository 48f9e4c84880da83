/*
 * Checks that system_memory_mb answers with the platform's total memory in whole mebibytes:
 * shifting right by 20 bits divides by 1,048,576 and drops the remainder.
 */
#include <gtest/gtest.h>

#include "launcher/commands/dispatch.h"
#include "platform/platform.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

using namespace vorn;

TEST(SystemCommands, MemoryInMebibytesRoundedDown) {
  test::TempHome home;
  test::FakeApp app;
  cmd::register_all_commands();
  auto answer = test::answer_of(app, "system_memory_mb", nlohmann::json::object());
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, std::to_string(platform::total_memory_bytes() >> 20));
  EXPECT_GT(std::stoull(answer.text), 0u);
}
