// An instance's files, mods and installed content as the interface reaches them, each check
// run in this process and through build/vorn-cmd.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "launcher/base/running_games.h"
#include "support/cmd_runner.h"
#include "support/fake_app.h"
#include "support/library_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

// Sets access and modification time alike, on a link itself rather than its target. Negative
// seconds give a date before 1970. The ASSERT ends only this helper, so the calling test runs on
// after a failure.
void set_mtime(const fs::path& p, std::int64_t unix_seconds) {
  struct timespec times[2] = {{unix_seconds, 0}, {unix_seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Keeps the order of the list, so comparing the result checks sorting as well as content.
std::vector<std::string> names_of(const json& list, const char* key) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e[key]);
  return out;
}

// Each test runs once per Through value, and run sends the command either to the dispatcher or to
// vorn-cmd. ok and err wrap run and expect success or failure, so the tests mostly state only
// arguments and results.
class InstanceFiles : public ::testing::TestWithParam<Through> {
 protected:
  void SetUp() override {
    lib.install("1.20.1-fabric");
    game = lib.home_of("1.20.1-fabric");
    fs::create_directories(game);
    opened = lib.home.root() / "opened.txt";
    const fs::path opener = lib.home.root() / "opener.sh";
    // Stands in for the desktop's opener: each call appends its two arguments as one line, such as
    // "open /path/latest.log". It needs the execute permission, and the variable must be set
    // before a command opens anything.
    write_text(opener, "#!/bin/sh\necho \"$1 $2\" >> " + opened.string() + "\n");
    fs::permissions(opener, fs::perms::owner_all);
    lib.home.set_env("VORN_OPENER", opener.string());
  }
  cmd::Answer run(std::string_view name, const json& args) {
    return run_command(GetParam(), app, vorn_cmd_path(), name, args.dump());
  }
  // Returns a null json after a failure instead of parsing the error text, which would throw and
  // hide the recorded message.
  json ok(std::string_view name, const json& args) {
    auto a = run(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.text;
    return a.ok ? json::parse(a.text) : json();
  }
  std::string err(std::string_view name, const json& args) {
    auto a = run(name, args);
    EXPECT_FALSE(a.ok) << name << " answered " << a.text;
    return a.text;
  }
  // Adds the row id with spaces around it, so each command called through this helper is also
  // checked for trimming.
  json row(json args = json::object()) {
    args["rowId"] = " 1.20.1-fabric ";
    return args;
  }
  // The file doesn't exist until the opener has run once, hence the empty string.
  std::string opened_lines() { return fs::exists(opened) ? read_text(opened) : ""; }
  void write_content(const json& projects, const fs::path& dir) {
    write_text(dir / ".vorn/content.json", json{{"projects", projects}}.dump(2));
  }
  // Reads the record from disk rather than through a command, so tests see what was really stored.
  json projects_of(const fs::path& dir) {
    return json::parse(read_text(dir / ".vorn/content.json"))["projects"];
  }

  LibraryHome lib;
  FakeApp app;
  fs::path game, opened;
};

TEST_P(InstanceFiles, ScreenshotsAreImageFilesNewestFirst) {
  EXPECT_EQ(ok("instance_screenshots", row()), json::array());
  const fs::path shots = game / "screenshots";
  // Shot.PNG shows that the extension's case is ignored. a.gif has the wrong type and .png has no
  // name before the extension, and the folder old.png and the link x.png made below must be left
  // out too.
  for (const char* f : {"Shot.PNG", "a.jpeg", "a.gif", ".png", "b.png", "a.png", "old.jpg"})
    write_text(shots / f, "img");
  fs::create_directories(shots / "old.png");
  fs::create_symlink(shots / "a.png", shots / "x.png");
  set_mtime(shots / "Shot.PNG", 1'700'000'300);
  set_mtime(shots / "a.jpeg", 1'700'000'200);
  // b.png and a.png share one time, and the expected list puts b.png first, so ties run backwards
  // by name.
  set_mtime(shots / "b.png", 1'700'000'100);
  set_mtime(shots / "a.png", 1'700'000'100);
  // One day before 1970. Such a time is reported as null, and the file sorts last.
  set_mtime(shots / "old.jpg", -86'400);
  json list = ok("instance_screenshots", row());
  EXPECT_EQ(names_of(list, "name"),
            (std::vector<std::string>{"Shot.PNG", "a.jpeg", "b.png", "a.png", "old.jpg"}));
  EXPECT_EQ(list[0], json({{"name", "Shot.PNG"}, {"size", 3}, {"modified", 1'700'000'300}}));
  EXPECT_EQ(list[4]["modified"], nullptr);

  EXPECT_EQ(run("instance_screenshot_delete", row({{"name", " b.png "}})).text, "null");
  EXPECT_FALSE(fs::exists(shots / "b.png"));
  // A path step, a colon, an empty name and ".." are refused as names. a.gif below is a valid name
  // of an existing file but no screenshot, so it gets a different text.
  for (const char* bad : {"../a.png", "a:b.png", "", ".."})
    EXPECT_EQ(err("instance_screenshot_delete", row({{"name", bad}})), "Некорректное имя файла");
  EXPECT_EQ(err("instance_screenshot_delete", row({{"name", "a.gif"}})), "Это не скриншот");
  EXPECT_EQ(err("instance_screenshot_delete", row({{"name", "b.png"}})),
            "No such file or directory (os error 2)");
}

TEST_P(InstanceFiles, WorldsNeedALevelFile) {
  const fs::path saves = game / "saves";
  write_text(saves / "W1/level.dat", "nbt");
  write_text(saves / "W1/icon.png", "png");
  // Here level.dat is a folder, so W2 is not a world.
  fs::create_directories(saves / "W2/level.dat");
  write_text(saves / "W3/level.dat", "nbt");
  write_text(saves / "file.txt", "x");
  // A world's date comes from its level.dat, and the newest comes first: W1 at 1700000500 before
  // W3 at 1600000000.
  set_mtime(saves / "W1/level.dat", 1'700'000'500);
  set_mtime(saves / "W3/level.dat", 1'600'000'000);
  EXPECT_EQ(ok("instance_worlds", row()),
            json::parse(R"([{"folder":"W1","hasIcon":true,"modified":1700000500},
                            {"folder":"W3","hasIcon":false,"modified":1600000000}])"));
}

TEST_P(InstanceFiles, BrowseListsFoldersFirstAndLinksAsFiles) {
  fs::create_directories(game / "Zeta");
  fs::create_directories(game / "alpha");
  write_text(game / "B.txt", "bb");
  write_text(game / "a.txt", "a");
  // A link to a folder is listed among the files, with isDir false and size 0, so browsing does
  // not lead through it.
  fs::create_directory_symlink(game / "alpha", game / "link");
  // A null path means the instance folder itself. Names sort without regard to case, so alpha
  // precedes Zeta and a.txt precedes B.txt.
  json list = ok("instances_browse_list", row({{"relativePath", nullptr}}));
  EXPECT_EQ(names_of(list, "name"),
            (std::vector<std::string>{"alpha", "Zeta", "a.txt", "B.txt", "link"}));
  EXPECT_EQ(list[3]["size"], 2);
  EXPECT_EQ(list[4]["isDir"], false);
  EXPECT_EQ(list[4]["size"], 0);
  EXPECT_EQ(list[0]["isDir"], true);
  EXPECT_EQ(err("instances_browse_list", row({{"relativePath", "a.txt"}})), "Не является папкой");
  EXPECT_EQ(err("instances_browse_list", row({{"relativePath", "nope"}})), "Не является папкой");
}

TEST_P(InstanceFiles, OpenShowsDataFilesAndSelectsEverythingElse) {
  write_text(game / "logs/latest.log", "log");
  write_text(game / "mods/a.jar", "jar");
  fs::create_directories(game / "config");
  EXPECT_EQ(run("instances_browse_open", row({{"relativePath", "logs/latest.log"}})).text, "null");
  // A backslash works as a separator, and the jar is selected in its folder, not opened.
  EXPECT_TRUE(run("instances_browse_open", row({{"relativePath", "mods\\a.jar"}})).ok);
  EXPECT_TRUE(run("instances_browse_open", row({{"relativePath", "config"}})).ok);
  EXPECT_EQ(err("instances_browse_open", row({{"relativePath", "nope.txt"}})), "Файл не найден");
  // The screenshots folder doesn't exist yet. Revealing it creates it, so there is something to
  // show.
  EXPECT_TRUE(run("instances_browse_reveal", row({{"relativePath", "screenshots"}})).ok);
  EXPECT_TRUE(fs::is_directory(game / "screenshots"));
  EXPECT_TRUE(run("instances_browse_reveal", row({{"relativePath", "logs/latest.log"}})).ok);
  // A link is shown, never opened, even under a data file's name.
  fs::create_symlink(game / "mods/a.jar", game / "logs/run.log");
  EXPECT_TRUE(run("instances_browse_open", row({{"relativePath", "logs/run.log"}})).ok);
  EXPECT_TRUE(run("instances_browse_reveal", row({{"relativePath", "logs/run.log"}})).ok);
  const std::string logs = (game / "logs").string();
  // The lines follow the calls in order, and the failed nope.txt leaves none. Revealing a folder
  // opens that folder, while revealing a file or a link opens the folder that holds it.
  EXPECT_EQ(opened_lines(), "open " + logs + "/latest.log\n" +                       //
                                "reveal " + (game / "mods/a.jar").string() + "\n" +  //
                                "reveal " + (game / "config").string() + "\n" +      //
                                "open " + (game / "screenshots").string() + "\n" +   //
                                "open " + logs + "\n" +                              //
                                "reveal " + logs + "/run.log\n" +                    //
                                "open " + logs + "\n");
}

TEST_P(InstanceFiles, ModFilesAndTheirSwitch) {
  const fs::path mods = game / "mods";
  EXPECT_EQ(ok("instance_mods", row()), json::array());
  for (const char* f : {"c.jar.disabled", "a.jar", "B.JAR.DISABLED", "readme.txt"})
    write_text(mods / f, "m");
  // A folder named like a mod is not listed, and neither is readme.txt.
  fs::create_directories(mods / "d.jar");
  json list = ok("instance_mods", row());
  EXPECT_EQ(names_of(list, "file"),
            (std::vector<std::string>{"a.jar", "B.JAR.DISABLED", "c.jar.disabled"}));
  // The name drops only lower-case endings, so B.JAR.DISABLED stays whole, though its switch is
  // still read as off.
  EXPECT_EQ(names_of(list, "name"), (std::vector<std::string>{"a", "B.JAR.DISABLED", "c"}));
  EXPECT_EQ(list[0]["enabled"], true);
  EXPECT_EQ(list[1]["enabled"], false);

  auto set = [&](const std::string& file, bool on) {
    return run("instance_mod_set_enabled", row({{"file", file}, {"enabled", on}}));
  };
  // The answer is the file name after the change. Asking for the state a file already has returns
  // the same name, even for ghost.jar, which isn't on disk.
  EXPECT_EQ(set("a.jar", false).text, "\"a.jar.disabled\"");
  EXPECT_TRUE(fs::exists(mods / "a.jar.disabled"));
  EXPECT_EQ(set("a.jar.disabled", false).text, "\"a.jar.disabled\"");
  EXPECT_EQ(set("B.JAR.DISABLED", true).text, "\"B.JAR\"");
  EXPECT_EQ(set("ghost.jar", true).text, "\"ghost.jar\"");
  // With both a.jar and a.jar.disabled present, enabling would overwrite the first. The command
  // refuses, and both files stay as they were.
  write_text(mods / "a.jar", "other");
  EXPECT_EQ(set("a.jar.disabled", true).text, "Такой файл уже есть");
  EXPECT_EQ(read_text(mods / "a.jar"), "other");
  EXPECT_TRUE(fs::exists(mods / "a.jar.disabled"));
  EXPECT_EQ(set("../a.jar", false).text, "Некорректное имя файла");
}

TEST_P(InstanceFiles, RemovingModsForgetsTheirRecords) {
  const fs::path mods = game / "mods";
  write_text(mods / "a.jar", "a");
  write_text(mods / "x.jar.disabled", "x");
  const json entry = {{"versionId", "v"}, {"fileName", "a.jar"}, {"folder", "mods"}};
  // px records x.jar while the disk holds x.jar.disabled, and rp has the same file name in another
  // folder. Together they show which parts of a record are matched.
  json projects = {
      {"pa", entry},
      {"pb", {{"versionId", "v"}, {"fileName", "b.jar"}, {"folder", "mods"}}},
      {"px", {{"versionId", "v"}, {"fileName", "x.jar"}, {"folder", "mods"}}},
      {"rp", {{"versionId", "v"}, {"fileName", "x.jar"}, {"folder", "resourcepacks"}}}};
  write_content(projects, game);
  // The bad name in the middle does not stop the rest: a.jar is deleted, and the records of a.jar
  // and b.jar both go, though b.jar never existed on disk. The error is still returned.
  EXPECT_EQ(err("instance_mods_remove", row({{"files", {"a.jar", ".hidden.jar", "b.jar"}}})),
            "Некорректное имя файла");
  EXPECT_FALSE(fs::exists(mods / "a.jar"));
  json left = projects_of(game);
  EXPECT_FALSE(left.contains("pa"));
  EXPECT_FALSE(left.contains("pb"));
  EXPECT_TRUE(left.contains("px"));

  // The record is found by the name without .disabled and by its folder, so px goes and rp stays.
  // Rewriting the file also spells out the fields rp lacked, with false and null.
  EXPECT_EQ(run("instance_mods_remove", row({{"files", {"x.jar.disabled"}}})).text, "null");
  EXPECT_FALSE(fs::exists(mods / "x.jar.disabled"));
  EXPECT_EQ(projects_of(game), json({{"rp",
                                      {{"versionId", "v"},
                                       {"fileName", "x.jar"},
                                       {"folder", "resourcepacks"},
                                       {"dependency", false},
                                       {"gameVersion", nullptr},
                                       {"loader", nullptr}}}}));
}

TEST_P(InstanceFiles, AnUnreadableContentRecordIsKeptAside) {
  // Valid JSON, but the entry has no versionId or folder, so it can't be read as a record.
  const std::string broken = R"({"projects": {"p": {"fileName": "a.jar"}}})";
  write_text(game / ".vorn/content.json", broken);
  write_text(game / "mods/a.jar", "a");
  // Listing and content_remove leave the unreadable file byte for byte as it is.
  EXPECT_EQ(ok("content_installed", row()), json::array());
  EXPECT_EQ(run("content_remove", row({{"projectId", "p"}})).text, "null");
  EXPECT_EQ(read_text(game / ".vorn/content.json"), broken);

  // Removing a mod does write the record, so the old file is first set aside under a
  // content.json.broken- name and a new one starts with no projects.
  EXPECT_EQ(run("instance_mods_remove", row({{"files", {"a.jar"}}})).text, "null");
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(game / ".vorn"))
    if (e.path().filename().string().starts_with("content.json.broken-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), broken);
  EXPECT_EQ(projects_of(game), json::object());
}

TEST_P(InstanceFiles, InstalledContentAgainstTheInstance) {
  const json fabric_mod = {{"versionId", "v1"},
                           {"fileName", "m.jar"},
                           {"folder", "mods"},
                           {"gameVersion", "1.20.1"},
                           {"loader", "fabric"}};
  struct Case {
    std::string version;
    bool matches;
  };
  // A match needs both the game version and the loader to be equal. Quilt does not pass for
  // Fabric, plain 1.20.1 has no loader, and 1.20.4-fabric differs in version.
  for (const Case& c : {Case{"1.20.1-fabric", true}, Case{"1.20.1-quilt", false},
                        Case{"1.20.1", false}, Case{"1.20.4-fabric", false}}) {
    SCOPED_TRACE(c.version);
    lib.install(c.version);
    const fs::path dir = lib.home_of(c.version);
    // The record names m.jar, and its disabled form still counts as installed. "gone" has no file
    // in either form, so both answers leave it out.
    write_text(dir / "mods/m.jar.disabled", "m");
    write_content({{"proj", fabric_mod},
                   {"gone", {{"versionId", "v"}, {"fileName", "g.jar"}, {"folder", "mods"}}}},
                  dir);
    EXPECT_EQ(ok("content_installed_details", {{"rowId", c.version}}),
              json::array(
                  {{{"projectId", "proj"}, {"versionId", "v1"}, {"matchesInstance", c.matches}}}));
    EXPECT_EQ(ok("content_installed", {{"rowId", c.version}}), json::array({"proj"}));
  }
  lib.install("1.21.1-neoforge");
  // Compared as text, so the key order counts as well. Without a loader the key stays, with null.
  EXPECT_EQ(run("content_target", {{"rowId", "1.21.1-neoforge"}}).text,
            R"({"gameVersion":"1.21.1","loader":"neoforge"})");
  EXPECT_EQ(run("content_target", {{"rowId", "1.20.1"}}).text,
            R"({"gameVersion":"1.20.1","loader":null})");
  EXPECT_EQ(err("content_target", {{"rowId", "1.9"}}), "Сборка не найдена");

  const fs::path dir = lib.home_of("1.20.1-fabric");
  // The id is trimmed, and the disabled file is deleted along with its record. The one record left
  // is "gone", which stays in the file although the listings skip it.
  EXPECT_EQ(run("content_remove", {{"rowId", "1.20.1-fabric"}, {"projectId", " proj "}}).text,
            "null");
  EXPECT_FALSE(fs::exists(dir / "mods/m.jar.disabled"));
  EXPECT_EQ(projects_of(dir).size(), 1u);
  // Removing a project that isn't recorded succeeds and does nothing.
  EXPECT_EQ(run("content_remove", {{"rowId", "1.20.1-fabric"}, {"projectId", "never"}}).text,
            "null");
}

// Checks whose running game is registered in this process.
class InstanceFilesInProcess : public InstanceFiles {};

// The harness side of these refusals runs a real game: InstanceLaunch.HarnessGuardsARunningRow.
TEST_P(InstanceFilesInProcess, ChangesWaitForTheGameToClose) {
  write_text(game / "mods/a.jar", "a");
  write_content({{"p", {{"versionId", "v"}, {"fileName", "a.jar"}, {"folder", "mods"}}}}, game);
  // Only the folder matches here, as the row id belongs to another instance. The entry must stay
  // registered through all three refusals, and the checks after its removal show that neither the
  // mod nor its record was touched.
  RunningGame running;
  running.row_id = "other-row";
  running.game_dir = game;  // the same folder counts as the same instance
  running.pid = 777;
  const auto id = running_games_add(running);
  const std::string refused = "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз";
  EXPECT_EQ(err("instance_mod_set_enabled", row({{"file", "a.jar"}, {"enabled", false}})), refused);
  EXPECT_EQ(err("instance_mods_remove", row({{"files", {"a.jar"}}})), refused);
  EXPECT_EQ(err("content_remove", row({{"projectId", "p"}})), refused);
  running_games_remove(id);
  EXPECT_TRUE(fs::exists(game / "mods/a.jar"));
  EXPECT_TRUE(projects_of(game).contains("p"));
}

// Limited to the dispatcher, because a vorn-cmd process would not see a game registered in this
// one's memory. The derived fixture is its own suite, so the InstanceFiles tests are not repeated
// under it.
INSTANTIATE_TEST_SUITE_P(Dispatcher, InstanceFilesInProcess, ::testing::Values(Through::Dispatcher),
                         ::testing::PrintToStringParamName());
// Runs each InstanceFiles test once per way in, with the parameter's printed value in the test
// name.
INSTANTIATE_TEST_SUITE_P(Both, InstanceFiles,
                         ::testing::Values(Through::Dispatcher, Through::Harness),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace vorn
