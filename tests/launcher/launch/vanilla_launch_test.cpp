// End to end through the real dispatcher, with the machine's Java running a fake game.
#include "launcher/launch/vanilla_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "launcher/base/launcher_settings.h"
#include "launcher/base/operation_cancel.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/java/java_runtime.h"
#include "launcher/launch/game_watch.h"
#include "launcher/launch/gpu_preferences.h"
#include "launcher/launch/launch_args.h"
#include "launcher/launch/launch_tweaks.h"
#include "platform/platform.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/fake_game.h"
#include "support/fixture_server.h"
#include "support/harness.h"
#include "support/install_mirror.h"
#include "support/java_test_util.h"
#include "support/java_vendor_fixture.h"
#include "support/temp_home.h"

using namespace vorn;
using namespace vorn::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done before any folder is asked for and again in TearDown, so that a test does not work in
    // the data root of the one before it.
    reset_data_root_for_tests();
    // The official listing comes from loopback; by default it names none of the fake versions.
    mojang.rewrite_hosts({"https://piston-meta.mojang.com/"}, home);
    serve_manifest(json::array());
    harness_start(app);
    root = *games_root_dir(std::nullopt);
    install_fake_version(root, "fake-1.0", fake_modern_document("fake-1.0"));
    game_dir = *games_home_dir("fake-1.0", std::nullopt);
    // With a chosen Java no launch goes looking for a runtime; the tests about downloads switch
    // this off again.
    settings.use_custom_java = true;
    settings.custom_java_executable = test_java().string();
    save();
    // These flags belong to the whole process. One left set by an earlier test would let this one
    // slip past the memory question or its own arguments, or make the launcher exit after a game.
    skip_memory_check_once = false;
    skip_launch_tweaks_once = false;
    exit_after_games = false;
    hidden_for_game = false;
  }
  void TearDown() override {
    // Games have to be over before the data root is reset, since they still write their log and
    // play time under it.
    harness_finish(app);
    reset_data_root_for_tests();
  }
  // A fatal failure here only leaves this helper, not the calling test, which runs on with the
  // settings stored before.
  void save() { ASSERT_TRUE(save_launcher_settings(settings)); }
  // Can be called again within a test: the later listing takes the place of the empty one from
  // SetUp.
  void serve_manifest(const json& versions) {
    mojang.serve_json(
        "/piston-meta.mojang.com/mc/game/version_manifest_v2.json",
        {{"latest", {{"release", "fake-1.0"}, {"snapshot", "fake-1.0"}}}, {"versions", versions}});
  }

  // Goes through the command dispatcher and returns the raw answer, so tests can compare the exact
  // text, including the order of keys.
  cmd::Answer launch(const std::string& id = "fake-1.0", const std::string& nick = "Steve") {
    return test::answer_of(app, "minecraft_launch_vanilla",
                           json{{"versionId", id}, {"nick", nick}});
  }
  // For answers that should succeed. On failure it reports the text and returns null, so the
  // caller's comparison fails as well instead of a parse error ending the test.
  json launch_json(const std::string& id = "fake-1.0") {
    auto a = launch(id);
    EXPECT_TRUE(a.ok) << a.text;
    return a.ok ? json::parse(a.text) : json();
  }
  std::string log_text() { return read_text(*logs_dir() / "latest.log"); }
  std::map<std::string, std::string> recorded_props() {
    std::map<std::string, std::string> out;
    std::ifstream f(game_dir / "fakegame-argv.txt");
    std::string line;
    // Takes lines of the form name=value and passes over those that begin with a dash, which are
    // arguments. The split is at the first equals sign, so a value may contain more of them.
    while (std::getline(f, line))
      if (auto eq = line.find('='); eq != std::string::npos && !line.starts_with("-"))
        out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
  }
  std::vector<std::string> recorded_argv() {
    std::vector<std::string> out;
    // game_dir decides whose record is read; a test that launches another version has to point it
    // there first.
    std::ifstream f(game_dir / "fakegame-argv.txt");
    std::string line;
    while (std::getline(f, line) && !line.starts_with("user.dir=")) out.push_back(line);
    return out;
  }

  // Members are destroyed in reverse order, so the home folder outlives the server and the app
  // that were set up with it.
  TempHome home;
  FixtureServer mojang;
  FakeApp app;
  HomePersist settings;
  fs::path root, game_dir;
};

std::string after(const std::vector<std::string>& v, std::string_view opt) {
  auto it = std::find(v.begin(), v.end(), opt);
  return it == v.end() || it + 1 == v.end() ? "" : *(it + 1);
}

}  // namespace

