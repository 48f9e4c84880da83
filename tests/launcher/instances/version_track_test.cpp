/*
 * Drives version tracking for instance copies from the served manifest to the switched copy. A
 * local server plays the manifest host; the tests change what it serves, then ask whether a launch
 * would raise a question, decline it, set or clear a track, or apply a version. The copy's
 * preferences hold the track and the declined version, while its source version tells what it
 * plays, so most checks read both after a call. TrackApply builds on the VersionTrack fixture and
 * adds a snapshot copy with worlds, because applying a version there makes a backup first.
 */
#include "launcher/instances/version_track.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instance_prefs.h"
#include "launcher/instances/instances.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/library_home.h"
#include "support/running_game.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_text;
using test::write_text;

// The real host is the first path segment here, matching the host that SetUp rewrites to the local
// server.
const std::string kManifestPath = "/piston-meta.mojang.com/mc/game/version_manifest_v2.json";

// Latest ids need not appear in times, and times keeps its order. Tests use the first to build a
// latest version with no date.
json manifest(const std::string& release, const std::string& snapshot,
              const std::vector<std::pair<std::string, std::string>>& times) {
  json versions = json::array();
  for (const auto& [id, when] : times) versions.push_back({{"id", id}, {"releaseTime", when}});
  return {{"latest", {{"release", release}, {"snapshot", snapshot}}}, {"versions", versions}};
}

TEST(VersionTrackManifest, LatestIdsAndReleaseTimes) {
  // The blanks around 1.21 are trimmed from the result.
  const json m = manifest(" 1.21 ", "24w19a", {{"1.21", "2024-06-13T08:24:03+00:00"}});
  EXPECT_EQ(*pick_latest_for_track(m, InstanceTrack::Release), "1.21");
  EXPECT_EQ(*pick_latest_for_track(m, InstanceTrack::Snapshot), "24w19a");
  const std::string none = "В списке версий Mojang нет последней версии";
  // Wrong shapes, a blank id, a path-like id and an id with a loader in it all end in the same
  // error, so a caller sees one failure for an unusable latest version.
  for (const json& bad :
       {json::array(), json{{"latest", "1.21"}}, json{{"latest", {{"release", 5}}}},
        json{{"latest", {{"release", "  "}}}}, json{{"latest", {{"release", "../x"}}}},
        json{{"latest", {{"release", "1.21-fabric"}}}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(pick_latest_for_track(bad, InstanceTrack::Release).error().text(), none);
  }

  // The non-object entry is skipped. 10:24:03+02:00 is 08:24:03 UTC, hence equal to x below, and
  // the later entry for a is ignored. The time of b has a space, a lower-case z and a fraction,
  // and still lands 500 ms after a.
  const json times = {{"versions",
                       {"junk",
                        {{"id", "a"}, {"releaseTime", "2024-06-13T10:24:03+02:00"}},
                        {{"id", "a"}, {"releaseTime", "1999-01-01T00:00:00Z"}},
                        {{"id", "b"}, {"releaseTime", "2024-06-13 08:24:03.5z"}},
                        {{"id", "c"}, {"releaseTime", "yesterday"}},
                        {{"id", "d"}}}}};
  auto a = version_release_time(times, "a");
  auto same = version_release_time(manifest("", "", {{"x", "2024-06-13T08:24:03+00:00"}}), "x");
  ASSERT_TRUE(a && same);
  EXPECT_EQ(*a, *same);  // the first entry of an id, compared as instants
  EXPECT_EQ(*version_release_time(times, "b") - *a, std::chrono::milliseconds(500));
  // In turn: an unreadable time, no time, an unknown id, and an id that differs from a by case
  // alone.
  for (const char* id : {"c", "d", "e", "A"}) EXPECT_FALSE(version_release_time(times, id)) << id;
  EXPECT_FALSE(version_release_time(json::array(), "a"));
}

// Starts each test with a copy of 1.20.1 that follows releases while 1.21 is served as the latest,
// so a question is due from the outset. The discord_hidden preference has nothing to do with
// tracking; it is set so that tests can see it survive changes to the track and the declined
// version.
class VersionTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the first question, or the manifest request would go to the real host.
    mojang.rewrite_hosts({"https://piston-meta.mojang.com/"}, lib.home);
    lib.install("1.20.1");
    serve("1.21", "24w19a");
    copy = made(create_instance_copy("1.20.1", "Следит", std::nullopt));
    ASSERT_TRUE(change_instance_prefs(copy, [](InstancePrefs& p) {
      p.track = InstanceTrack::Release;
      p.discord_hidden = true;
    }));
  }
  // Replaces the whole manifest. The release_time argument dates the release alone; the other
  // three entries keep fixed dates. By default 1.21 is dated a year after 1.20.1, which makes it
  // newer.
  void serve(const std::string& release, const std::string& snapshot,
             const std::string& release_time = "2024-06-13T08:24:03+00:00") {
    mojang.serve_json(kManifestPath, manifest(release, snapshot,
                                              {{"24w19a", "2024-05-08T12:00:00+00:00"},
                                               {release, release_time},
                                               {"1.20.1", "2023-06-12T13:25:51+00:00"},
                                               {"23w51b", "2023-12-18T14:00:00+00:00"}}));
  }
  // Records a failure without stopping the test and gives back an empty id.
  std::string made(const Result<NewInstanceCopy>& c) {
    EXPECT_TRUE(c) << c.error();
    return c ? c->id : "";
  }
  // Gives "none" when there is no question. That is not valid JSON, so a test that parses the
  // result fails at once if the question is missing.
  std::string question(const std::string& row) {
    auto q = tracking_question(row);
    return q ? track_question_to_json(*q).dump() : "none";
  }
  // Called before serving a 503, so that a manifest saved earlier cannot answer in place of the
  // failing server.
  void drop_saved_manifest() { fs::remove(*launcher_versions_dir() / "version_manifest_v2.json"); }

  test::LibraryHome lib;
  test::FixtureServer mojang;
  test::FakeApp app;
  std::string copy;
};

