/*
 * Checks which socket paths are offered for Discord, and in what order, as the environment changes
 * between calls.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;

TEST(DiscordIpc, CandidatesHonourTheOverrideThenTheRuntimeFolder) {
  test::TempHome home;
  home.set_env("VORN_DISCORD_IPC_DIR", (home.root() / "ipc").string());
  auto c = platform::discord_ipc_candidates();
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c.front(), home.root() / "ipc/discord-ipc-0");
  EXPECT_EQ(c.back(), home.root() / "ipc/discord-ipc-9");

  home.unset_env("VORN_DISCORD_IPC_DIR");
  c = platform::discord_ipc_candidates();
  // Three folders with ten sockets each, so index 10 opens the second folder and 29 closes the
  // third.
  ASSERT_EQ(c.size(), 30u);
  EXPECT_EQ(c[0], home.runtime_dir() / "discord-ipc-0");
  EXPECT_EQ(c[10], home.runtime_dir() / "app/com.discordapp.Discord/discord-ipc-0");
  EXPECT_EQ(c[29], home.runtime_dir() / "snap.discord/discord-ipc-9");

  home.unset_env("XDG_RUNTIME_DIR");
  home.unset_env("TMPDIR");
  c = platform::discord_ipc_candidates();
  // With neither variable set, only the ten paths in /tmp remain.
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[3], fs::path("/tmp/discord-ipc-3"));
}
