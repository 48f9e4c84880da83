// Playing a library row end to end, with the machine's Java running the fake game: in this
// process through the dispatcher, and through build/vorn-cmd while a game runs.
#include "launcher/launch/instance_launch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/instances/instance_prefs.h"
#include "launcher/instances/nbt.h"
#include "launcher/launch/game_watch.h"
#include "launcher/launch/launch_tweaks.h"
#include "support/cmd_runner.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/fake_game.h"
#include "support/fixture_server.h"
#include "support/harness.h"
#include "support/library_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

// Serves both as the game version's id and as the row id of its primary instance, so the same
// string finds the folder, the play stats and the source of the copy.
constexpr const char* kVersion = "old-1.0";
// The one refusal shared by a second launch, deletion, and the mod and content commands while the
// row's game runs.
const std::string kRunning = "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз";

// Gives each test a fresh home with one installed legacy version and one copy of it. Most tests
// act on the copy and use the primary to show that the two stay apart.
class InstanceLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The official listing comes from loopback and names none of the fake versions.
    mojang.rewrite_hosts({"https://piston-meta.mojang.com/"}, lib.home);
    mojang.serve_json(
        "/piston-meta.mojang.com/mc/game/version_manifest_v2.json",
        {{"latest", {{"release", kVersion}, {"snapshot", kVersion}}}, {"versions", json::array()}});
    harness_start(app);
    // Libraries and natives of the legacy version live in its primary folder.
    install_fake_legacy_version(lib.games, kVersion);
    fs::create_directories(lib.home_of(kVersion));
    write_text(lib.home_of(kVersion) / "options.txt", "from the primary\n");
    // These flags live outside the fixture, so a value left by an earlier test in the same process
    // would otherwise carry over into this one.
    skip_memory_check_once = false;
    skip_launch_tweaks_once = false;
    copy = call_ok("instances_create_copy",
                   {{"sourceVersionId", kVersion}, {"label", "Моя"}})["rowId"];
    // The copy's own Java: nothing launcher-wide is set, so only the row's choice can run.
    ASSERT_TRUE(
        change_instance_prefs(copy, [](InstancePrefs& p) { p.java_path = test_java().string(); }));
  }
  void TearDown() override { harness_finish(app); }

  // A refused call marks the test as failed but doesn't stop it: the caller gets a null json and
  // goes on. Use it where success is a precondition, and answer_of where the refusal text is what
  // matters.
  json call_ok(std::string_view name, const json& args) {
    auto a = test::answer_of(app, name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.text;
    return a.ok ? json::parse(a.text) : json();
  }
  cmd::Answer launch(const std::string& row, const std::string& nick = "Steve") {
    return test::answer_of(app, "instances_launch_row", json{{"rowId", row}, {"nick", nick}});
  }
  // Reads back what the fake game wrote about its own start. A line such as user.dir=/x is split
  // at the first equals sign, and the line after an option such as --gameDir is stored as that
  // option's value. Without the file the map is empty, so a lookup gives an empty string and the
  // comparison fails.
  std::map<std::string, std::string> recorded(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::ifstream f(dir / "fakegame-argv.txt");
    std::string line, previous;
    while (std::getline(f, line)) {
      if (auto eq = line.find('='); eq != std::string::npos && !line.starts_with("-"))
        out[line.substr(0, eq)] = line.substr(eq + 1);
      if (previous.starts_with("--")) out[previous] = line;
      previous = line;
    }
    return out;
  }

  // Members are destroyed in reverse order, so the home outlives the server and the app that work
  // on it.
  LibraryHome lib;
  FixtureServer mojang;
  FakeApp app;
  std::string copy;
};

TEST_F(InstanceLaunch, ACopyPlaysInItsOwnFolderWithTheSharedFiles) {
  const fs::path own = lib.copy_dir(copy);
  set_fake_game_behaviour(own, 0, 300);
  // The spaces around the id check that it is trimmed: the stats and events below are expected
  // under the bare id.
  EXPECT_EQ(launch(" " + copy + " ").text, R"({"status":"started"})");
  // The launch answers once the game has started, so the run has to finish before its record, log
  // lines and second event can be relied on.
  harness_finish(app);

  auto seen = recorded(own);
  EXPECT_EQ(seen["user.dir"], own.string());
  EXPECT_EQ(seen["--gameDir"], own.string());
  EXPECT_EQ(seen["--assetsDir"], (lib.games / "assets").string());
  const fs::path primary = lib.home_of(kVersion);
  EXPECT_EQ(seen["java.library.path"], (primary / "natives").string());
  EXPECT_EQ(seen["java.class.path"],
            (primary / "libraries/com/example/lib/1.0/lib-1.0.jar").string() + ":" +
                (lib.games / "versions/old-1.0/old-1.0.jar").string());
  EXPECT_FALSE(fs::exists(primary / "fakegame-argv.txt"));

  auto stats = load_play_stats();
  ASSERT_TRUE(stats.contains(copy));
  EXPECT_GT(stats[copy].last_played, 0);
  EXPECT_FALSE(stats.contains(kVersion));
  auto events = app.events_named("play-stats-changed");
  // One event comes while the game runs and one after it ends, both carrying the row id.
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) EXPECT_EQ(e.payload, copy);
  const std::string log = read_text(lib.log());
  EXPECT_NE(log.find("[MC Моя stdout] [12:00:00] [main/INFO]: Setting user: Steve"),
            std::string::npos);
  json listed = call_ok("instances_list", json::object())["rows"][1];
  EXPECT_EQ(listed["rowId"], copy);
  EXPECT_EQ(listed["lastPlayed"], stats[copy].last_played);
}

