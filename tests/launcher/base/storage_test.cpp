/*
 * Checks where the launcher keeps its data: which root is picked, how the game folder follows the
 * player's setting, and which paths hang below them. The resolve_data_root_at tests pass the
 * program and roaming folders in by hand, while the others let the launcher find its root within
 * the temporary home. The chosen root is shared state, so the fixture resets it around each test.
 * Many checks are about what must not happen on disk: no probe left behind, no folder made by a
 * mere lookup, no missing disk recreated.
 */
#include "launcher/base/storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::write_text;

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_data_root_for_tests(); }
  void TearDown() override { reset_data_root_for_tests(); }
  TempHome home;
  // Built from home, so it must stay declared after it: members are initialized in the order of
  // declaration.
  fs::path exe = home.root() / "exe";
  fs::path roaming = home.data_home();
};

TEST_F(StorageTest, PortableModeTable) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> setup;
    bool portable;
    bool blocked;
  };
  const Case cases[] = {
      {"portable.txt", [](const fs::path& e) { write_text(e / "portable.txt", ""); }, true, false},
      {"data folder", [](const fs::path& e) { fs::create_directories(e / "data"); }, true, false},
      {"portable.txt is a folder",
       [](const fs::path& e) { fs::create_directories(e / "portable.txt"); }, false, false},
      {"data is a file",
       [](const fs::path& e) {
         write_text(e / "portable.txt", "");
         write_text(e / "data", "x");
       },
       false, true},
      {"nothing", [](const fs::path&) {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one exe folder, so it is emptied first; otherwise a portable.txt left by one
    // case would decide the next.
    fs::remove_all(exe);
    fs::create_directories(exe);
    c.setup(exe);
    DataRoot root = resolve_data_root_at(exe, roaming);
    EXPECT_EQ(root.portable, c.portable);
    // Blocked means that portable mode was asked for but cannot be had: portable.txt is there, yet
    // data is a file, so the root falls back to the roaming folder.
    EXPECT_EQ(root.portable_blocked, c.blocked);
    EXPECT_EQ(root.path, c.portable ? exe / "data" : roaming / "DERadarede");
    // This holds even for the case where data already exists, so an empty folder still counts as
    // fresh.
    EXPECT_TRUE(root.fresh);
    // Trying whether the folder can be written must leave no file behind; the process id is part
    // of the probe's name.
    EXPECT_FALSE(fs::exists(exe / "data" / (".qv-write-test-" + std::to_string(::getpid()))));
  }
}

TEST_F(StorageTest, OlderRoamingFolderIsRenamedOnlyWhenTheNewOneIsMissing) {
  write_text(roaming / "vorn-launcher" / "launcher" / "x", "1");
  // With no program folder given, portable mode is out of the question and only the roaming folder
  // counts.
  DataRoot root = resolve_data_root_at(std::nullopt, roaming);
  EXPECT_EQ(root.path, roaming / "DERadarede");
  EXPECT_TRUE(fs::exists(roaming / "DERadarede" / "launcher" / "x"));
  EXPECT_FALSE(fs::exists(roaming / "vorn-launcher"));
  // The renamed folder brought its content along, so this is not a first start.
  EXPECT_FALSE(root.fresh);

  // Now both folders exist. The newer one wins and the older stays as it is: nothing is merged, so
  // y remains where it was written.
  write_text(roaming / "vorn-launcher" / "y", "2");
  resolve_data_root_at(std::nullopt, roaming);
  EXPECT_TRUE(fs::exists(roaming / "vorn-launcher" / "y"));
  EXPECT_FALSE(fs::exists(roaming / "DERadarede" / "y"));
}

TEST_F(StorageTest, UnknownRoamingFolderFallsBackToARelativeRoot) {
  EXPECT_EQ(resolve_data_root_at(std::nullopt, std::nullopt).path, fs::path("DERadarede"));
}

TEST(StripVerbatimPrefix, Examples) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"(\\?\C:\Games\mc)", R"(C:\Games\mc)"},
      {R"(\\?\UNC\server\share\mc)", R"(\\server\share\mc)"},
      {R"(\\?\UNC\\\server\share)", R"(\\server\share)"},
      {R"(\\?\)", ""},
      {R"(C:\Games)", R"(C:\Games)"},
      {"/home/u/games", "/home/u/games"},
  };
  // The UNC form turns back into a leading double backslash, however many separators follow the
  // prefix, and a bare prefix leaves an empty text. Paths without the prefix come back unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_verbatim_prefix_text(c.in), c.out);
  }
  // The byte 0xFF cannot occur in UTF-8, so it comes out as the replacement character U+FFFD, the
  // three bytes EF BF BD.
  EXPECT_EQ(strip_verbatim_prefix(fs::path("/a/\xff")), "/a/\xEF\xBF\xBD");
}

