#include "launcher/app/storage_move.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "core/file_lock.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "support/cmd_runner.h"
#include "support/fake_app.h"
#include "support/fsync_hook.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::FakeApp;
using test::read_text;
using test::TempHome;
using test::write_text;

class StorageMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    storage_move_running = false;
    games = *games_root_dir(std::nullopt);
    write_text(games / "versions/1.21/1.21.json", "{}");
    write_text(games / "versions/1.21/1.21.jar", std::string(3000, 'j'));
    write_text(games / "assets/objects/ab/abcd", std::string(2 << 20, 'a'));
    fs::create_directories(games / "empty");
    write_text(home.root() / "worlds/w/level.dat", std::string(5000, 'w'));
    fs::create_directory_symlink(home.root() / "worlds", games / "saves");
  }
  void TearDown() override {
    storage_move_running = false;
    storage_move_cancel_requested = false;
    reset_data_root_for_tests();
  }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& e : app.events_named("storage-move-progress")) {
      std::string p = e.payload["phase"];
      if (out.empty() || out.back() != p) out.push_back(p);
    }
    return out;
  }
  std::optional<std::string> stored_directory() {
    return load_launcher_settings()->minecraft_directory;
  }
  // /dev/shm lies on a file system of its own, so a move there copies.
  bool other_file_system_here() const {
    struct stat shm {
    }, here{};
    return ::stat("/dev/shm", &shm) == 0 && ::stat(home.root().c_str(), &here) == 0 &&
           shm.st_dev != here.st_dev;
  }
  static constexpr std::uint64_t kNeed = 3000 + 2 + (2 << 20);
  TempHome home;
  FakeApp app;
  fs::path games;
};

TEST_F(StorageMoveTest, PlanTable) {
  fs::path full = home.root() / "full";
  write_text(full / "x", "1");
  fs::create_directories(home.root() / "empty_target");
  const fs::path data_root = resolve_data_root().path;
  struct Case {
    std::optional<std::string> target;
    std::string expected;  // target path, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"rel/x", "storage:noAccess", false},
      // The current folder has content, so the move would go into a subfolder of itself.
      {games.string() + "/", "storage:insideCurrent", false},
      {std::nullopt, "storage:sameFolder", false},
      {(games / "inner").string(), "storage:insideCurrent", false},
      {home.data_home().string(), (fs::canonical(home.data_home()) / "DE Radarede").string(), true},
      {full.string(), (fs::canonical(full) / "DE Radarede").string(), true},
      {(home.root() / "empty_target").string(),
       fs::canonical(home.root() / "empty_target").string(), true},
      {(home.root() / "new/place").string(), (fs::canonical(home.root()) / "new/place").string(),
       true},
      // The whole file system is refused, not turned into a subfolder of it.
      {"/", "storage:noAccess", false},
      // The launcher's own data folder (settings, logs, accounts) holds only the default one.
      {data_root.string(), "storage:noAccess", false},
      {(data_root / "launcher").string(), "storage:noAccess", false},
      {(data_root / "games").string(), "storage:noAccess", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.value_or("null"));
    auto plan = storage_plan_summary(app, c.target);
    ASSERT_EQ(plan.has_value(), c.ok) << (plan ? plan->dump() : plan.error());
    if (!c.ok) {
      EXPECT_EQ(plan.error().text(), c.expected);
      continue;
    }
    EXPECT_EQ((*plan)["target"], c.expected);
    EXPECT_EQ((*plan)["needBytes"], kNeed);  // the linked saves folder is not counted
    if (c.expected != "/DE Radarede") {
      EXPECT_EQ((*plan)["fast"], true);
    }
    auto keys = std::vector<std::string>{};
    for (auto it = plan->begin(); it != plan->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"target", "needBytes", "freeBytes", "fast"}));
  }
  write_text(full / "DE Radarede" / "y", "1");
  EXPECT_EQ(storage_plan_summary(app, full.string()).error().text(), "storage:notEmpty");
}