TEST_F(InstanceLaunch, ARowNeedsAnIdANickAndToExist) {
  EXPECT_EQ(launch("   ").text, "Не выбрана сборка");
  EXPECT_EQ(launch(copy, " ").text, "Не выбран ник");
  // An unknown id and one shaped like a path to another folder get the same answer.
  EXPECT_EQ(launch("c0000000000000000").text, "Сборка не найдена");
  EXPECT_EQ(launch("../old-1.0").text, "Сборка не найдена");
  // The row's own chosen Java is probed before anything starts.
  const std::string gone = (lib.home.root() / "no/java").string();
  ASSERT_TRUE(change_instance_prefs(copy, [&](InstancePrefs& p) { p.java_path = gone; }));
  // The answer is compared as text, so key order counts. Plain json would sort the keys and put
  // path first; ordered_json keeps them as written, with status first.
  EXPECT_EQ(launch(copy).text,
            nlohmann::ordered_json(
                {{"status", "badJava"}, {"rowId", copy}, {"problem", "missing"}, {"path", gone}})
                .dump());
  EXPECT_EQ(running_game_count(), 0u);
}

TEST_F(InstanceLaunch, DeleteAndLaunchNeverOverlap) {
  {
    // The row stays busy for as long as this object lives, so the braces matter: the launch after
    // them has to succeed. The label given here is quoted in the refusal.
    auto deleting = take_row_busy(copy, "Удаление сборки");
    ASSERT_TRUE(deleting);
    EXPECT_EQ(launch(copy).text,
              "Со сборкой сейчас идёт «Удаление сборки» — подожди, пока закончится");
  }
  set_fake_game_behaviour(lib.copy_dir(copy), 0, 1500);
  // The answer comes while the game is still running, so the delete and the second launch right
  // after it both meet a running row. Once harness_finish returns, the same delete goes through.
  EXPECT_EQ(launch(copy).text, R"({"status":"started"})");
  EXPECT_EQ(test::answer_of(app, "instances_delete", json{{"rowId", copy}}).text, kRunning);
  EXPECT_EQ(launch(copy).text, kRunning);
  harness_finish(app);
  EXPECT_EQ(test::answer_of(app, "instances_delete", json{{"rowId", copy}}).text, "null");
  EXPECT_FALSE(fs::exists(lib.copy_dir(copy)));
}

TEST_F(InstanceLaunch, HarnessGuardsARunningRow) {
  const fs::path own = lib.copy_dir(copy);
  set_fake_game_behaviour(own, 0, 2500);
  // The jar is both on disk and recorded as project p, so the mod and content commands below have
  // a real target and only the running game stands in their way.
  write_text(own / "mods/a.jar", "a");
  write_text(own / ".vorn/content.json",
             R"({"projects": {"p": {"versionId": "v", "fileName": "a.jar", "folder": "mods"}}})");
  const std::string row = json{{"rowId", copy}}.dump();
  // The first wait-event holds the calls back until the row counts as played, and the one with 2
  // holds the last delete until the game has ended. Waits give no answers: one start and five
  // calls make the six, with the four refusals at 1 to 4.
  auto run = run_harness_script(
      vorn_cmd_path(),
      {"start instances_launch_row " + json{{"rowId", copy}, {"nick", "Alex"}}.dump(),
       "wait-event play-stats-changed", "wait", "call instances_delete " + row,
       "call instance_mod_set_enabled " +
           json{{"rowId", copy}, {"file", "a.jar"}, {"enabled", false}}.dump(),
       "call instance_mods_remove " + json{{"rowId", copy}, {"files", {"a.jar"}}}.dump(),
       "call content_remove " + json{{"rowId", copy}, {"projectId", "p"}}.dump(),
       "wait-event play-stats-changed 2", "call instances_delete " + row},
      lib.home.root());
  ASSERT_EQ(run.answers.size(), 6u) << run.errors;
  EXPECT_EQ(run.answers[0].text, R"({"status":"started"})");
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(run.answers[i].text, kRunning) << i;
  EXPECT_EQ(run.answers[5].text, "null");
  EXPECT_EQ(run.exit_code, 1);  // the refused calls
  std::vector<std::string> stats_events;
  for (const auto& e : run.events)
    if (e.starts_with("play-stats-changed ")) stats_events.push_back(e);
  EXPECT_EQ(stats_events, std::vector<std::string>(2, "play-stats-changed \"" + copy + "\""));
  EXPECT_FALSE(fs::exists(own));
}

