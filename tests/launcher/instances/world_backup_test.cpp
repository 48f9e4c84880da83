/*
 * Checks how a game's worlds are found under saves and packed into a dated zip under backups. The
 * tests build a small game folder, call backup_worlds with a fixed instant and then read the
 * archive with unzip and zipinfo, so its contents are judged by outside tools. The result has two
 * layers: an error if the backup failed, and otherwise a path that is empty when there were no
 * worlds to save.
 */
#include "launcher/instances/world_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>

#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::write_text;

// What a command prints (the archive tools read the archive as a player's would).
std::string output_of(const std::string& command) {
  std::string out;
  // The pclose deleter waits for the command and is skipped if popen fails, which leaves the
  // output empty. Error messages of the command are not captured.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::array<char, 4096> buf{};
  while (pipe && std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  return out;
}

core::SystemTime may_9_14_03_07() {
  core::SystemTime t;
  EXPECT_TRUE(core::parse_rfc3339("2024-05-09T14:03:07Z", t));
  return t;
}

class WorldBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected names hold 14-03-07 for 14:03:07Z, so the local zone has to be UTC.
    home.set_env("TZ", "UTC");
    ::tzset();
  }
  void TearDown() override { ::tzset(); }
  test::TempHome home;
  // Built from home, so it must stay declared after it.
  fs::path game = home.root() / "game";
};

TEST_F(WorldBackup, OnlyFoldersCountAsWorlds) {
  // A missing saves folder simply means no worlds.
  EXPECT_FALSE(list_world_folders(game));
  write_text(game / "saves/notes.txt", "x");
  EXPECT_FALSE(list_world_folders(game));
  // No worlds is a success without a path, and the backups folder is not even created.
  EXPECT_EQ(*backup_worlds(game, "1.0", may_9_14_03_07()), std::nullopt);
  EXPECT_FALSE(fs::exists(game / "backups"));
  // A link counts once its target is a folder; while the target is missing it does not.
  fs::create_directory_symlink(home.root() / "elsewhere", game / "saves/dangling");
  EXPECT_FALSE(list_world_folders(game));
  fs::create_directories(home.root() / "elsewhere");
  EXPECT_TRUE(list_world_folders(game));
}

TEST_F(WorldBackup, TheArchiveHoldsTheWorldsAsThePlayerLeftThem) {
  write_text(game / "saves/A/region/r.0.0.mca", "region bytes");
  // Left out of the archive by its exact name; session.lock.bak below is kept.
  write_text(game / "saves/A/session.lock", "lock");
  write_text(game / "saves/A/data/session.lock.bak", "kept");
  fs::create_directories(game / "saves/B");
  // A link inside a world is left out, so the region files are not stored twice.
  fs::create_directory_symlink(game / "saves/A/region", game / "saves/A/linked");
  auto made = backup_worlds(game, "23w51b", may_9_14_03_07());
  ASSERT_TRUE(made) << made.error();
  ASSERT_TRUE(*made);
  EXPECT_EQ(**made, game / "backups/worlds-2024-05-09_14-03-07-23w51b.zip");
  EXPECT_FALSE(fs::exists(game / "backups/worlds-2024-05-09_14-03-07-23w51b.zip.part"));

  // The first listing is sorted to compare contents alone; the second keeps the archive's own
  // order.
  const std::string listed = output_of("unzip -Z1 '" + made->value().string() + "' | sort");
  EXPECT_EQ(listed,
            "saves/A/\nsaves/A/data/\nsaves/A/data/session.lock.bak\nsaves/A/region/\n"
            "saves/A/region/r.0.0.mca\nsaves/B/\n");
  // Each folder before its contents, in listing order.
  const std::string order = output_of("unzip -Z1 '" + made->value().string() + "'");
  EXPECT_LT(order.find("saves/A/region/\n"), order.find("saves/A/region/r.0.0.mca"));
  EXPECT_LT(order.find("saves/A/\n"), order.find("saves/A/region/\n"));
  // Files are deflated, and entries carry the fixed date of 1 January 1980, the earliest a zip can
  // hold, instead of the file's own time.
  const std::string info = output_of("zipinfo '" + made->value().string() + "'");
  for (const char* line :
       {"drwxr-xr-x", "defN 80-Jan-01 00:00 saves/A/region/r.0.0.mca", "80-Jan-01 00:00 saves/B/"})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  EXPECT_EQ(output_of("unzip -p '" + made->value().string() + "' saves/A/region/r.0.0.mca"),
            "region bytes");
}

