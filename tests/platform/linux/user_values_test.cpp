/*
 * Drives the platform's per-user value store through set, get and delete, then reads the JSON file
 * behind it to see what really reached the disk. Values are addressed by a section and a name, and
 * a missing one reads as nullopt, not as an error. A TempHome comes first in each test, because
 * the store's path is taken from its config home.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {
// Backslashes and all, this is one opaque section name to the store.
const char* kGpu = "Software\\Microsoft\\DirectX\\UserGpuPreferences";
}

TEST(UserValues, SetGetDeleteAndPersist) {
  test::TempHome home;
  EXPECT_EQ(platform::user_value_get(kGpu, "/usr/bin/java"), std::nullopt);
  ASSERT_TRUE(platform::user_value_set(kGpu, "/usr/bin/java", "GpuPreference=2;"));
  ASSERT_TRUE(platform::user_value_set(kGpu, "/opt/java", "GpuPreference=1;"));
  // The same name in a second section: the pair is the key, so later changes under kGpu must leave
  // this "x" alone.
  ASSERT_TRUE(platform::user_value_set("other", "/usr/bin/java", "x"));
  EXPECT_EQ(platform::user_value_get(kGpu, "/usr/bin/java"), "GpuPreference=2;");
  ASSERT_TRUE(platform::user_value_set(kGpu, "/usr/bin/java", "GpuPreference=0;"));
  EXPECT_EQ(platform::user_value_get(kGpu, "/usr/bin/java"), "GpuPreference=0;");

  const fs::path file = home.config_home() / "de-radarede/user-values.json";
  auto doc = nlohmann::json::parse(test::read_text(file));
  // Parsing the file bypasses the getter, so a value held only in memory would fail here. The
  // layout is section, then name, then value, with the whole backslashed string as a single key.
  EXPECT_EQ(doc[kGpu]["/opt/java"], "GpuPreference=1;");
  EXPECT_EQ(doc["other"]["/usr/bin/java"], "x");

  ASSERT_TRUE(platform::user_value_delete(kGpu, "/usr/bin/java"));
  EXPECT_EQ(platform::user_value_get(kGpu, "/usr/bin/java"), std::nullopt);
  EXPECT_EQ(platform::user_value_get(kGpu, "/opt/java"), "GpuPreference=1;");
  // Deleting what is not there succeeds and changes nothing.
  ASSERT_TRUE(platform::user_value_delete(kGpu, "/usr/bin/java"));
  // An unknown section counts as already deleted, just like an unknown name.
  ASSERT_TRUE(platform::user_value_delete("no such section", "x"));
  EXPECT_EQ(platform::user_value_get("other", "/usr/bin/java"), "x");
  // No temporary files are left behind.
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(UserValues, DeleteWithoutAStoreCreatesNothing) {
  test::TempHome home;
  // Nothing to delete is success, and it must not leave an empty store behind as a side effect.
  ASSERT_TRUE(platform::user_value_delete(kGpu, "x"));
  EXPECT_FALSE(fs::exists(home.config_home() / "de-radarede/user-values.json"));
}

TEST(UserValues, ABrokenStoreIsSetAsideNotLost) {
  test::TempHome home;
  const fs::path file = home.config_home() / "de-radarede/user-values.json";
  test::write_text(file, "{not json");
  // Text that does not parse reads as an empty store; the set that follows must still work, and
  // the old bytes must end up beside the new file under ".broken".
  EXPECT_EQ(platform::user_value_get(kGpu, "x"), std::nullopt);
  ASSERT_TRUE(platform::user_value_set(kGpu, "x", "1"));
  EXPECT_EQ(platform::user_value_get(kGpu, "x"), "1");
  EXPECT_EQ(test::read_text(fs::path(file.string() + ".broken")), "{not json");
}

TEST(UserValues, AFileWhereTheFolderShouldBeIsAnError) {
  test::TempHome home;
  // A regular file takes the folder's name, so the store cannot create its directory.
  test::write_text(home.config_home() / "de-radarede", "in the way");
  auto r = platform::user_value_set(kGpu, "x", "1");
  ASSERT_FALSE(r);
  // Only this fragment is matched, which keeps the test independent of the error's number and
  // wording.
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
}