// The game starts without an object the server did not give, and the answer says so.
TEST_F(LaunchTest, TheAnswerCountsTheObjectsThatCouldNotBeFetched) {
  // The index lists two objects that the local server does not have. Both downloads fail, which
  // gives skippedAssets 2, yet the status is still started.
  write_text(root / "assets/indexes/fake.json",
             json{{"objects",
                   {{"minecraft/sounds/a.ogg", {{"hash", std::string(40, 'a')}, {"size", 5}}},
                    {"minecraft/sounds/b.ogg", {{"hash", std::string(40, 'b')}, {"size", 7}}}}}}
                 .dump());
  set_fake_game_behaviour(game_dir, 0, 0, "");
  EXPECT_EQ(launch_json(), json({{"status", "started"}, {"skippedAssets", 2}}));
}

TEST_F(LaunchTest, OfflineLaunchRunsTheGameAsItExpects) {
  settings.hide_while_gaming = true;
  save();
  // About a second and a half of play leaves time for the checks made while the game runs and lets
  // total_seconds reach at least 1.
  set_fake_game_behaviour(game_dir, 0, 1500, "oops on stderr");
  EXPECT_EQ(launch_json(), json({{"status", "started"}}));
  EXPECT_EQ(running_game_count(), 1u);

  // While it runs: the row and the version are refused.
  auto again = launch();
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.text, "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз");
  struct Case {
    std::string id;
    bool refused;
  };
  // With fake-1.0 running, its whole parts between dashes count as busy too, hence fake and 1.0
  // are refused. A mere piece of the text does not: fake-1 and ake-1.0 are let through.
  for (const Case& c : {Case{"fake-1.0", true}, Case{"fake", true}, Case{"1.0", true},
                        Case{"fake-1", false}, Case{"ake-1.0", false}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(!refuse_if_version_running(c.id, "Установка").has_value(), c.refused);
  }

  harness_finish(app);
  EXPECT_EQ(running_game_count(), 0u);

  auto argv = recorded_argv();
  auto props = recorded_props();
  EXPECT_EQ(after(argv, "--username"), "Steve");
  EXPECT_EQ(after(argv, "--uuid"), offline_uuid("Steve"));
  EXPECT_EQ(after(argv, "--userType"), "legacy");
  EXPECT_EQ(after(argv, "--gameDir"), game_dir.string());
  EXPECT_EQ(after(argv, "--assetsDir"), (root / "assets").string());
  EXPECT_EQ(after(argv, "--assetIndex"), "fake");
  EXPECT_EQ(std::find(argv.begin(), argv.end(), "--clientId"), argv.end());
  EXPECT_EQ(std::find(argv.begin(), argv.end(), "--demo"), argv.end());
  EXPECT_EQ(props["user.dir"], game_dir.string());
  // The class path must end with the client jar; what stands before it is left open here and
  // checked exactly in the legacy test.
  EXPECT_TRUE(props["java.class.path"].ends_with("versions/fake-1.0/fake-1.0.jar"))
      << props["java.class.path"];
  EXPECT_EQ(props["java.library.path"], (game_dir / "natives").string());
  // DRI_PRIME is the Mesa variable that picks the other graphics card. The game records it beside
  // its properties, which shows that the setting reached the child's environment.
  EXPECT_EQ(props["DRI_PRIME"], "1");

  auto log = log_text();
  EXPECT_NE(log.find("[MC fake-1.0 stdout] [12:00:00] [main/INFO]: Setting user: Steve"),
            std::string::npos);
  EXPECT_NE(log.find("[MC fake-1.0 stderr] oops on stderr"), std::string::npos);
  EXPECT_NE(
      log.find("Окно: прячу лаунчер, пока идёт игра (запущено: 1); покажу, когда закроются все"),
      std::string::npos);
  EXPECT_NE(log.find("Окно: все игры закрыты — показываю лаунчер"), std::string::npos);

  // The step and the nick must stand in one and the same event; finding them in two different
  // events would not do.
  bool player_step = false;
  for (const auto& e : app.events_named("console-progress"))
    if (e.payload.dump().find("progress.game.player") != std::string::npos &&
        e.payload.dump().find("\"nick\":\"Steve\"") != std::string::npos)
      player_step = true;
  EXPECT_TRUE(player_step);

  auto stats_events = app.events_named("play-stats-changed");
  ASSERT_EQ(stats_events.size(), 2u);
  EXPECT_EQ(stats_events[0].payload, "fake-1.0");
  auto stats = load_play_stats();
  ASSERT_TRUE(stats.contains("fake-1.0"));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The tolerance of 30 seconds allows for a slow machine between the stored moment and this
  // reading of the clock.
  EXPECT_LE(std::abs(stats["fake-1.0"].last_played - now), 30);
  EXPECT_GE(stats["fake-1.0"].total_seconds, 1u);

  auto calls = app.calls();
  auto hide = std::find(calls.begin(), calls.end(), "hide");
  ASSERT_NE(hide, calls.end());
  // The search for "show" starts at "hide", so a window shown earlier cannot count as its return
  // after the game.
  EXPECT_NE(std::find(hide, calls.end(), "show"), calls.end());

  // The graphics preference was set for this Java and is undone on request.
  auto java = test_java().string();
  EXPECT_EQ(platform::user_value_get(kGpuPreferenceSection, java),
            std::string(kGpuHighPerformanceValue));
  EXPECT_EQ(recorded_gpu_preferences(), std::vector<std::string>{java});
  undo_gpu_preferences();
  // Undoing clears both sides: the user's value for this Java and the file in which the launcher
  // remembers what it had set.
  EXPECT_FALSE(platform::user_value_get(kGpuPreferenceSection, java));
  EXPECT_FALSE(fs::exists(*settings_dir() / "gpu_preferences.json"));
}