TEST_F(StorageMoveTest, ThePlanRefusesWhatTheMoveRefusesAndLeavesNothingBehind) {
  const fs::path file = write_text(home.root() / "a-file", "x");
  // The kernel's own file systems too, also where they can be written (as root, /dev can).
  const std::string targets[] = {"/proc",
                                 "/dev/null",
                                 "/dev",
                                 "/dev/de-radarede",
                                 "/sys/kernel",
                                 (file / "games").string(),
                                 (file / "deeper/games").string()};
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    auto plan = storage_plan_summary(app, target);
    ASSERT_FALSE(plan.has_value()) << plan->dump();
    EXPECT_EQ(plan.error().text(), "storage:noAccess");
    auto moved = move_game_folder(app, target);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().text(), plan.error().text());
    EXPECT_EQ(stored_directory(), std::nullopt);
    EXPECT_EQ(read_text(games / "versions/1.21/1.21.jar"), std::string(3000, 'j'));
  }
  // A plan that is answered tries its folders and takes them away again.
  const fs::path fresh = home.root() / "new" / "place";
  auto plan = storage_plan_summary(app, fresh.string());
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_FALSE(fs::exists(home.root() / "new"));
  fs::create_directories(home.root() / "empty");
  ASSERT_TRUE(storage_plan_summary(app, (home.root() / "empty").string()).has_value());
  EXPECT_TRUE(fs::is_empty(home.root() / "empty"));
}