// A server picked in the catalogue joins the copy's list as the command trimmed it; a blank one
// leaves the list alone, and the game starts either way.
TEST_F(InstanceLaunch, APickedServerJoinsTheListTrimmed) {
  const fs::path own = lib.copy_dir(copy);
  // Each launch runs to its end before the next, because a row that is still running would be
  // refused.
  auto play = [&](const json& server, const json& name) {
    set_fake_game_behaviour(own, 0, 0);
    const auto a = test::answer_of(
        app, "instances_launch_row",
        json{{"rowId", copy}, {"nick", "Steve"}, {"server", server}, {"serverName", name}});
    harness_finish(app);
    return a.text;
  };
  EXPECT_EQ(play("  ", " Srv "), R"({"status":"started"})");
  EXPECT_FALSE(fs::exists(own / "servers.dat"));
  EXPECT_EQ(play(" new.example ", " Srv "), R"({"status":"started"})");
  auto list = read_servers_dat(own);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Srv");
  EXPECT_EQ(list[0].ip, "new.example");
  // The newest pick is expected at the front, ahead of new.example, which makes two entries.
  EXPECT_EQ(play(" other.example ", "   "), R"({"status":"started"})");
  list = read_servers_dat(own);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "other.example");  // no name: the address stands for it
  EXPECT_EQ(list[0].ip, "other.example");
}

TEST_F(InstanceLaunch, AFollowingRowAsksFirstAndANewRowGetsTheLastPlayedControls) {
  // Replaces the empty listing from SetUp, so a release newer than the copy's own version exists.
  // Together with the release track set below, that makes the launch ask instead of start.
  mojang.serve_json("/piston-meta.mojang.com/mc/game/version_manifest_v2.json",
                    {{"latest", {{"release", "1.21"}, {"snapshot", "1.21"}}},
                     {"versions",
                      {{{"id", "1.21"}, {"releaseTime", "2024-06-13T08:24:03+00:00"}},
                       {{"id", kVersion}, {"releaseTime", "2013-04-01T00:00:00+00:00"}}}}});
  ASSERT_TRUE(
      change_instance_prefs(copy, [](InstancePrefs& p) { p.track = InstanceTrack::Release; }));
  const fs::path own = lib.copy_dir(copy);
  set_fake_game_behaviour(own, 0, 0);
  EXPECT_EQ(launch(copy).text, nlohmann::ordered_json({{"status", "needsTrackUpdate"},
                                                       {"rowId", copy},
                                                       {"current", kVersion},
                                                       {"latest", "1.21"},
                                                       {"track", "release"},
                                                       {"hasMods", false},
                                                       {"backupWorlds", false}})
                                   .dump());
  EXPECT_FALSE(fs::exists(own / "fakegame-argv.txt"));
  EXPECT_EQ(running_game_count(), 0u);

  // The player stays: the launch goes on, and the copy's first settings are the controls of
  // the instance played last.
  write_text(lib.home_of(kVersion) / "options.txt",
             "version:3337\nkey_key.jump:key.keyboard.j\nfov:1.0\n");
  // The question above started no game, so this record makes the primary the instance played last
  // and its options.txt the source of the controls.
  ASSERT_TRUE(record_play_start(kVersion, 100));
  EXPECT_EQ(call_ok("transfer_set_copy_controls", {{"enabled", true}})["copyControlsToNew"], true);
  // The refusal names both the row and the version; after it the same launch no longer asks about
  // 1.21.
  call_ok("instances_track_decline", {{"rowId", copy}, {"version", "1.21"}});
  EXPECT_EQ(launch(copy).text, R"({"status":"started"})");
  harness_finish(app);
  // Only the version and key lines arrive; fov:1.0 is a setting but not a control, so it stays
  // behind.
  EXPECT_EQ(read_text(own / "options.txt"), "version:3337\nkey_key.jump:key.keyboard.j\n");
  EXPECT_TRUE(fs::exists(own / "fakegame-argv.txt"));
}

}  // namespace
}  // namespace vorn
