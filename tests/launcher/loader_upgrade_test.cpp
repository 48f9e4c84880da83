/*
 * Checks that backing up a loader profile hands back its path and bytes, and that the file is
 * deleted only when the flag asks for it.
 */
#include "launcher/loader_upgrade.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

TEST(LoaderUpgrade, ProfileBackup) {
  test::TempHome home;
  const fs::path profile = home.root() / "versions/1.20.1-forge/1.20.1-forge.json";

  // With no profile on disk the call still succeeds; the empty bytes tell this apart from a saved
  // file.
  auto none = backup_and_remove_profile(profile, true);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->bytes);

  test::write_text(profile, "{\"id\":1}");
  auto kept = backup_and_remove_profile(profile, false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->bytes, "{\"id\":1}");
  EXPECT_TRUE(fs::exists(profile));

  auto removed = backup_and_remove_profile(profile, true);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->bytes, "{\"id\":1}");
  EXPECT_EQ(removed->path, profile);
  EXPECT_FALSE(fs::exists(profile));
}

}  // namespace
}  // namespace vorn