TEST_F(LaunchTest, LegacyDocumentLaunchesWithItsOwnArgumentForm) {
  install_fake_legacy_version(root, "old-1.0");
  // Moves the readers to the folder of old-1.0; without this they would look for the record of
  // fake-1.0.
  game_dir = *games_home_dir("old-1.0", std::nullopt);
  fs::create_directories(game_dir);
  set_fake_game_behaviour(game_dir, 0, 0);
  EXPECT_EQ(launch_json("old-1.0"), json({{"status", "started"}}));
  harness_finish(app);
  auto argv = recorded_argv();
  EXPECT_EQ(after(argv, "--userProperties"), "{}");
  EXPECT_EQ(after(argv, "--assetsDir"), (root / "assets").string());
  EXPECT_EQ(after(argv, "--uuid"), offline_uuid("Steve"));
  auto props = recorded_props();
  EXPECT_EQ(props["java.library.path"], (game_dir / "natives").string());
  // Each allowed library once, the other system's library left out, the client jar last.
  const std::string lib = (game_dir / "libraries/com/example/lib/1.0/lib-1.0.jar").string();
  // Compared as a whole, so a repeated library, one meant for another system or a changed order
  // would each fail.
  EXPECT_EQ(props["java.class.path"], lib + ":" + (root / "versions/old-1.0/old-1.0.jar").string());
  EXPECT_TRUE(fs::exists(game_dir / "natives/liblwjgl64.so"));
}

// "jar" may name another version's jar; a path in it must not put a file from elsewhere on
// the class path.
TEST_F(LaunchTest, TheDocumentsJarNameStaysInsideTheVersionsFolder) {
  install_fake_version(root, "other-1.0", fake_modern_document("other-1.0"));
  const fs::path outside = home.root() / "outside";
  fs::create_directories(outside);
  fs::copy_file(fake_game_jar(), outside / "evil.jar");
  fs::create_directories(root / "evil");
  // Both files really exist at the places the names lead to. Taken as a path, ../evil gives
  // versions/../evil/../evil.jar, which is evil.jar under the root and also needs the evil folder
  // made above. An absolute name would replace the versions folder altogether. So falling back to
  // the version's own jar is due to the name and not to a missing file.
  fs::copy_file(fake_game_jar(), root / "evil.jar");
  struct Case {
    std::string jar;
    std::string class_path_end;
  };
  const std::string own = "versions/fake-1.0/fake-1.0.jar";
  for (const Case& c : {Case{"other-1.0", "versions/other-1.0/other-1.0.jar"},
                        Case{(outside / "evil").string(), own}, Case{"../evil", own}}) {
    SCOPED_TRACE(c.jar);
    json doc = fake_modern_document("fake-1.0");
    doc["jar"] = c.jar;
    install_fake_version(root, "fake-1.0", doc);
    // Removes the record of the previous case, so the class path read below belongs to this
    // launch.
    fs::remove(game_dir / "fakegame-argv.txt");
    set_fake_game_behaviour(game_dir, 0, 0);
    EXPECT_EQ(launch_json(), json({{"status", "started"}}));
    harness_finish(app);
    const std::string cp = recorded_props()["java.class.path"];
    EXPECT_TRUE(cp.ends_with(c.class_path_end)) << cp;
    EXPECT_EQ(cp.find("evil"), std::string::npos) << cp;
  }
}

