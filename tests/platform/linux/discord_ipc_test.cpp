/*
 * Tests the search for Discord's socket and the exchange of frames over it. The first test only
 * compares candidate paths as the environment changes; the other two connect to a fake client
 * inside a temporary folder named by the override, so a Discord running on the machine is not
 * involved.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/fake_discord.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DiscordIpc, CandidatesHonourTheOverrideThenTheRuntimeFolderThenTmp) {
  test::TempHome home;
  // A value inherited from the machine could add folders and change the counts below.
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) home.unset_env(name);
  home.set_env("VORN_DISCORD_IPC_DIR", (home.root() / "ipc").string());
  auto c = platform::discord_ipc_candidates();
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c.front(), home.root() / "ipc/discord-ipc-0");
  EXPECT_EQ(c.back(), home.root() / "ipc/discord-ipc-9");

  home.unset_env("VORN_DISCORD_IPC_DIR");
  home.set_env("TMPDIR", "/tmp/");  // the same folder as /tmp: asked once
  c = platform::discord_ipc_candidates();
  // Ten paths for each of three runtime folders and ten for /tmp.
  ASSERT_EQ(c.size(), 40u);
  EXPECT_EQ(c[0], home.runtime_dir() / "discord-ipc-0");
  EXPECT_EQ(c[10], home.runtime_dir() / "app/com.discordapp.Discord/discord-ipc-0");
  EXPECT_EQ(c[29], home.runtime_dir() / "snap.discord/discord-ipc-9");
  EXPECT_EQ(c[30], fs::path("/tmp/discord-ipc-0"));

  home.unset_env("XDG_RUNTIME_DIR");
  home.set_env("TMP", (home.root() / "t").string());
  c = platform::discord_ipc_candidates();
  // The runtime folders drop out, leaving /tmp and the folder from TMP.
  ASSERT_EQ(c.size(), 20u);
  EXPECT_EQ(c[0], fs::path("/tmp/discord-ipc-0"));
  EXPECT_EQ(c[10], home.root() / "t/discord-ipc-0");
}

TEST(DiscordIpc, FramesGoBothWaysAndAStaleSocketIsSkipped) {
  test::TempHome home;
  const fs::path dir = home.root() / "ipc";
  home.set_env("VORN_DISCORD_IPC_DIR", dir.string());
  // A plain file accepts no connection, so connecting has to move on to the next number.
  test::write_text(dir / "discord-ipc-0", "");  // left behind by a crashed client
  test::FakeDiscord discord(dir / "discord-ipc-1");

  auto ipc = platform::discord_ipc_connect(1s);
  ASSERT_TRUE(ipc) << ipc.error();
  ASSERT_TRUE(ipc->send({0, R"({"v":1,"client_id":"1"})"}, 1s));
  auto ready = ipc->receive(2s);
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->op, 1u);
  EXPECT_EQ(nlohmann::json::parse(ready->payload)["evt"], "READY");
  // Makes sure the fake has recorded a frame before frames()[0] is read.
  ASSERT_TRUE(discord.wait_for_frames(1));
  EXPECT_EQ(discord.frames()[0].op, 0u);
  EXPECT_EQ(discord.frames()[0].body["client_id"], "1");
}

TEST(DiscordIpc, NoClientOrASilentOneFailsWithinTheTimeOut) {
  test::TempHome home;
  const fs::path dir = home.root() / "ipc";
  home.set_env("VORN_DISCORD_IPC_DIR", dir.string());
  // Nothing has been created at the override yet, so there is no socket to reach.
  EXPECT_FALSE(platform::discord_ipc_connect(1s));

  test::FakeDiscord discord(dir / "discord-ipc-0", test::FakeDiscord::Mode::Silent);
  auto ipc = platform::discord_ipc_connect(1s);
  ASSERT_TRUE(ipc);
  ASSERT_TRUE(ipc->send({0, "{}"}, 1s));
  const auto start = std::chrono::steady_clock::now();
  auto reply = ipc->receive(300ms);
  EXPECT_FALSE(reply);
  // Ten times the 300 ms asked for, which leaves room for a slow machine but still catches a
  // receive that hangs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);  // the test's own deadline
}