TEST_F(StorageMoveTest, AGameFolderOnAGoneDiskIsShownAndChoosingAgainWorks) {
  // The settings name a folder whose disk was unplugged.
  const fs::path gone = home.root() / "media" / "usb" / "minecraft";
  const fs::path other = fs::canonical(home.root()) / "other";
  struct Case {
    const char* name;
    std::string target;  // JSON
    fs::path lands;      // the game folder afterwards
  };
  // The default folder still holds the launcher's files: it is taken back as it is.
  const Case cases[] = {
      {"back to the default folder", "null", fs::canonical(games)},
      {"another folder", nlohmann::json(other.string()).dump(), other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // As the settings written before the disk went away say it.
    ASSERT_TRUE(load_launcher_settings());
    const fs::path config = *settings_dir() / "config.properties";
    write_text(config, read_text(config) + "minecraftDirectory=" + gone.string() + "\n");
    const std::string target = "{\"target\":" + c.target + "}";
    auto run = test::run_harness_script(
        test::vorn_cmd_path(),
        {"call storage_info {}", "call instances_list {}", "call storage_plan_move " + target,
         "call storage_move " + target, "call storage_info {}", "call instances_list {}"},
        home.root());
    ASSERT_EQ(run.answers.size(), 6u) << run.errors;
    for (std::size_t i : {0, 2, 3, 4, 5})
      ASSERT_TRUE(run.answers[i].ok) << i << ": " << run.answers[i].text;
    const auto before = nlohmann::json::parse(run.answers[0].text);
    EXPECT_EQ(before["gamesRoot"], gone.string());
    EXPECT_EQ(before["gamesRootMissing"], true);
    EXPECT_EQ(before["isDefault"], false);
    // The library cannot be read from a disk that is gone, and says what to do.
    EXPECT_FALSE(run.answers[1].ok);
    EXPECT_EQ(run.answers[1].text, games_root_unavailable_text(gone));
    const auto plan = nlohmann::json::parse(run.answers[2].text);
    EXPECT_EQ(plan["target"], c.lands.string());
    EXPECT_EQ(plan["needBytes"], 0);
    EXPECT_EQ(plan["fast"], false);
    auto after = nlohmann::json::parse(run.answers[4].text);
    auto moved = nlohmann::json::parse(run.answers[3].text)["info"];
    // The disk's free room moves with everything else written on it meanwhile.
    EXPECT_TRUE(after["freeBytes"].is_number());
    after.erase("freeBytes");
    moved.erase("freeBytes");
    EXPECT_EQ(moved, after);
    EXPECT_EQ(after["gamesRoot"], c.lands.string());
    EXPECT_EQ(after["gamesRootMissing"], false);
    EXPECT_TRUE(fs::is_directory(c.lands));
    // Nothing was written where the disk used to be.
    EXPECT_FALSE(fs::exists(home.root() / "media"));
  }
  // The default folder kept what it held.
  EXPECT_EQ(read_text(games / "versions/1.21/1.21.jar"), std::string(3000, 'j'));
}

TEST_F(StorageMoveTest, SameVolumeMoveIsOneRename) {
  struct stat before {};
  ASSERT_EQ(::stat((games / "assets/objects/ab/abcd").c_str(), &before), 0);
  fs::path target = fs::canonical(home.root()) / "new";
  auto r = move_game_folder(app, target.string());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(phases(), (std::vector<std::string>{"prepare", "done"}));
  struct stat after {};
  ASSERT_EQ(::stat((target / "assets/objects/ab/abcd").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(fs::is_symlink(target / "saves"));
  EXPECT_EQ(stored_directory(), target.string());
  EXPECT_EQ(r->info.games_root, target.string());
  EXPECT_FALSE(r->info.is_default);
  EXPECT_FALSE(r->info.moving);
  EXPECT_FALSE(r->leftovers);
  EXPECT_FALSE(storage_move_running);

  ASSERT_TRUE(move_game_folder(app, std::nullopt));
  EXPECT_FALSE(stored_directory().has_value());
  EXPECT_TRUE(fs::exists(games / "versions/1.21/1.21.jar"));
  EXPECT_EQ(read_text(*settings_dir() / "config.properties").find("minecraftDirectory"),
            std::string::npos);
}

// The copy road, with the rename answering as it does across volumes.
StorageMoveSeams other_volume(std::optional<std::uint64_t> free = std::nullopt) {
  StorageMoveSeams seams;
  seams.rename = [](const fs::path&, const fs::path&) {
    errno = EXDEV;
    return -1;
  };
  if (free)
    seams.volume = [free](const fs::path&) {
      return std::optional<VolumeFree>(VolumeFree{"x", *free});
    };
  return seams;
}

TEST_F(StorageMoveTest, CopyAcrossVolumes) {
  fs::path target = fs::canonical(home.root()) / "other";
  auto mtime = fs::last_write_time(games / "versions/1.21/1.21.jar");
  auto r = move_game_folder(app, target.string(), other_volume());
  ASSERT_TRUE(r.has_value()) << r.error();
  auto p = phases();
  EXPECT_EQ(p, (std::vector<std::string>{"prepare", "copy", "cleanup", "done"}));
  EXPECT_EQ(read_text(target / "assets/objects/ab/abcd"), std::string(2 << 20, 'a'));
  EXPECT_EQ(fs::last_write_time(target / "versions/1.21/1.21.jar"), mtime);
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  // A link of the game folder is neither counted nor copied; the cleanup never followed it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "saves")));
  EXPECT_EQ(read_text(home.root() / "worlds/w/level.dat"), std::string(5000, 'w'));
  EXPECT_FALSE(fs::exists(games));
  EXPECT_EQ(stored_directory(), target.string());
  auto last = app.events_named("storage-move-progress").back().payload;
  EXPECT_EQ(last["done"], kNeed);
  EXPECT_EQ(last["total"], kNeed);
  // The interface reads the members in this order.
  EXPECT_EQ(last.dump(), R"({"phase":"done","done":)" + std::to_string(kNeed) + R"(,"total":)" +
                             std::to_string(kNeed) + "}");
}

TEST_F(StorageMoveTest, NoSpaceKeepsTheReserve) {
  fs::path target = home.root() / "small";
  auto r = move_game_folder(app, target.string(), other_volume(kNeed + 268'435'456 - 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "storage:noSpace");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(stored_directory().has_value());
  EXPECT_TRUE(fs::exists(games / "versions/1.21/1.21.jar"));
  EXPECT_TRUE(
      move_game_folder(app, target.string(), other_volume(kNeed + 268'435'456)).has_value());
}

// A disk that fills up during the copy answers as a full disk, not as a failed copy, whether
// the write itself or the sync after it finds the disk full.
TEST_F(StorageMoveTest, AFullDiskDuringTheCopyAnswersNoSpace) {
  fs::path target = fs::canonical(home.root()) / "full";
  StorageMoveSeams seams = other_volume();
  seams.rename = [](const fs::path&, const fs::path&) {
    errno = EXDEV;
    return -1;
  };
  // The disk fills up under the jar's copy.
  auto into_the_jar = [into = target.string()](int fd) {
    std::error_code ec;
    const auto name = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
    return name.find("1.21.jar") != std::string::npos && name.starts_with(into) ? ENOSPC : 0;
  };
  struct Case {
    const char* name;
    bool in_the_write;
  };
  for (const Case& c : {Case{"the sync", false}, Case{"a write", true}}) {
    SCOPED_TRACE(c.name);
    std::optional<test::ScopedFsyncHook> full_at_sync;
    std::optional<test::ScopedWriteHook> full_at_write;
    if (c.in_the_write)
      full_at_write.emplace(into_the_jar);
    else
      full_at_sync.emplace(into_the_jar);
    auto r = move_game_folder(app, target.string(), seams);
    full_at_sync.reset();
    full_at_write.reset();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "storage:noSpace");
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_FALSE(stored_directory().has_value());
    EXPECT_EQ(read_text(games / "versions/1.21/1.21.jar"), std::string(3000, 'j'));
  }
}

// The rename went through but the new place could not be saved: the folder goes back.
TEST_F(StorageMoveTest, AFailedSaveAfterTheRenameMovesTheFolderBack) {
  fs::path target = fs::canonical(home.root()) / "new";
  const fs::path config = *settings_dir() / "config.properties";
  StorageMoveSeams seams;
  seams.rename = [config](const fs::path& from, const fs::path& to) {
    const int rc = ::rename(from.c_str(), to.c_str());
    // The settings cannot be written now: a folder holds the file's name.
    fs::remove(config);
    fs::create_directories(config);
    return rc;
  };
  auto r = move_game_folder(app, target.string(), seams);
  fs::remove(config);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "storage:saveFailed");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(read_text(games / "versions/1.21/1.21.jar"), std::string(3000, 'j'));
  EXPECT_FALSE(stored_directory().has_value());
}

TEST_F(StorageMoveTest, WriteFailureCodes) {
  struct Case {
    int err;
    std::string_view code;
  };
  const Case cases[] = {{ENOSPC, "noSpace"},
                        {EDQUOT, "noSpace"},
                        {ENOTEMPTY, "copyFailed"},
                        {EHOSTDOWN, "copyFailed"},
                        {EIO, "copyFailed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(write_failure_code(c.err), c.code);
  }
}

TEST_F(StorageMoveTest, CancelDuringTheCopyRollsBack) {
  fs::path existing = home.root() / "was_there";
  fs::create_directories(existing);
  // Raised as the job starts (the copy's own events are 120 ms apart); read before the first file.
  app.on_event = [](const test::RecordedEvent& e) {
    if (e.name == "storage-move-progress" && e.payload["phase"] == "prepare")
      storage_move_cancel_requested = true;
  };
  auto r = move_game_folder(app, existing.string(), other_volume());
  app.on_event = nullptr;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "storage:cancelled");
  EXPECT_TRUE(fs::is_directory(existing));
  EXPECT_TRUE(fs::is_empty(existing));
  EXPECT_FALSE(stored_directory().has_value());
  EXPECT_TRUE(fs::exists(games / "assets/objects/ab/abcd"));
  EXPECT_FALSE(storage_move_running);
}

TEST_F(StorageMoveTest, BusyAndGameRunningRefusals) {
  storage_move_running = true;
  EXPECT_EQ(move_game_folder(app, (home.root() / "a").string()).error().text(), "storage:busy");
  storage_move_running = false;

  auto id = running_games_add(RunningGame{.version_id = "1.21", .pid = 1});
  EXPECT_EQ(move_game_folder(app, (home.root() / "a").string()).error().text(),
            "storage:gameRunning");
  EXPECT_FALSE(storage_move_running);
  running_games_remove(id);
  EXPECT_TRUE(move_game_folder(app, (home.root() / "a").string()).has_value());
}

// The interface words the codes; code that runs the move tells a cancel and a refusal by kind.
TEST_F(StorageMoveTest, ACancelAndARefusalAreOfTheirKinds) {
  storage_move_running = true;
  auto busy = move_game_folder(app, (home.root() / "a").string());
  storage_move_running = false;
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().is(ErrorKind::Busy)) << busy.error();

  fs::path existing = home.root() / "was_there";
  fs::create_directories(existing);
  app.on_event = [](const test::RecordedEvent& e) {
    if (e.name == "storage-move-progress" && e.payload["phase"] == "prepare")
      storage_move_cancel_requested = true;
  };
  auto cancelled = move_game_folder(app, existing.string(), other_volume());
  app.on_event = nullptr;
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(ErrorKind::Cancelled)) << cancelled.error();
}