TEST_F(LaunchTest, BadTweaksAskOnceSkippedAndAgainAfter) {
  LaunchTweaks t;
  t.custom_enabled = true;
  // The check of the player's arguments has nothing against -XX:+Foo, as it looks like an ordinary
  // option. Only a real Java finds that it does not exist, and its own message becomes the detail.
  t.jvm_args = "-XX:+Foo";
  ASSERT_TRUE(save_launch_tweaks(t));
  set_fake_game_behaviour(game_dir, 0, 0);
  const json bad = {{"status", "badArgs"}, {"detail", "Unrecognized VM option 'Foo'"}};
  // The answer's text, keys in the order the interface is given them.
  EXPECT_EQ(launch().text, R"({"status":"badArgs","detail":"Unrecognized VM option 'Foo'"})");
  EXPECT_EQ(running_game_count(), 0u);
  // Skipping lasts for one launch. The next one starts without -XX:+Foo, and the one after it must
  // give the badArgs answer again.
  ASSERT_TRUE(test::answer_of(app, "launch_tweaks_skip_once", json::object()).ok);
  EXPECT_NE(
      log_text().find("Параметры запуска: игрок выбрал «Запустить без моих параметров» (один раз)"),
      std::string::npos);
  EXPECT_EQ(launch_json(), json({{"status", "started"}}));
  harness_finish(app);
  auto argv = recorded_argv();
  EXPECT_EQ(std::find(argv.begin(), argv.end(), "-XX:+Foo"), argv.end());
  EXPECT_EQ(launch_json(), bad);
}

TEST_F(LaunchTest, LowMemoryAsksUntilConfirmedOnce) {
  // Roughly 95 TB, more than the test machine has free, so the question comes up whatever else is
  // running there.
  settings.memory_mb = 100000000;
  save();
  set_fake_game_behaviour(game_dir, 0, 0);
  auto raw = launch();
  ASSERT_TRUE(raw.ok) << raw.text;
  // The free memory differs from run to run, so the text is compared on both sides of that number;
  // this still fixes the order of the keys.
  EXPECT_TRUE(raw.text.starts_with(R"({"status":"lowMemory","freeMb":)")) << raw.text;
  EXPECT_TRUE(raw.text.ends_with(R"(,"needMb":100000000,"running":0})")) << raw.text;
  auto asked = json::parse(raw.text);
  EXPECT_EQ(asked["status"], "lowMemory");
  EXPECT_EQ(asked["needMb"], 100000000);
  EXPECT_EQ(asked["running"], 0);
  EXPECT_LT(asked["freeMb"].get<std::uint64_t>(), 100000000u);
  ASSERT_TRUE(test::answer_of(app, "launcher_memory_confirm", json::object()).ok);
  // The JVM cannot reserve that heap and ends at once; the launch itself started it.
  EXPECT_EQ(launch_json(), json({{"status", "started"}}));
  harness_finish(app);
  // The confirmation was used up by the launch before, so the same settings lead to the question
  // again.
  EXPECT_EQ(launch_json()["status"], "lowMemory");
  EXPECT_NE(log_text().find("Память: игрок выбрал «Всё равно запустить»"), std::string::npos);
}

TEST_F(LaunchTest, ChosenJavaThatCannotRunIsAQuestion) {
  auto broken = write_text(home.root() / "broken-java/bin/java", "#!/bin/sh\nexit 1\n");
  // Without the execute bit the script could not start at all; the case is about a program that
  // starts and then fails.
  fs::permissions(broken, fs::perms::owner_all);
  struct Case {
    std::string path, problem;
  };
  for (const Case& c : {Case{"/nonexistent/java", "missing"}, Case{broken.string(), "broken"}}) {
    SCOPED_TRACE(c.path);
    settings.custom_java_executable = c.path;
    save();
    auto a = launch();
    // A Java that cannot be used is an answer the interface can act on, so the command itself
    // succeeds and the status carries the problem.
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, R"({"status":"badJava","rowId":"fake-1.0","problem":")" + c.problem +
                          R"(","path":")" + c.path + R"("})");
  }
  EXPECT_EQ(running_game_count(), 0u);
}

TEST_F(LaunchTest, EmptyVersionOrNickIsRefused) {
  EXPECT_EQ(launch("  ", "Steve").text, "Не выбрана версия");
  EXPECT_EQ(launch("fake-1.0", " ").text, "Не выбран ник");
  // Unicode white space counts as blank too (ideographic and no-break spaces).
  EXPECT_EQ(launch("fake-1.0", "\u3000\u00a0").text, "Не выбран ник");
  // This is the em space; trimming only ASCII white space would let it through as a version name.
  EXPECT_EQ(launch("\u2003", "Steve").text, "Не выбрана версия");
}