TEST_F(StorageTest, GamesRootFollowsTheSetting) {
  fs::path root = resolve_data_root().path;
  EXPECT_EQ(*games_root_dir(std::nullopt), root / "minecraft");
  // A setting of nothing but white space counts as unset, and a relative one is taken from the
  // data root.
  EXPECT_EQ(*games_root_dir("  \t"), root / "minecraft");
  EXPECT_EQ(*games_root_dir("games"), root / "games");
  fs::path abs = home.root() / "Games" / "MC";
  // Only the parent is made here; the MC folder itself has to come from games_root_dir.
  fs::create_directories(abs.parent_path());
  EXPECT_EQ(*games_root_dir("  " + abs.string() + " "), abs);
  EXPECT_TRUE(fs::is_directory(abs));
  // A folder chosen under the older roaming folder follows its rename.
  EXPECT_EQ(*games_root_dir((roaming / "vorn-launcher" / "mc").string()), root / "mc");
  EXPECT_TRUE(fs::is_directory(root / "mc"));
}

TEST_F(StorageTest, LocatingTheGameFolderCreatesNothingAndTellsAGoneDisk) {
  const fs::path root = resolve_data_root().path;
  fs::create_directories(home.root() / "Games");
  struct Case {
    std::optional<std::string> setting;
    fs::path path;
    bool unavailable;
  };
  const Case cases[] = {
      {std::nullopt, root / "minecraft", false},
      {"games", root / "games", false},
      {(home.root() / "Games").string(), home.root() / "Games", false},
      // Its parent is there: a folder of its own can be made.
      {(home.root() / "Games/MC").string(), home.root() / "Games/MC", false},
      // Neither it nor its parent: the disk is gone.
      {(home.root() / "media/usb/mc").string(), home.root() / "media/usb/mc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.value_or("none"));
    const GamesRootPlace place = locate_games_root(c.setting);
    EXPECT_EQ(place.path, c.path);
    EXPECT_EQ(place.unavailable, c.unavailable);
  }
  // Not even the data root was made by resolving it and looking up five settings.
  EXPECT_FALSE(fs::exists(root));
  EXPECT_FALSE(fs::exists(home.root() / "Games/MC"));
  EXPECT_FALSE(fs::exists(home.root() / "media"));
}

TEST_F(StorageTest, MissingDiskIsNotRecreated) {
  fs::path gone = home.root() / "media" / "ext" / "mc";
  auto r = games_root_dir(gone.string());
  ASSERT_FALSE(r.has_value());
  // The refusal must come before any folder is created, or a mount point would be filled with an
  // empty tree while its disk is away.
  EXPECT_NE(r.error().find("Папка игры недоступна"), std::string::npos);
  EXPECT_FALSE(fs::exists(home.root() / "media"));
}

TEST_F(StorageTest, LayoutFolders) {
  fs::path root = resolve_data_root().path;
  EXPECT_EQ(*settings_dir(), root / "launcher/settings");
  EXPECT_EQ(*logs_dir(), root / "launcher/logs");
  EXPECT_EQ(*java_runtimes_dir(), root / "launcher/java/vers");
  EXPECT_EQ(*system_java_cache_path(), root / "launcher/cache/system_java_installations.json");
  // Asking for the cache file's path creates the folder around it, whereas the vanilla version
  // folder below is only named.
  EXPECT_TRUE(fs::is_directory(root / "launcher/cache"));
  EXPECT_EQ(*vanilla_version_dir("1.21"), root / "launcher/versions/vanilla/1.21");
  EXPECT_FALSE(fs::exists(root / "launcher/versions/vanilla"));
  EXPECT_EQ(version_natives_dir("/g", "x"), fs::path("/g/home/x/natives"));
  EXPECT_EQ(version_json_path("/g", "x"), fs::path("/g/versions/x/x.json"));
}

TEST_F(StorageTest, ListsOnlyCompleteVersionsInByteOrder) {
  fs::path games = *games_root_dir(std::nullopt);
  for (std::string id : {"1.8.9", "1.20.1"}) {
    write_text(games / "versions" / id / (id + ".jar"), "j");
    write_text(games / "versions" / id / (id + ".json"), "{}");
  }
  // Neither of these may be listed: x has no jar, and f is a file rather than a folder.
  write_text(games / "versions/x/x.json", "{}");
  write_text(games / "versions/f", "file");
  // Compared byte by byte, "1.20.1" comes before "1.8.9" because '2' is less than '8' at the third
  // character.
  EXPECT_EQ(*list_game_versions(std::nullopt), (std::vector<std::string>{"1.20.1", "1.8.9"}));
  EXPECT_TRUE(*game_version_installed("1.8.9", std::nullopt));
  // An id is taken exactly as given: neither a stray space nor a path leading back to the same
  // folder finds the installed version.
  EXPECT_FALSE(*game_version_installed(" 1.8.9", std::nullopt));
  EXPECT_FALSE(*game_version_installed("../versions/1.8.9", std::nullopt));
  EXPECT_FALSE(games_home_dir("../x", std::nullopt).has_value());
}

TEST_F(StorageTest, EmptyVersionsListWithoutVersionsFolder) {
  EXPECT_TRUE(list_game_versions(std::nullopt)->empty());
}

TEST_F(StorageTest, FolderOperationFailureIsTheIoText) {
  fs::path root = resolve_data_root().path;
  // A file named launcher stands in the way, so creating launcher/settings must fail, and the
  // system's own error has to reach the caller.
  write_text(root / "launcher", "a file where the folder should be");
  auto r = settings_dir();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace vorn
