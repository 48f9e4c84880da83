/*
 * Checks what volume_info reports for existing paths, for paths not created yet and for paths that
 * run through a regular file. Volume ids differ between machines, so they are only compared with
 * each other.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_home.h"

using namespace vorn;

TEST(Volumes, SameFileSystemSameIdAndSomeFreeSpace) {
  test::TempHome home;
  auto a = platform::volume_info(home.home());
  auto b = platform::volume_info(home.config_home());
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(a->volume_id, b->volume_id);
  EXPECT_GT(a->free_bytes, 0u);
  // Free space is part of the total, so equality is the limit.
  EXPECT_GE(a->total_bytes, a->free_bytes);
}

TEST(Volumes, MissingPathAsksItsNearestExistingAncestor) {
  test::TempHome home;
  auto base = platform::volume_info(home.root());
  // None of the three components exists, so the lookup has to climb from "created" up to the root
  // folder.
  auto missing = platform::volume_info(home.root() / "not/yet/created");
  ASSERT_TRUE(base && missing);
  EXPECT_EQ(missing->volume_id, base->volume_id);
  // /proc is a different file system from the temporary folder.
  auto proc = platform::volume_info("/proc/self");
  ASSERT_TRUE(proc);
  EXPECT_NE(proc->volume_id, base->volume_id);
}

TEST(Volumes, ARegularFileInThePathCountsAsTheNearestAncestor) {
  test::TempHome home;
  auto file = test::write_text(home.root() / "plain", "x");
  auto r = platform::volume_info(file / "below");
  ASSERT_TRUE(r) << r.error();  // ENOTDIR climbs to the file itself
  auto base = platform::volume_info(home.root());
  EXPECT_EQ(r->volume_id, base->volume_id);
}