TEST_F(LaunchTest, TweakCommandsSaveLogAndDisable) {
  auto got = test::answer_of(app, "launch_tweaks_get", json::object());
  ASSERT_TRUE(got.ok);
  // All nine keys, in their order, width and height null.
  EXPECT_EQ(got.text, R"({"gc":"","prealloc":false,"utf8":false,"fullscreen":false,"width":null,)"
                      R"("height":null,"customEnabled":false,"jvmArgs":"","gameArgs":""})");

  // Goes through text to get a plain JSON object whose fields can then be changed one at a time.
  json tweaks = json::parse(launch_tweaks_to_json(LaunchTweaks{}).dump());
  tweaks["customEnabled"] = true;
  tweaks["jvmArgs"] = "  -XX:+UseZGC -Xmx2G ";
  tweaks["width"] = 1280;
  tweaks["height"] = 720;
  auto set = test::answer_of(app, "launch_tweaks_set", json{{"tweaks", tweaks}});
  ASSERT_TRUE(set.ok) << set.text;
  auto check = json::parse(set.text);
  // The rejected -Xmx2G is reported in the answer, yet saving goes ahead. The file keeps the text
  // as typed, outer spaces included, while the log line shows it trimmed.
  EXPECT_EQ(check["jvm"], json::array({"-XX:+UseZGC"}));
  EXPECT_EQ(check["rejected"][0]["reason"], "memory");
  const std::string line =
      "Параметры запуска изменены: сборщик «auto», сразу выделять память false, UTF-8 false, весь "
      "экран false, окно 1280×720, свои параметры true (Java: «-XX:+UseZGC -Xmx2G», Minecraft: «»)";
  EXPECT_NE(log_text().find(line), std::string::npos);
  EXPECT_EQ(load_launch_tweaks().jvm_args, "  -XX:+UseZGC -Xmx2G ");

  // The same tweaks again: nothing written, nothing logged.
  auto before = log_text();
  fs::remove(*settings_dir() / "launch-tweaks.json");
  ASSERT_TRUE(save_launch_tweaks(*launch_tweaks_from_json(tweaks)));
  // The time is taken from a file that already holds these tweaks, so a changed time after the
  // command would mean it had been rewritten for nothing.
  auto mtime = fs::last_write_time(*settings_dir() / "launch-tweaks.json");
  ASSERT_TRUE(test::answer_of(app, "launch_tweaks_set", json{{"tweaks", tweaks}}).ok);
  EXPECT_EQ(fs::last_write_time(*settings_dir() / "launch-tweaks.json"), mtime);
  EXPECT_EQ(log_text().size(), before.size());

  auto checked = test::answer_of(
      app, "launch_tweaks_check",
      json{{"tweaks", {{"jvmArgs", "-javaagent:a.jar -Xmx2G"}, {"gameArgs", "--demo"}}}});
  ASSERT_TRUE(checked.ok) << checked.text;
  // The agent appears twice, among the accepted arguments and among the warnings, while the
  // rejected ones are missing from jvm and game.
  EXPECT_EQ(checked.text,
            R"({"jvm":["-javaagent:a.jar"],"game":[],"rejected":[{"arg":"-Xmx2G","reason":)"
            R"("memory"},{"arg":"--demo","reason":"breaks"}],"warnings":[{"arg":)"
            R"("-javaagent:a.jar","reason":"agent"}]})");

  auto bad = test::answer_of(app, "launch_tweaks_check", json{{"tweaks", {{"width", "x"}}}});
  EXPECT_FALSE(bad.ok);
  // The message names both the argument and the command, and ends with the same type error that
  // reading the record gives.
  EXPECT_EQ(bad.text,
            "invalid args `tweaks` for command `launch_tweaks_check`: invalid type: string \"x\", "
            "expected u32");

  // Disabling only turns the switches off. The text and the window size stay, so the player can
  // switch the arguments on again without retyping them.
  ASSERT_TRUE(test::answer_of(app, "launch_tweaks_disable", json::object()).ok);
  auto off = load_launch_tweaks();
  EXPECT_FALSE(off.custom_enabled);
  EXPECT_EQ(off.jvm_args, "  -XX:+UseZGC -Xmx2G ");
  EXPECT_EQ(off.width, 1280u);
  EXPECT_NE(log_text().find("Параметры запуска: Daradaz-доктор выключил свои параметры, сборщик и "
                            "выделение памяти (текст параметров сохранён)"),
            std::string::npos);
}

TEST_F(LaunchTest, WithoutAChosenJavaTheComputersJavaPlaysWhenNoDownloadWorks) {
  FixtureServer server;
  // All four vendor hosts lead to a server that has nothing to offer, so each download fails and
  // the launch has to turn to the Java found on the computer.
  server.rewrite_hosts({"https://api.adoptium.net/", "https://api.azul.com/",
                        "https://api.bell-sw.com/", "https://sap.github.io/"},
                       home);
  settings.use_custom_java = false;
  settings.custom_java_executable.reset();
  save();
  set_fake_game_behaviour(game_dir, 0, 0);
  EXPECT_EQ(launch_json(), json({{"status", "started"}}));
  harness_finish(app);
  EXPECT_EQ(after(recorded_argv(), "--username"), "Steve");
  auto games_log = log_text();
  EXPECT_NE(games_log.find("Java: версии fake-1.0 нужна "), std::string::npos);
}

