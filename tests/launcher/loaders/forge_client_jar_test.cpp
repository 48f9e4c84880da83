/*
 * Tests how Forge client jars are told apart as full or thin, how the highest installed full build
 * is found, and how thin jars are removed. The fixture builds jar paths under a temporary home,
 * and the tests fill them with made-up files.
 */
#include "launcher/loaders/forge_client_jar.h"

#include <gtest/gtest.h>

#include "support/fake_installer.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::write_text;

class ForgeClientJar : public ::testing::Test {
 protected:
  fs::path jar(const std::string& v, const std::string& kind = "client") const {
    return forge_libraries_dir(home_dir) / v / ("forge-" + v + "-" + kind + ".jar");
  }
  test::TempHome t;
  // Built from t, so it has to be declared after it; members are initialised in declaration order.
  fs::path home_dir = t.root() / "home/1.20.1-forge";
};

// Bytes that do not compress, so a ZIP of them stays large.
std::string noise(std::size_t n) {
  // A fixed seed gives the same bytes on each run, and the unsigned multiplication wraps without
  // undefined behaviour.
  std::string s(n, '\0');
  unsigned x = 7;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  return s;
}

TEST_F(ForgeClientJar, FullAndThin) {
  struct Case {
    const char* name;
    std::string bytes;
    bool thin;
  };
  const Case cases[] = {
      {"65,535 bytes", std::string(65535, 'x'), true},
      {"not a ZIP", std::string(70000, 'x'), true},
      {"a large ZIP of too few entries",
       test::zip_bytes({{"net/minecraft/client/Minecraft.class", noise(70000)}}), true},
      {"enough entries but no game class",
       test::zip_bytes({{"a", noise(70000)},
                        {"b", "1"},
                        {"c", "1"},
                        {"d", "1"},
                        {"e", "1"},
                        {"f", "1"},
                        {"g", "1"},
                        {"h", "1"}}),
       true},
      {"only the main class", test::full_client_jar_bytes(true), false},
      {"the client class", test::full_client_jar_bytes(), false},
  };
  // Each case overwrites the same jar, so the full jar of the last case is what the link further
  // down points to.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = jar("1.20.1-47.3.0");
    write_text(p, c.bytes);
    EXPECT_EQ(is_thin_client_jar(p), c.thin);
    EXPECT_EQ(is_full_client_jar(p), !c.thin);
  }
  EXPECT_FALSE(is_thin_client_jar(jar("missing")));
  fs::create_directories(jar("folder"));
  EXPECT_FALSE(is_thin_client_jar(jar("folder")));
  // The target is full, yet the link counts as neither full nor thin.
  fs::create_symlink(jar("1.20.1-47.3.0"), t.root() / "link.jar");
  EXPECT_FALSE(is_thin_client_jar(t.root() / "link.jar"));
  EXPECT_FALSE(is_full_client_jar(t.root() / "link.jar"));
}

TEST_F(ForgeClientJar, FindersAndThinRemoval) {
  write_text(jar("1.12.2-14.23.5.2864", "universal"), "tiny");
  EXPECT_TRUE(find_forge_client_jar(home_dir));  // a universal jar of any size
  EXPECT_FALSE(find_forge_jar_variant(home_dir));

  write_text(jar("1.19.2-43.2.0"), test::full_client_jar_bytes());
  write_text(jar("1.20.1-47.2.0"), test::full_client_jar_bytes());
  write_text(jar("1.9-x"), std::string(100, 'x'));  // highest by byte order, but thin
  EXPECT_EQ(find_forge_jar_variant(home_dir), "1.20.1-47.2.0");

  const fs::path thin = jar("1.9-x");
  // Read-only, to show that removal does not depend on the file's own write permission.
  fs::permissions(thin, fs::perms::owner_read);
  remove_thin_forge_client_jars(home_dir);
  EXPECT_FALSE(fs::exists(thin));
  EXPECT_TRUE(fs::exists(jar("1.20.1-47.2.0")));
  EXPECT_TRUE(fs::exists(jar("1.12.2-14.23.5.2864", "universal")));
}

TEST(ForgeBuild, OfAFullVersion) {
  struct Case {
    const char *full, *game, *build;
  };
  // A dash splits off the build: 1.12.2-14.23.5.2864 gives 14.23.5.2864 even though the game asked
  // for is 1.12. Text without a dash comes back whole, and just the first dash counts, so 1.20-1-2
  // gives 1-2.
  for (const Case& c :
       {Case{"1.20.1-47.2.0", "1.20.1", "47.2.0"}, Case{"47.2.0", "1.20.1", "47.2.0"},
        Case{"1.12.2-14.23.5.2864", "1.12", "14.23.5.2864"}, Case{"1.20-1-2", "1.19", "1-2"}}) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(forge_build_of_version(c.full, c.game), c.build);
  }
}

}  // namespace
}  // namespace vorn
