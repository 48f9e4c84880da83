/*
 * Exercises path comparison, normalisation, the free-folder check and volume lookup on real
 * temporary folders, then the storage summary built by gather_storage_info and its JSON form. The
 * summary tests share a fixture that resets the data root around each of them. They prepare files
 * under settings_dir first and gather afterwards, since the summary reflects what is on disk at
 * that moment.
 */
#include "launcher/app/storage_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempHome;
using test::write_text;

TEST(StoragePaths, KeysAndInside) {
  EXPECT_EQ(storage_path_key("/g/MC/"), "/g/MC");
  EXPECT_TRUE(storage_paths_equal("/g/MC", "/g/MC//"));
  EXPECT_FALSE(storage_paths_equal("/g/MC", "/g/mc"));  // two folders on Linux
  EXPECT_TRUE(path_is_inside("/g/MC/x", "/g/MC"));
  // A bare prefix match would accept this: "/g/MC2" starts with "/g/MC", but the next character is
  // "2", not a separator.
  EXPECT_FALSE(path_is_inside("/g/MC2", "/g/MC"));
  EXPECT_FALSE(path_is_inside("/g/MC", "/g/MC/"));
  // The root already ends in its separator; adding another before comparing would look for "//"
  // and miss "/g".
  EXPECT_TRUE(path_is_inside("/g", "/"));
}

TEST(StoragePaths, NormalisesThroughTheNearestExistingAncestor) {
  TempHome home;
  fs::path real = home.root() / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, home.root() / "link");
  // Only "link" exists, so it is resolved to "real" and the missing "not/yet" is appended
  // unchanged.
  EXPECT_EQ(normalize_storage_path(home.root() / "link" / "not" / "yet"),
            fs::canonical(real) / "not" / "yet");
  EXPECT_EQ(normalize_storage_path(home.root() / "real" / ".." / "real"), fs::canonical(real));
}

TEST(StoragePaths, FolderIsFree) {
  TempHome home;
  fs::create_directories(home.root() / "empty");
  write_text(home.root() / "full/x", "1");
  write_text(home.root() / "file", "1");
  EXPECT_TRUE(folder_is_free(home.root() / "missing"));
  EXPECT_TRUE(folder_is_free(home.root() / "empty"));
  EXPECT_FALSE(folder_is_free(home.root() / "full"));
  EXPECT_FALSE(folder_is_free(home.root() / "file"));
}

TEST(StoragePaths, VolumesOfTheSameFileSystemMatch) {
  TempHome home;
  auto a = volume_free_bytes(home.root());
  // A folder not yet created has no volume of its own to ask, so the answer has to come from an
  // existing ancestor.
  auto b = volume_free_bytes(home.root() / "not/created/yet");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->key, b->key);
  // Another file system (tmpfs at /dev/shm where the machine has one) is another volume.
  struct stat shm_st {
  }, home_st{};
  // Where the temporary home itself lies on that tmpfs, the device numbers match and the check is
  // skipped.
  if (::stat("/dev/shm", &shm_st) == 0 && ::stat(home.root().c_str(), &home_st) == 0 &&
      shm_st.st_dev != home_st.st_dev) {
    auto shm = volume_free_bytes("/dev/shm");
    ASSERT_TRUE(shm.has_value());
    EXPECT_NE(shm->key, a->key);
  }
}

class StorageInfoTest : public ::testing::Test {
 protected:
  // The home member is built before SetUp and destroyed after TearDown, so it exists during both
  // resets.
  void SetUp() override { reset_data_root_for_tests(); }
  void TearDown() override { reset_data_root_for_tests(); }
  TempHome home;
};

TEST_F(StorageInfoTest, DefaultsOnAFreshHome) {
  StorageInfo info = *gather_storage_info();
  fs::path root = home.data_home() / "DERadarede";
  EXPECT_FALSE(info.portable);
  EXPECT_FALSE(info.portable_blocked);
  EXPECT_EQ(info.data_root, root.string());
  EXPECT_EQ(info.games_root, (root / "minecraft").string());
  EXPECT_TRUE(info.is_default);
  EXPECT_TRUE(info.free_bytes.has_value());
  EXPECT_FALSE(info.vault.portable || info.vault.other_computers || info.vault.unreadable);
  EXPECT_FALSE(info.moving);
  auto json = storage_info_to_json(info).dump();
  // The 36 characters are 12 for the brace and first key, 6 for its value and comma, 18 for the
  // second key; this pins the member order.
  EXPECT_EQ(json.substr(0, 36), R"({"portable":false,"portableBlocked":)");
  EXPECT_NE(
      json.find(
          R"("vault":{"encrypted":true,"portable":false,"otherComputers":false,"unreadable":false},"moving":false,"gamesRootMissing":false})"),
      std::string::npos);
}

TEST_F(StorageInfoTest, AGameFolderOnADiskThatIsGoneIsShownAsItIs) {
  const fs::path gone = home.root() / "media" / "usb" / "minecraft";
  // As the settings written before the disk went away say it.
  ASSERT_TRUE(load_launcher_settings());
  const fs::path config = *settings_dir() / "config.properties";
  // The settings were already loaded once, so the checks below need this appended line to be read
  // from the file again.
  write_text(config, read_text(config) + "minecraftDirectory=" + gone.string() + "\n");

  auto info = gather_storage_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->games_root, gone.string());
  EXPECT_TRUE(info->games_root_missing);
  EXPECT_FALSE(info->is_default);
  // Whatever volume lies there now is not the folder's.
  EXPECT_FALSE(info->free_bytes.has_value());
  EXPECT_NE(storage_info_to_json(*info).dump().find(R"("gamesRootMissing":true})"),
            std::string::npos);
  // Nothing was made on the file system that now lies at that place.
  EXPECT_FALSE(fs::exists(home.root() / "media"));
}

TEST_F(StorageInfoTest, AnAccountFileThatDoesNotDecryptIsUnreadable) {
  write_text(*settings_dir() / "accounts.dat", "not sealed at all");
  // An undecryptable file sets a flag; the summary itself is still returned.
  EXPECT_TRUE(gather_storage_info()->vault.unreadable);
}

}  // namespace
}  // namespace vorn