TEST_F(LaunchTest, LauncherStaysHiddenUntilTheLastGameAndThenExitsWhenAsked) {
  settings.hide_while_gaming = true;
  settings.gpu_high_performance = false;
  save();
  install_fake_version(root, "fake-2.0", fake_modern_document("fake-2.0"));
  auto second_dir = *games_home_dir("fake-2.0", std::nullopt);
  fs::create_directories(second_dir);
  // The game started second ends first: 200 ms against 2500 ms. That gives the moment at which one
  // game closes while another still runs, when the launcher must stay hidden.
  set_fake_game_behaviour(game_dir, 0, 200);
  set_fake_game_behaviour(second_dir, 0, 2500);
  EXPECT_EQ(launch_json("fake-2.0"), json({{"status", "started"}}));
  EXPECT_EQ(launch_json("fake-1.0"), json({{"status", "started"}}));
  EXPECT_EQ(game_process_count.load(), 2u);
  // Set while the games are already running, so the request has to be looked at when the last one
  // ends and not when they start.
  exit_after_games = true;
  harness_finish(app);

  auto log = log_text();
  EXPECT_NE(log.find("Окно: игр запущено 2, лаунчер и так спрятан"), std::string::npos);
  EXPECT_NE(log.find("Окно: игра закрыта, ещё идут 1 — лаунчер пока не показываю"),
            std::string::npos);
  EXPECT_NE(log.find("Окно: все игры закрыты, а лаунчер просили закрыть — выхожу"),
            std::string::npos);
  auto calls = app.calls();
  // Two launches hide the window only once, and because the launcher exits at the end it is not
  // shown again first.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "hide"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "show"), 0);
  EXPECT_EQ(calls.back(), "exit 0");
  EXPECT_EQ(game_process_count.load(), 0u);
}

TEST_F(LaunchTest, TheRowsOwnJavaIsProbedBeforeAnythingElse) {
  // The launcher-wide custom Java is fine; the row's choice comes first and is the one asked.
  auto bits32 = write_text(home.root() / "java32/bin/java",
                           "#!/bin/sh\n"
                           "echo 'openjdk version \"17.0.15\" 2025-04-15' >&2\n"
                           "echo '    sun.arch.data.model = 32' >&2\n");
  fs::permissions(bits32, fs::perms::owner_all);
  // Passes everything on to the working Java, but under a path of its own, so the record of the
  // running game shows whether the row's Java or the launcher-wide one was used.
  auto wrapper = write_text(home.root() / "row-java/bin/java",
                            "#!/bin/sh\nexec " + test_java().string() + " \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  set_fake_game_behaviour(game_dir, 0, 1500);

  LaunchRequest req;
  req.row_id = "row-7";
  req.version_id = "fake-1.0";
  req.nick = "Alex";
  struct Case {
    std::string path, problem;
  };
  // The 32-bit script answers on standard error, as Java does for its version and properties, and
  // reports a data model of 32. It is refused for that, although it runs and exits without an
  // error.
  for (const Case& c : {Case{"/nonexistent/java", "missing"}, Case{bits32.string(), "bits32"}}) {
    SCOPED_TRACE(c.path);
    req.java_path = c.path;
    // Calls launch_game directly, since this test needs a row id that differs from the version and
    // a Java of the row's own.
    auto a = launch_answer(launch_game(app, req));
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->dump(), R"({"status":"badJava","rowId":"row-7","problem":")" + c.problem +
                             R"(","path":")" + c.path + R"("})");
  }
  EXPECT_EQ(running_game_count(), 0u);

  req.java_path = wrapper.string();
  auto started = launch_game(app, req);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(to_json(*started).dump(), R"({"status":"started"})");
  auto games = running_games_snapshot();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].row_id, "row-7");
  EXPECT_EQ(games[0].java_source, "chosen");
  // The running game is recorded under the canonical path, so the expected path is brought to the
  // same form.
  EXPECT_EQ(games[0].java_executable, fs::weakly_canonical(wrapper));
  // The row is what a second launch is refused by, whatever version it asks for.
  req.version_id = "fake-2.0";
  auto again = launch_game(app, req);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), kGameRunningText);
  harness_finish(app);
  EXPECT_EQ(after(recorded_argv(), "--username"), "Alex");
  // Play time is kept under the row, not the version, so two rows with the same version count
  // separately.
  EXPECT_TRUE(load_play_stats().contains("row-7"));
}

// The preparation before a start meets an assets folder it cannot write: the launch ends with
// an error of kind I/O and starts no game.
TEST_F(LaunchTest, AnAssetFolderThatCannotBeWrittenIsAnIoErrorOfTheLaunch) {
  fs::remove_all(root / "assets/indexes");
  // A plain file takes the place of the folder, so nothing can be created below it. Unlike
  // taken-away permissions, this also stops a test run as root.
  write_text(root / "assets/indexes", "in the way");
  LaunchRequest req;
  req.row_id = "fake-1.0";
  req.version_id = "fake-1.0";
  req.nick = "Steve";
  auto r = launch_game(app, req);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::Io)) << r.error();
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  EXPECT_EQ(running_game_count(), 0u);
}