// Files of a target that stand under their final names, with what they hold.
std::map<std::string, std::string> landed_files(const fs::path& target) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(target))
    if (e.is_regular_file() && e.path().filename() != kStorageMoveUnfinishedMarker &&
        !e.path().filename().string().ends_with(".part"))
      out[fs::relative(e.path(), target).string()] = read_text(e.path());
  return out;
}

// Every entry of a folder with what it holds ("/" for a folder), nothing followed.
std::map<std::string, std::string> everything(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    out[fs::relative(e.path(), folder).string()] =
        e.is_directory() ? "/" : (e.is_symlink() ? "->" : read_text(e.path()));
  return out;
}

// What a killed copy leaves in its target: the marker listing what it wrote (each path before
// it was made), a file whole and one still under its temporary name.
void leave_killed_copy(const fs::path& target) {
  write_text(target / kStorageMoveUnfinishedMarker,
             "versions\nversions/1.21\nassets\nassets/objects\nassets/objects/ab\n"
             "versions/1.21/1.21.json\nassets/objects/ab/abcd\n");
  write_text(target / "versions/1.21/1.21.json", "{}");
  write_text(target / "assets/objects/ab/abcd.de-radarede-move.part", std::string(1000, 'a'));
}

// Picking a folder plans the move at once, before the player confirms: the plan changes
// nothing. A folder that holds only a killed copy's leftover counts as free, and only the
// confirmed move takes out what that copy wrote; a folder that holds anything else besides is
// not free, and nothing of it goes.
TEST_F(StorageMoveTest, APlanChangesNothingAndOnlyTheMoveTakesOutWhatAKilledCopyWrote) {
  const fs::path target = fs::canonical(home.root()) / "other";
  leave_killed_copy(target);
  const auto left = everything(target);
  {
    // While the copy that wrote the marker runs (it holds the marker), the target is its own.
    auto running = core::try_lock_file(target / kStorageMoveUnfinishedMarker);
    ASSERT_TRUE(running && *running);
    auto plan = storage_plan_summary(app, target.string());
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ((*plan)["target"], (target / "DE Radarede").string());
    (*running)->abandon();  // as a copy that is killed would
  }
  EXPECT_EQ(everything(target), left);
  auto plan = storage_plan_summary(app, target.string());
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ((*plan)["target"], target.string());
  EXPECT_EQ(everything(target), left);
  auto r = move_game_folder(app, target.string(), other_volume());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(landed_files(target), (std::map<std::string, std::string>{
                                      {"assets/objects/ab/abcd", std::string(2 << 20, 'a')},
                                      {"versions/1.21/1.21.jar", std::string(3000, 'j')},
                                      {"versions/1.21/1.21.json", "{}"}}));
  EXPECT_FALSE(fs::exists(target / kStorageMoveUnfinishedMarker));
  EXPECT_FALSE(fs::exists(target / "assets/objects/ab/abcd.de-radarede-move.part"));

  // The default folder now: a leftover beside a file of the player's, or one whose marker
  // names nothing (an older build's), is not empty, for the plan and for the move.
  const fs::path default_folder = resolve_data_root().path / "minecraft";
  for (const bool players_file : {true, false}) {
    SCOPED_TRACE(players_file ? "a file of the player's" : "a marker that names nothing");
    fs::remove_all(default_folder);
    leave_killed_copy(default_folder);
    if (players_file)
      write_text(default_folder / "mine.txt", "the player's");
    else
      write_text(default_folder / kStorageMoveUnfinishedMarker, "");
    const auto before = everything(default_folder);
    EXPECT_EQ(storage_plan_summary(app, std::nullopt).error().text(), "storage:notEmpty");
    EXPECT_EQ(move_game_folder(app, std::nullopt, other_volume()).error().text(), "storage:notEmpty");
    EXPECT_EQ(everything(default_folder), before);
  }
  // A picked folder like that is not taken either: the move would go into its subfolder.
  const fs::path mixed = fs::canonical(home.root()) / "mixed";
  leave_killed_copy(mixed);
  write_text(mixed / "mine.txt", "the player's");
  const auto mixed_before = everything(mixed);
  EXPECT_EQ(storage_plan_summary(app, mixed.string())->at("target"),
            (mixed / "DE Radarede").string());
  EXPECT_EQ(everything(mixed), mixed_before);

  // A folder of the player's that merely holds a file of that name elsewhere is not touched.
  const fs::path players = home.root() / "players";
  write_text(players / "keep.txt", "mine");
  write_text(players / "sub" / kStorageMoveUnfinishedMarker, "");
  EXPECT_EQ(storage_plan_summary(app, players.string())->at("target"),
            (fs::canonical(players) / "DE Radarede").string());
  EXPECT_EQ(read_text(players / "keep.txt"), "mine");
}