TEST_F(VersionTrack, TheLaunchAsksOnlyForANewerUndeclinedVersion) {
  const std::string asks = json{
      {"status", "needsTrackUpdate"}, {"rowId", copy},
      {"current", "1.20.1"},          {"latest", "1.21"},
      {"track", "release"},           {"hasMods", false},
      {"backupWorlds", false}}.dump();
  // nlohmann's plain json sorts keys; the question keeps the interface's order.
  EXPECT_EQ(json::parse(question(copy)), json::parse(asks));
  // Parsing loses key order, so the order is checked on the raw text.
  EXPECT_TRUE(question(copy).starts_with(R"({"status":"needsTrackUpdate","rowId":")"));

  // Both arguments carry blanks; the checks below find the row and a stored "1.21", so the command
  // trims them.
  EXPECT_EQ(test::call(app, "instances_track_decline",
                       json{{"rowId", " " + copy}, {"version", " 1.21 "}}.dump())
                .text,
            "null");
  EXPECT_EQ(question(copy), "none");
  EXPECT_EQ(*get_instance_prefs(copy).declined_version, "1.21");
  EXPECT_TRUE(get_instance_prefs(copy).discord_hidden);
  // Declining silences that one version. 1.21.1 is not the declined 1.21, so the question comes
  // back.
  serve("1.21.1", "24w19a");
  EXPECT_EQ(json::parse(question(copy))["latest"], "1.21.1");

  // The same instant written with two offsets is not newer; neither is an older latest.
  serve("1.21", "24w19a", "2023-06-12T15:25:51+02:00");
  // 15:25:51+02:00 is 13:25:51 UTC, the very instant of 1.20.1. The declined 1.21 has to go first,
  // or it would explain the silence and the date comparison would go untested.
  ASSERT_TRUE(change_instance_prefs(copy, [](InstancePrefs& p) { p.declined_version.reset(); }));
  EXPECT_EQ(question(copy), "none");
  serve("1.21", "24w19a", "2020-01-01T00:00:00Z");
  EXPECT_EQ(question(copy), "none");
  // A latest id the manifest cannot date raises nothing; a current one it cannot date is older.
  mojang.serve_json(kManifestPath, manifest("1.22", "x", {{"1.20.1", "2023-06-12T13:25:51Z"}}));
  EXPECT_EQ(question(copy), "none");
  mojang.serve_json(kManifestPath, manifest("1.22", "x", {{"1.22", "2025-01-01T00:00:00Z"}}));
  EXPECT_EQ(json::parse(question(copy))["latest"], "1.22");
  // A row without a track is never asked.
  ASSERT_TRUE(instances_track_set(copy, std::nullopt));
  EXPECT_EQ(question(copy), "none");
}

TEST_F(VersionTrack, SnapshotQuestionsTellOfModsAndWorlds) {
  // The served manifest dates 23w51b to December 2023 and 24w19a to May 2024, so the latest
  // snapshot counts as newer.
  const std::string snap = made(create_instance_copy("23w51b", "Снапшот", std::nullopt));
  ASSERT_TRUE(instances_track_set(snap, InstanceTrack::Snapshot));
  // The upper-case extension shows that mods are recognised whatever the case of .jar.
  write_text(lib.copy_dir(snap) / "mods/a.JAR", "m");
  fs::create_directories(lib.copy_dir(snap) / "saves/World");
  const json q = json::parse(question(snap));
  EXPECT_EQ(q["latest"], "24w19a");
  EXPECT_EQ(q["track"], "snapshot");
  EXPECT_EQ(q["hasMods"], true);
  EXPECT_EQ(q["backupWorlds"], true);
  // A release copy is never told about a backup, worlds or not.
  fs::create_directories(lib.copy_dir(copy) / "saves/World");
  EXPECT_EQ(json::parse(question(copy))["backupWorlds"], false);
}

TEST_F(VersionTrack, NoManifestNoQuestionButALogLine) {
  drop_saved_manifest();
  mojang.serve(kManifestPath, "down", 503);
  EXPECT_EQ(question(copy), "none");
  const std::string log = read_text(lib.log());
  // A failed lookup does not block the launch. The log names the row, the reason in parentheses
  // and the version that starts instead.
  EXPECT_NE(log.find("Сборка " + copy + ": не узнать последнюю версию ("), std::string::npos)
      << log;
  EXPECT_NE(log.find(") — запускаю 1.20.1"), std::string::npos);
}

TEST_F(VersionTrack, CreatingAFollowingCopy) {
  drop_saved_manifest();
  mojang.serve(kManifestPath, "down", 503);
  // The latest version has to be known before a copy can be made, so a failed lookup refuses the
  // command with a message for the player.
  EXPECT_EQ(test::call(app, "instances_create_tracking", R"({"label":"","track":"release"})").text,
            "Не получилось узнать последнюю версию — проверь интернет и попробуй ещё раз.");
  serve("1.21", "24w19a");
  auto a = test::call(app, "instances_create_tracking",
                      R"({"label":"T","nick":"Alex","track":"release"})");
  ASSERT_TRUE(a.ok) << a.text;
  const json row = json::parse(a.text);
  // The track is resolved at creation: the copy stores the concrete id 1.21 as its source, and the
  // track goes into the preferences file.
  EXPECT_EQ(row["sourceVersionId"], "1.21");
  EXPECT_EQ(row["nick"], "Alex");
  EXPECT_EQ(row["kind"], "copy");
  EXPECT_NE(read_text(lib.prefs()).find("\"track\": \"release\""), std::string::npos);
  EXPECT_TRUE(fs::is_directory(lib.copy_dir(row["rowId"])));
  EXPECT_TRUE(fs::is_empty(lib.copy_dir(row["rowId"])));
  EXPECT_FALSE(
      test::call(app, "instances_create_tracking", R"({"label":"T","track":"weekly"})").ok);
}

TEST_F(VersionTrack, SettingATrack) {
  const std::string own = "Следить за новыми версиями может только своя сборка";
  const std::string loader = "Следить за новыми версиями может только сборка без загрузчика модов";
  // Sends the track in three ways: a string sets it, nullptr sends an explicit null, and a
  // discarded value leaves the key out of the arguments. The last two both clear the track.
  auto set = [&](const std::string& row, const json& track) {
    json args = {{"rowId", row}};
    if (!track.is_discarded()) args["track"] = track;
    return test::call(app, "instances_track_set", args.dump()).text;
  };
  const json none = json(json::value_t::discarded);
  // A row that is not a copy may not follow versions. The empty id gets the same answer when a
  // track is given; the blank id with a null track is refused as empty instead.
  EXPECT_EQ(set("1.20.1", "release"), own);
  EXPECT_EQ(set("", "release"), own);
  EXPECT_EQ(set(" ", nullptr), "Пустой id");
  EXPECT_EQ(set("c0000000000000000", nullptr), "null");  // any row may be cleared
  EXPECT_EQ(set(copy, "weekly"),
            "invalid args `track` for command `instances_track_set`: unknown variant \"weekly\", "
            "expected `release` or `snapshot`");
  const std::string fabric = made(create_instance_copy("1.20.1-fabric", "F", std::nullopt));
  const std::string upper = made(create_instance_copy("1.20.1-FABRIC", "U", std::nullopt));
  EXPECT_EQ(set(fabric, "release"), loader);
  // The loader check is case-sensitive: -fabric is refused, while -FABRIC passes as a plain
  // version.
  EXPECT_EQ(set(upper, "snapshot"), "null");
  EXPECT_EQ(get_instance_prefs(upper).track, InstanceTrack::Snapshot);

  // Dropping the track drops the declined version; an entry back at its defaults disappears.
  ASSERT_TRUE(instances_track_decline(upper, "24w19a"));
  EXPECT_EQ(set(upper, none), "null");
  EXPECT_FALSE(read_text(lib.prefs()).contains(upper));
  EXPECT_EQ(set(copy, nullptr), "null");
  // Unlike the entry above, this one still holds a non-default value, so it stays, with the track
  // gone from it.
  EXPECT_EQ(instance_prefs_to_json(get_instance_prefs(copy)).dump(), R"({"discordHidden":true})");

  // Both arguments are blank here, and the error names the version, so the version is checked
  // before the row.
  EXPECT_EQ(test::call(app, "instances_track_decline", R"({"rowId":"","version":" "})").text,
            "Пустая версия");
  EXPECT_EQ(test::call(app, "instances_track_decline", R"({"rowId":" ","version":"1"})").text,
            "Пустой id");
}

// Adds a snapshot copy on 23w51b with two worlds, one with files and one empty. It also declines
// 24w18a, which gives the tests a value that a successful apply must clear and a refused one must
// keep.
class TrackApply : public VersionTrack {
 protected:
  void SetUp() override {
    VersionTrack::SetUp();
    home_tz();
    snap = made(create_instance_copy("23w51b", "Снапшот", std::nullopt));
    ASSERT_TRUE(instances_track_set(snap, InstanceTrack::Snapshot));
    const fs::path dir = lib.copy_dir(snap);
    write_text(dir / "saves/A/region/r.0.0.mca", "r");
    write_text(dir / "saves/A/session.lock", "l");
    fs::create_directories(dir / "saves/B");
    ASSERT_TRUE(instances_track_decline(snap, "24w18a"));
  }
  void home_tz() {
    // Archive names are expected to read 14-03-07 for 14:03:07Z, which holds in UTC. The tzset
    // call makes the C library take up the changed TZ.
    lib.home.set_env("TZ", "UTC");
    ::tzset();
  }
  core::SystemTime may_9() {
    core::SystemTime t;
    EXPECT_TRUE(core::parse_rfc3339("2024-05-09T14:03:07Z", t));
    return t;
  }
  // Looks the copy up afresh, so it shows the stored state. The row must exist, as the result is
  // dereferenced unchecked.
  std::string source_of(const std::string& row) {
    return (*find_instance_copy(row))->source_version_id;
  }

  std::string snap;
};

TEST_F(TrackApply, ASnapshotCopyBacksUpItsWorldsThenSwitches) {
  auto applied = instances_track_apply(snap, "24w19a", may_9());
  ASSERT_TRUE(applied) << applied.error();
  // The archive is named after the version being left, 23w51b, not the one switched to.
  const fs::path archive = lib.copy_dir(snap) / "backups/worlds-2024-05-09_14-03-07-23w51b.zip";
  // The ordered type keeps version ahead of backup; plain json would sort backup first and the
  // text would differ.
  EXPECT_EQ(to_json(*applied).dump(),
            nlohmann::ordered_json({{"version", "24w19a"}, {"backup", archive.string()}}).dump());
  EXPECT_TRUE(fs::is_regular_file(archive));
  EXPECT_EQ(source_of(snap), "24w19a");
  EXPECT_FALSE(get_instance_prefs(snap).declined_version);
  EXPECT_EQ(get_instance_prefs(snap).track, InstanceTrack::Snapshot);

  // The version it plays already: no backup, only the declined version goes.
  ASSERT_TRUE(instances_track_decline(snap, "x"));
  EXPECT_EQ(to_json(*instances_track_apply(snap, "24w19a", may_9())).dump(),
            R"({"version":"24w19a","backup":null})");
  EXPECT_FALSE(get_instance_prefs(snap).declined_version);

  // Through the command, with the clock of the moment; it trims the row and the version.
  auto a = test::call(app, "instances_track_apply",
                      json{{"rowId", " " + snap + " "}, {"version", " 24w20a "}}.dump());
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(json::parse(a.text)["version"], "24w20a");
  // The copy moved to 24w19a above, so this second backup carries that id.
  EXPECT_TRUE(json::parse(a.text)["backup"].get<std::string>().ends_with("-24w19a.zip"));
  EXPECT_EQ(source_of(snap), "24w20a");
}

TEST_F(TrackApply, AReleaseCopyIsNeverBackedUp) {
  // A world is present, so the missing backup comes from the release track and not from an empty
  // saves folder.
  fs::create_directories(lib.copy_dir(copy) / "saves/World");
  EXPECT_EQ(to_json(*instances_track_apply(copy, "1.21", may_9())).dump(),
            R"({"version":"1.21","backup":null})");
  EXPECT_EQ(source_of(copy), "1.21");
  EXPECT_FALSE(fs::exists(lib.copy_dir(copy) / "backups"));
}

TEST_F(TrackApply, RefusalsChangeNothing) {
  struct Case {
    std::string row;
    std::string version;
    std::string error;
  };
  // A copy without a track and an id that belongs to no copy get the same refusal, since neither
  // has a track in its preferences.
  const std::string untracked = made(create_instance_copy("1.20.1", "Стоит", std::nullopt));
  for (const Case& c : {
           Case{snap, "", "Пустая версия"},
           Case{snap, "../x", "Некорректный id версии: «../x»"},
           Case{snap, "a/b", "Некорректный id версии: «a/b»"},
           Case{snap, "1.21-fabric",
                "Следить за новыми версиями может только сборка без загрузчика модов"},
           Case{untracked, "1.21", "Эта сборка не следит за новыми версиями"},
           Case{"c0000000000000000", "1.21", "Эта сборка не следит за новыми версиями"},
       }) {
    SCOPED_TRACE(c.row + " " + c.version);
    auto r = instances_track_apply(c.row, c.version, may_9());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
  // A version of blanks only is none: the command trims it.
  EXPECT_EQ(
      test::call(app, "instances_track_apply", json{{"rowId", snap}, {"version", "   "}}.dump())
          .text,
      "Пустая версия");
  // A primary row with a track is no copy: the switch finds none to change.
  ASSERT_TRUE(
      change_instance_prefs("1.20.1", [](InstancePrefs& p) { p.track = InstanceTrack::Release; }));
  EXPECT_EQ(instances_track_apply("1.20.1", "1.21", may_9()).error().text(), "Сборка не найдена");

  {
    // The block ends the fake game before the next check, which needs the row to be free of it.
    test::FakeRunningGame running(snap);
    EXPECT_EQ(instances_track_apply(snap, "24w19a", may_9()).error().text(),
              "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз");
  }
  {
    // The label given here is quoted in the refusal. The handle must outlive the call, as the row
    // is busy while it is held.
    auto held = take_row_busy(snap, "Перенос в сборку");
    ASSERT_TRUE(held);
    EXPECT_EQ(instances_track_apply(snap, "24w19a", may_9()).error().text(),
              "Со сборкой сейчас идёт «Перенос в сборку» — подожди, пока закончится");
  }
  // One check after all the refusals: source, declined version and the absent backups folder show
  // that none of them got as far as a backup or a switch.
  EXPECT_EQ(source_of(snap), "23w51b");
  EXPECT_EQ(*get_instance_prefs(snap).declined_version, "24w18a");
  EXPECT_FALSE(fs::exists(lib.copy_dir(snap) / "backups"));
}

TEST_F(TrackApply, AFailedBackupKeepsTheOldVersion) {
  // A pipe cannot go into an archive, so the backup fails partway through the worlds.
  ASSERT_EQ(::mkfifo((lib.copy_dir(snap) / "saves/A/pipe").c_str(), 0644), 0);
  auto r = instances_track_apply(snap, "24w19a", may_9());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Не удалось сохранить копию миров: ")) << r.error();
  // The backups folder was made, but no partial archive is left in it.
  EXPECT_TRUE(fs::is_empty(lib.copy_dir(snap) / "backups"));
  // The backup comes before the switch, so its failure leaves both the source version and the
  // declined version as they were.
  EXPECT_EQ(source_of(snap), "23w51b");
  EXPECT_EQ(*get_instance_prefs(snap).declined_version, "24w18a");
}

}  // namespace
}  // namespace vorn