TEST_F(LaunchTest, CancelDuringAStalledJavaDownloadStartsNoGame) {
  namespace tj = vorn::test::java;
  tj::VendorFixture vendors{home};
  // All vendors are put out of reach first and one archive is then offered, so the launch has
  // exactly one download to wait for.
  vendors.down_all();
  auto bytes =
      tj::build_runtime_archive(home.root(), "jdk-17.0.11+9-jre", tj::real_java17(), "17.0.11");
  auto path = vendors.offer("temurin", "17.0.11+9", bytes);
  // One byte a second: the download is still running when the player cancels.
  vendors.server.throttle(path, 1, 1000);
  settings.use_custom_java = false;
  settings.custom_java_executable.reset();
  save();
  set_fake_game_behaviour(game_dir, 0, 0);

  // The launch blocks until it is cancelled, so it needs a thread of its own. The future of
  // std::async also waits when it is destroyed, so an assertion that ends the test early does not
  // leave the launch using a destroyed app.
  auto answer = std::async(std::launch::async, [&] { return launch(); });
  ASSERT_TRUE(app.wait_for_event("java-install-progress", 1, 15000));
  // The progress event can come before the request itself, so this waits up to five more seconds,
  // 500 times 10 ms, for the server to see it.
  for (int i = 0; i < 500 && vendors.server.hits(path) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(vendors.server.hits(path), 1u);
  // Play pressed again while the first launch still prepares: no second game in the folder.
  auto twice = launch();
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(twice.text, kGameRunningText);
  // Counted before the cancel, so that a clear sent earlier is not taken for the one the cancel
  // must cause.
  const auto clears_before = app.events_named("console-progress-clear").size();
  ASSERT_TRUE(test::answer_of(app, "minecraft_operation_cancel", json::object()).ok);
  auto a = answer.get();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Отменено");
  EXPECT_EQ(running_game_count(), 0u);
  EXPECT_EQ(game_process_count.load(), 0u);
  EXPECT_FALSE(fs::exists(game_dir / "fakegame-argv.txt"));
  EXPECT_GT(app.events_named("console-progress-clear").size(), clears_before);
  // Nothing half-downloaded stays behind as a runtime.
  EXPECT_FALSE(fs::exists(*java_runtimes_dir() / "temurin-java17"));

  // The next launch clears the request at its start and goes on.
  vendors.server.throttle(path, bytes.size(), 0);
  // The archive now comes in one piece without delay. That this launch starts shows the earlier
  // cancel request does not linger.
  EXPECT_EQ(launch_json(), json({{"status", "started"}}));
  harness_finish(app);
  EXPECT_TRUE(fs::exists(game_dir / "fakegame-argv.txt"));
}

TEST_F(LaunchTest, AReReleasedVersionAsksFirstAndPlaysOnceDeclined) {
  // The listing gives a hash that differs from the local document's, which is what makes the
  // version look released anew.
  const std::string remote = std::string(40, 'a');
  serve_manifest(json::array(
      {{{"id", "fake-1.0"},
        {"type", "release"},
        {"url", "https://piston-meta.mojang.com/v1/packages/" + remote + "/fake-1.0.json"},
        {"time", "2024-01-01T00:00:00+00:00"},
        {"releaseTime", "2024-01-01T00:00:00+00:00"},
        {"sha1", remote},
        {"complianceLevel", 1}}}));
  auto asked = launch();
  ASSERT_TRUE(asked.ok) << asked.text;
  // ordered_json keeps the keys as they were sent; the plain json type would sort them, and the
  // check that status comes first would mean nothing.
  const auto outcome = nlohmann::ordered_json::parse(asked.text);
  EXPECT_EQ(outcome["status"], "needsOfficialUpdate");
  EXPECT_EQ(outcome["base_version_id"], "fake-1.0");
  EXPECT_EQ(outcome["remote_sha1"], remote);
  EXPECT_EQ(outcome["local_sha1"].get<std::string>().size(), 40u);
  EXPECT_EQ(outcome.begin().key(), "status");
  EXPECT_EQ(running_game_count(), 0u);

  // The refusal names the remote hash as well as the version. The listing is unchanged, so the
  // next launch sees the same difference and starts all the same.
  auto declined = test::answer_of(app, "minecraft_decline_official_version_update",
                                  json{{"baseVersionId", "fake-1.0"}, {"remoteSha1", remote}});
  ASSERT_TRUE(declined.ok) << declined.text;
  EXPECT_EQ(launch_json()["status"], "started");
}

TEST_F(LaunchTest, AnUnchangedChosenJavaIsAskedWhatItIsOnce) {
  const fs::path log = home.root() / "java-args.txt";
  // Writes the arguments of each run as one line and then becomes the real Java, so the file lists
  // every time this Java was started, games included.
  auto java = write_text(home.root() / "counted-java/bin/java",
                         "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nexec " +
                             test_java().string() + " \"$@\"\n");
  fs::permissions(java, fs::perms::owner_all);
  // Puts the file's time an hour back, so that it does not look freshly written when it is first
  // probed.
  fs::last_write_time(java, fs::file_time_type::clock::now() - std::chrono::hours(1));
  settings.custom_java_executable = java.string();
  save();
  set_fake_game_behaviour(game_dir, 0, 0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(launch_json(), json({{"status", "started"}}));
    // The second launch would be refused as already running if the first game were still open.
    wait_for_games_to_end();
  }
  int version = 0, word_size = 0, games = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line == "-version")
      ++version;
    else if (line == "-XshowSettings:properties -version")
      ++word_size;
    else
      ++games;
  }
  // Two launches should leave four lines: one for the version, one for the properties and two
  // games. More of the first two would mean the answers from the first launch were not reused.
  EXPECT_EQ(version, 1);
  EXPECT_EQ(word_size, 1);
  EXPECT_EQ(games, 2);
}

