/*
 * Checks that moving a damaged file out of the way never overwrites another one. rename_no_replace
 * reports through its return value, 0 or an errno code, and set_broken_file_aside moves a file to
 * a new name beside the old one and returns that path.
 */
#include "launcher/base/broken_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempHome;
using test::write_text;

TEST(BrokenFiles, ARenameNeverReplaces) {
  TempHome home;
  const fs::path a = write_text(home.root() / "a", "a");
  const fs::path b = write_text(home.root() / "b", "b");
  EXPECT_EQ(rename_no_replace(a, b), EEXIST);
  EXPECT_EQ(read_text(a), "a");
  EXPECT_EQ(read_text(b), "b");
  EXPECT_EQ(rename_no_replace(a, home.root() / "c"), 0);
  EXPECT_EQ(read_text(home.root() / "c"), "a");
  // The rename above already moved a away, so the source is now missing.
  EXPECT_EQ(rename_no_replace(a, home.root() / "d"), ENOENT);
}

TEST(BrokenFiles, EachSetAsideKeepsItsOwnName) {
  TempHome home;
  const fs::path file = home.root() / "prefs.json";
  std::vector<fs::path> aside;
  // Each round writes the same file again, so the moves follow one another within moments and must
  // still end under different names.
  for (const char* text : {"one", "two", "three"}) {
    write_text(file, text);
    auto moved = set_broken_file_aside(file, "test");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_TRUE(moved->filename().string().starts_with("prefs.json.broken-"));
    EXPECT_EQ(read_text(*moved), text);
    aside.push_back(*moved);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_NE(aside[0], aside[1]);
  EXPECT_NE(aside[1], aside[2]);
}

}  // namespace
}  // namespace vorn