TEST_F(StorageMoveTest, AMoveKilledMidCopyLeavesNoTornFileAndIsCleanedAndRetried) {
  if (!other_file_system_here()) GTEST_SKIP() << "no second file system here";
  const fs::path target = fs::path("/dev/shm") / ("vorn-kill-" + home.root().filename().string());
  // The copy stops at this pipe until something writes to it: the moment to kill it.
  const fs::path pipe = games / "zz.fifo";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const std::string args = nlohmann::json{{"target", target.string()}}.dump();
  const std::string program = test::vorn_cmd_path().string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(program.c_str(), program.c_str(), "storage_move", args.c_str(), nullptr);
    ::_exit(127);
  }
  int writer = -1;
  int status = 0;
  for (int i = 0; i < 1000 && writer < 0; ++i) {
    writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0 && ::waitpid(child, &status, WNOHANG) == child) break;
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  ASSERT_GE(writer, 0) << "the move never reached the pipe";
  ::close(writer);
  ASSERT_TRUE(fs::exists(target / kStorageMoveUnfinishedMarker));
  // Whatever stands under its final name is whole.
  for (const auto& [rel, body] : landed_files(target)) {
    SCOPED_TRACE(rel);
    if (fs::is_fifo(games / rel)) {
      ADD_FAILURE() << "the file being copied stands under its final name";
      continue;
    }
    EXPECT_EQ(body, read_text(games / rel));
  }

  fs::remove(pipe);
  auto r = move_game_folder(app, target.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(landed_files(target), (std::map<std::string, std::string>{
                                      {"assets/objects/ab/abcd", std::string(2 << 20, 'a')},
                                      {"versions/1.21/1.21.jar", std::string(3000, 'j')},
                                      {"versions/1.21/1.21.json", "{}"}}));
  EXPECT_FALSE(fs::exists(target / kStorageMoveUnfinishedMarker));
  EXPECT_EQ(stored_directory(), target.string());
  std::error_code ec;
  fs::remove_all(target, ec);
}

TEST_F(StorageMoveTest, RealMoveOntoTmpfs) {
  if (!other_file_system_here()) GTEST_SKIP() << "no second file system here";
  fs::path target = fs::path("/dev/shm") / ("vorn-move-" + home.root().filename().string());
  auto plan = storage_plan_summary(app, target.string());
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ((*plan)["fast"], false);
  auto r = move_game_folder(app, target.string());
  std::error_code ec;
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(phases(), (std::vector<std::string>{"prepare", "copy", "cleanup", "done"}));
  EXPECT_EQ(read_text(target / "versions/1.21/1.21.jar"), std::string(3000, 'j'));
  EXPECT_FALSE(fs::exists(games));
  ASSERT_TRUE(move_game_folder(app, std::nullopt));  // and back onto the disk
  EXPECT_TRUE(fs::exists(games / "versions/1.21/1.21.jar"));
  fs::remove_all(target, ec);
}

}  // namespace
}  // namespace vorn