// ---- Play on a version that is not installed yet: the install is a stage of the launch ----

namespace {

LaunchRequest play_request() {
  LaunchRequest req;
  req.row_id = "1.21";
  req.version_id = "1.21";
  req.nick = "Steve";
  return req;
}

// Play on 1.21, cancelled as minecraft_operation_cancel does once the progress line shows key.
Result<LaunchOutcome> launch_cancelled_at(InstallMirror& m, const std::string& key) {
  // Keeps the memory question from ending the launch before it reaches the stage the test wants to
  // cancel.
  skip_memory_check_once = true;
  // The handler sees the progress events of the launch itself, so the cancel comes at the named
  // stage on a fast or slow machine alike, without any waiting by time.
  m.app.on_event = [&](const RecordedEvent& e) {
    if (e.name == "console-progress" && e.payload.value("key", "") == key)
      operation_cancel_requested.store(true);
  };
  auto r = launch_game(m.app, play_request());
  // Both flags belong to the process and are put back here, so that the next test does not begin
  // with a skipped check or a pending cancel.
  skip_memory_check_once = false;
  operation_cancel_requested.store(false);
  return r;
}

// The launch's cancel, as minecraft_operation_cancel gives it, once the install downloads
// assets: the install stops there instead of running to its end under a cancel of its own.
TEST(LaunchInstallsFirst, TheInstallFollowsTheLaunchsCancel) {
  InstallMirror m;
  // The delay on each asset keeps downloads outstanding when the cancel arrives; without it the
  // install could finish before the request is noticed.
  m.publish(/*asset_delay_ms=*/30);
  const auto r = launch_cancelled_at(m, "progress.assetsBytes");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled)) << r.error();
  // This line is logged when an install completes, so its absence shows that the cancel ended the
  // install and not just the steps after it.
  EXPECT_EQ(m.log_text().find("Установка версии 1.21 выполнена успешно"), std::string::npos);
  EXPECT_EQ(running_game_count(), 0u);
}

// 1.21 names a parent that carries its Java; the launch must judge Java by the merged document
// the install hands it, as the install itself did, and not by the child alone.
TEST(LaunchInstallsFirst, TheLaunchGetsTheMergedDocument) {
  InstallMirror m;
  json parent = {
      {"id", "base-1"}, {"javaVersion", {{"majorVersion", 17}}}, {"libraries", json::array()}};
  // The text is made once and used both for the served file and for its SHA-1, so the two always
  // agree.
  const std::string parent_bytes = parent.dump();
  m.server.serve("/piston-meta.mojang.com/v1/packages/p/base-1.json", parent_bytes);
  m.extra_versions.push_back({{"id", "base-1"},
                              {"url", "https://piston-meta.mojang.com/v1/packages/p/base-1.json"},
                              {"sha1", mirror_sha1(parent_bytes)}});
  // With the child's own entry gone, Java 17 can only come from the parent. Judged by the child
  // alone, the log would ask for Java 8, which the last check rules out.
  m.doc.erase("javaVersion");
  m.doc["inheritsFrom"] = "base-1";
  // Published only after the edits, so that the served document and listing contain them.
  m.publish();
  // Stopped once the launch prepares the files: Java has been judged by then.
  const auto r = launch_cancelled_at(m, "progress.checkingFiles");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled)) << r.error();
  const std::string log = m.log_text();
  ASSERT_NE(log.find("Установка версии 1.21 выполнена успешно"), std::string::npos);
  // Once by the install's tail, once by the launch.
  const std::string judged = "Java: версии 1.21 нужна Java 17 или новее";
  // The second search begins one character past the first match and so needs another occurrence; a
  // single line from the install would not be enough.
  const auto first = log.find(judged);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(judged, first + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("Java: версии 1.21 нужна Java 8 или новее"), std::string::npos);
}

}  // namespace