TEST_F(WorldBackup, NamesAreNeverShared) {
  // The slash, the space and both Cyrillic letters turn into underscores, one for each character
  // and not for each byte; dots and hyphens stay.
  EXPECT_EQ(world_backup_name(may_9_14_03_07(), "1.20/x y.ёж-pre.1"),
            "worlds-2024-05-09_14-03-07-1.20_x_y.__-pre.1.zip");
  write_text(game / "saves/W/level.dat", "1");
  // Two backups in the same second: the second gets a name of its own.
  auto first = backup_worlds(game, "24w19a", may_9_14_03_07());
  auto second = backup_worlds(game, "24w19a", may_9_14_03_07());
  ASSERT_TRUE(first && *first && second && *second);
  EXPECT_EQ((*first)->filename(), "worlds-2024-05-09_14-03-07-24w19a.zip");
  EXPECT_EQ((*second)->filename(), "worlds-2024-05-09_14-03-07-24w19a-2.zip");
  EXPECT_TRUE(fs::exists(**first) && fs::exists(**second));
}

TEST_F(WorldBackup, AWorldLinkedIntoSavesIsBackedUpToo) {
  // The check counts a linked world, so the archive must hold it, never be empty.
  write_text(home.root() / "kept/World/level.dat", "level");
  write_text(home.root() / "kept/World/region/r.0.0.mca", "r");
  fs::create_directories(game / "saves");
  // A link directly in saves is followed and stored under its own name, unlike a link deeper in a
  // world.
  fs::create_directory_symlink(home.root() / "kept/World", game / "saves/World");
  ASSERT_TRUE(list_world_folders(game));
  auto made = backup_worlds(game, "1.0", may_9_14_03_07());
  ASSERT_TRUE(made && *made);
  EXPECT_EQ(output_of("unzip -Z1 '" + made->value().string() + "' | sort"),
            "saves/World/\nsaves/World/level.dat\nsaves/World/region/\n"
            "saves/World/region/r.0.0.mca\n");
}

TEST_F(WorldBackup, AFileThatCannotBeReadFailsTheBackupAndLeavesNoPart) {
  write_text(game / "saves/A/level.dat", "1");
  // Taking away read permission does not stop root, so the branch depends on the user running the
  // tests.
  if (::geteuid() != 0) {
    write_text(game / "saves/A/region.mca", "r");
    ::chmod((game / "saves/A/region.mca").c_str(), 0);
  } else {
    // Root reads anything: a pipe is a file that cannot go into an archive.
    ASSERT_EQ(::mkfifo((game / "saves/A/pipe").c_str(), 0644), 0);
  }
  auto made = backup_worlds(game, "1.0", may_9_14_03_07());
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().starts_with("Не удалось сохранить копию миров: ")) << made.error();
  // The folder stays, but neither a zip nor a .part file is left behind.
  EXPECT_TRUE(fs::is_empty(game / "backups"));

  // A backups folder that cannot be made: the system's text alone.
  fs::remove_all(game / "backups");
  // The world is rebuilt empty, so the unreadable file is gone and the blocked backups path is
  // what fails.
  fs::remove_all(game / "saves/A");
  fs::create_directories(game / "saves/A");
  write_text(game / "backups", "a file in the way");
  made = backup_worlds(game, "1.0", may_9_14_03_07());
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().ends_with(")")) << made.error();
  EXPECT_FALSE(made.error().starts_with("Не удалось")) << made.error();
}

}  // namespace
}  // namespace vorn
