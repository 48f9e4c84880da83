/*
 * Checks the player's launch settings on their way from a stored JSON record to the arguments
 * added to a launch. The record is read and written strictly, its free text is split into words,
 * each word is accepted, warned about or rejected with a reason, and apply_launch_tweaks builds
 * the lists from what remains. Rejection is reported to the player but does not alter the stored
 * text, so the same text can be classified again later.
 */
#include "launcher/launch/launch_tweaks.h"

#include <gtest/gtest.h>

using namespace vorn;
using nlohmann::json;

TEST(LaunchTweaksRecord, DefaultsCarryAllNineKeysInOrder) {
  // Compares the dumped text and not the parsed value, because comparing objects would not show a
  // change in the order of the keys.
  EXPECT_EQ(launch_tweaks_to_json(LaunchTweaks{}).dump(),
            R"({"gc":"","prealloc":false,"utf8":false,"fullscreen":false,"width":null,)"
            R"("height":null,"customEnabled":false,"jvmArgs":"","gameArgs":""})");
}

TEST(LaunchTweaksRecord, ReadsWhatItWritesAndRefusesWrongTypes) {
  // The spaces around -XX:+Foo are part of the test: the record keeps the player's text exactly as
  // typed, and trimming is left to those who use it.
  LaunchTweaks t{"zgc", true, true, false, 1280, 720, true, " -XX:+Foo ", "--demo"};
  auto back = launch_tweaks_from_json(json::parse(launch_tweaks_to_json(t).dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);

  // Missing keys keep their defaults, and a null width means the same as no width.
  auto partial = launch_tweaks_from_json(json::parse(R"({"utf8":true,"width":null})"));
  ASSERT_TRUE(partial);
  EXPECT_TRUE(partial->utf8);
  EXPECT_FALSE(partial->width);

  struct Case {
    const char* doc;
    const char* error;
  };
  // 4294967296 is 2 to the power of 32, one more than a u32 can hold; it must be refused and not
  // wrap to 0. Near misses such as "720" or 1 for a boolean are not converted either.
  for (const Case& c :
       {Case{R"({"width":-1})", "invalid value: integer `-1`, expected u32"},
        Case{R"({"width":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        Case{R"({"height":"720"})", "invalid type: string \"720\", expected u32"},
        Case{R"({"prealloc":1})", "invalid type: integer `1`, expected a boolean"},
        Case{R"({"gc":false})", "invalid type: boolean `false`, expected a string"}}) {
    SCOPED_TRACE(c.doc);
    auto r = launch_tweaks_from_json(json::parse(c.doc));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(LaunchTweaksSplit, QuotedSpanIsOneArgument) {
  // Quotes group words and are then removed, even when they open in the middle of a word: -Da="b
  // c" becomes the single argument -Da=b c. Runs of spaces produce no empty arguments.
  EXPECT_EQ(split_launch_args("  -Xss2M   --quickPlaySingleplayer \"My World\" -Da=\"b c\" "),
            (std::vector<std::string>{"-Xss2M", "--quickPlaySingleplayer", "My World", "-Da=b c"}));
  EXPECT_TRUE(split_launch_args("   ").empty());
}

TEST(LaunchTweaksCheck, ClassifiesEveryReason) {
  struct Case {
    std::string jvm, game;
    std::string arg, reason;  // the one rejection or warning expected
    bool warning = false;
  };
  // An option that takes a value is reported together with it: "-cp other.jar" is one entry. Were
  // the value judged by itself, other.jar would add a second rejection as notOption and the size
  // check would fail.
  const Case cases[] = {
      {"-XX:OnError=rm", "", "-XX:OnError=rm", "danger"},
      {"-agentlib:jdwp=transport=dt_socket", "", "-agentlib:jdwp=transport=dt_socket", "danger"},
      {"@args.txt", "", "@args.txt", "danger"},
      {"-Dcom.sun.management.jmxremote.port=1", "", "-Dcom.sun.management.jmxremote.port=1",
       "danger"},
      {"-cp other.jar", "", "-cp other.jar", "classpath"},
      {"-Djava.class.path=x", "", "-Djava.class.path=x", "classpath"},
      {"-Djava.library.path=/tmp", "", "-Djava.library.path=/tmp", "natives"},
      {"-Xmx8G", "", "-Xmx8G", "memory"},
      {"-XX:MaxRAMPercentage=50", "", "-XX:MaxRAMPercentage=50", "memory"},
      {"-Dforgewrapper.installer=x", "", "-Dforgewrapper.installer=x", "paths"},
      {"-jar", "", "-jar", "breaks"},
      {"-version", "", "-version", "breaks"},
      {"hello", "", "hello", "notOption"},
      {"", "--username Alex", "--username Alex", "auth"},
      {"", "--accessToken abc", "--accessToken abc", "auth"},
      {"", "--gameDir /tmp", "--gameDir /tmp", "paths"},
      {"", "--demo", "--demo", "breaks"},
      {"", "stray", "stray", "notOption"},
      {"-javaagent:x.jar", "", "-javaagent:x.jar", "agent", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jvm + "|" + c.game);
    LaunchTweaks t;
    t.jvm_args = c.jvm;
    t.game_args = c.game;
    auto check = classify_launch_args(t);
    const auto& list = c.warning ? check.warnings : check.rejected;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].arg, c.arg);
    EXPECT_EQ(list[0].reason, c.reason);
    // A warning does not hold the argument back: it stays in the accepted list and is only
    // mentioned to the player.
    if (c.warning) {
      EXPECT_TRUE(check.rejected.empty());
      EXPECT_EQ(check.jvm, std::vector<std::string>{c.arg});
    }
  }
}

TEST(LaunchTweaksCheck, AcceptsOrdinaryArgumentsWithTheirValues) {
  LaunchTweaks t;
  t.jvm_args = "-XX:+UseZGC -Dfoo=bar";
  // "My World" and x have no dashes but follow an option, so they pass as its values; a bare word
  // with no option before it, like stray above, is refused.
  t.game_args = "--quickPlaySingleplayer \"My World\" --server x";
  auto check = classify_launch_args(t);
  EXPECT_EQ(check.jvm, (std::vector<std::string>{"-XX:+UseZGC", "-Dfoo=bar"}));
  EXPECT_EQ(check.game,
            (std::vector<std::string>{"--quickPlaySingleplayer", "My World", "--server", "x"}));
  EXPECT_TRUE(check.rejected.empty());
  EXPECT_EQ(launch_tweaks_check_to_json(check).dump(),
            R"({"jvm":["-XX:+UseZGC","-Dfoo=bar"],"game":["--quickPlaySingleplayer","My World",)"
            R"("--server","x"],"rejected":[],"warnings":[]})");
}

TEST(LaunchTweaksLog, ChangedLineFollowsItsForm) {
  LaunchTweaks t;
  // Width alone does not make a window size, so the line still says the window is as in the game.
  // Once the height is set below, it reads 1280×720.
  t.width = 1280;
  t.jvm_args = "  -XX:+Foo  ";
  EXPECT_EQ(
      launch_tweaks_changed_line(t),
      "Параметры запуска изменены: сборщик «auto», сразу выделять память false, UTF-8 false, "
      "весь экран false, окно как в игре, свои параметры false (Java: «-XX:+Foo», Minecraft: «»)");
  t.height = 720;
  t.gc = "g1";
  EXPECT_NE(launch_tweaks_changed_line(t).find("сборщик «g1»"), std::string::npos);
  EXPECT_NE(launch_tweaks_changed_line(t).find("окно 1280×720,"), std::string::npos);
}

TEST(LaunchTweaksApply, BuildsTheLaunchersOwnArguments) {
  LaunchTweaks t;
  t.gc = "zgc";
  t.prealloc = true;
  t.utf8 = true;
  t.custom_enabled = true;
  t.jvm_args = "-XX:+Foo -Xmx1G";
  t.game_args = "--demo --server x";

  // Preallocation shows as -Xms equal to -Xmx. The player's -Xmx1G and --demo are among the
  // rejected arguments, so neither appears in the lists, while -XX:+Foo and --server x do.
  auto a = apply_launch_tweaks(t, 4096, 21);
  EXPECT_EQ(a.memory_jvm, (std::vector<std::string>{"-Xmx4096M", "-Xms4096M"}));
  EXPECT_EQ(a.trial_jvm, (std::vector<std::string>{"-XX:+UseZGC", "-Dfile.encoding=UTF-8",
                                                   "-Dstdout.encoding=UTF-8",
                                                   "-Dstderr.encoding=UTF-8", "-XX:+Foo"}));
  EXPECT_EQ(a.game, (std::vector<std::string>{"--server", "x"}));
  EXPECT_TRUE(a.own_launch_args);

  // ZGC is dropped on an old Java; prealloc needs a memory setting.
  auto old = apply_launch_tweaks(t, std::nullopt, 8);
  EXPECT_TRUE(old.memory_jvm.empty());
  // The encoding option has moved up to first place because -XX:+UseZGC, which led the list for
  // Java 21, is not added for Java 8.
  EXPECT_EQ(old.trial_jvm.front(), "-Dfile.encoding=UTF-8");
  EXPECT_EQ(old.notes.size(), 1u);

  // An absent record stands for a launch without the player's settings. Only the memory limit
  // remains, and without -Xms, since preallocation is one of those settings.
  auto skipped = apply_launch_tweaks(std::nullopt, 2048, 21);
  EXPECT_EQ(skipped.jvm(), std::vector<std::string>{"-Xmx2048M"});
  EXPECT_FALSE(skipped.own_launch_args);
}
