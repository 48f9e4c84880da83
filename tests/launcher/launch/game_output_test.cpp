/*
 * Checks how a game's output is digested: log lines become start-up steps, the newest lines are
 * kept within fixed limits, and bytes that are not valid UTF-8 are replaced. The progress object
 * remembers what it has reported and takes the time with each line, so the tests pass made-up
 * moments instead of waiting.
 */
#include "launcher/launch/game_output.h"

#include <gtest/gtest.h>

using namespace vorn;
using namespace std::chrono;

TEST(StartupProgress, MapsTheGamesStartUpLinesToKeysOnce) {
  auto t0 = steady_clock::now();
  StartupProgress p(t0);
  struct Case {
    std::string line;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"[12:00:00] [main/INFO]: Setting user: Steve",
       {"progress.game.start", "progress.game.player"}},
      {"[12:00:00] [main/INFO]: Setting user: Steve", {}},
      {"Environment: authHost='https://authserver.mojang.com'", {"progress.game.network"}},
      {"[main/INFO]: Building unoptimized datafixer", {"progress.game.world"}},
      {"[Render thread/INFO]: Backend library: LWJGL version 3.3.3", {"progress.game.graphics"}},
      {"[Render thread/INFO]: Reloading ResourceManager: vanilla", {"progress.game.resources"}},
      {"[Sound Library Loader/INFO]: Sound engine started", {"progress.game.soundOk"}},
      {"[Render thread/INFO]: Created: 1024x512x4 minecraft:textures/atlas/blocks.png-atlas",
       {"progress.game.textures", "progress.game.window"}},
      {"[Render thread/INFO]: OpenGL anything", {}},
  };
  // One object takes the rows in order, so each result depends on the rows before it: the repeated
  // line yields nothing, and neither does the last one, which comes after the window key.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> got;
    for (const auto& s : p.on_line(c.line, t0)) got.push_back(s.key);
    EXPECT_EQ(got, c.keys);
  }
  EXPECT_TRUE(p.over());

  StartupProgress q(t0);
  auto steps = q.on_line("Setting user: Alex", t0);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].params, nlohmann::json({{"nick", "Alex"}}));
  // A line arriving a minute after the start ends the start-up.
  auto late = q.on_line("anything", t0 + seconds(61));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].key, "progress.game.window");
}

TEST(OutputTail, KeepsTheLast4000LinesOfBothStreams) {
  OutputTail tail;
  // Odd numbers go in as stderr. Of 0 to 4099 the first 100 drop out, leaving 100 (even, stdout)
  // up to 4099 (odd, stderr).
  for (int i = 0; i < 4100; ++i) tail.push(i % 2 == 1, std::to_string(i));
  auto lines = tail.lines();
  ASSERT_EQ(lines.size(), 4000u);
  EXPECT_EQ(lines.front().text, "100");
  EXPECT_FALSE(lines.front().from_stderr);
  EXPECT_EQ(lines.back().text, "4099");
  EXPECT_TRUE(lines.back().from_stderr);
}

// A game printing endless lines fills 4000 lines of the start of each, never its memory.
TEST(OutputTail, KeepsTheStartOfALongLineOnly) {
  OutputTail tail;
  const std::string cyrillic = "ж";  // two bytes, the last one past the cut
  // The limit falls between the two bytes of ж. Half a character must not stay, so the kept text
  // is one byte short of kLineBytes.
  const std::string line =
      std::string(OutputTail::kLineBytes - 1, 'a') + cyrillic + std::string(1 << 20, 'b');
  for (int i = 0; i < 3; ++i) tail.push(true, line);
  tail.push(false, "short");
  auto lines = tail.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, std::string(OutputTail::kLineBytes - 1, 'a'));
  EXPECT_EQ(lines[3].text, "short");
}

TEST(GameOutputText, BadBytesBecomeReplacementCharacters) {
  EXPECT_EQ(sanitize_utf8("ok Привет"), "ok Привет");
  EXPECT_EQ(sanitize_utf8("a\xff"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  // C0 can't start a character and AF is a lone continuation byte, so each gets its own
  // replacement.
  EXPECT_EQ(sanitize_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(sanitize_utf8("cut \xD0"), "cut \xEF\xBF\xBD");
}
