/*
 * Checks the small rules behind listing an instance's files: the extension of a name, which bare
 * names are accepted, when a mods folder counts as holding a mod, and the order of entries in the
 * browser. All but the mods check work on plain values without touching the disk.
 */
#include "launcher/instances/instance_media.h"

#include <gtest/gtest.h>

#include "launcher/instances/instances.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::write_text;

TEST(InstanceMedia, FileNamesAndExtensions) {
  struct Case {
    const char* path;
    const char* ext;
  };
  for (const Case& c :
       {Case{"Shot.PNG", "png"}, Case{"a.tar.GZ", "gz"}, Case{".png", ""}, Case{"readme", ""},
        Case{"end.", ""}, Case{"dir.d/file", ""}, Case{"x\\y.Jpeg", "jpeg"},
        Case{"a/b.png/", "png"}, Case{"..", ""}, Case{"", ""}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(lowercase_extension(c.path), c.ext);
  }
  // The commands trim the name first (their tests send padded ones).
  EXPECT_EQ(*check_bare_file_name("a b.png"), "a b.png");
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x"})
    EXPECT_FALSE(check_bare_file_name(bad)) << bad;
}

TEST(InstanceMedia, AnInstanceHasModsWhenItsModsFolderNamesOne) {
  TempHome home;
  const fs::path game = home.root() / "game";
  EXPECT_FALSE(instance_has_mods(game));
  write_text(game / "mods/a.zip", "z");
  EXPECT_FALSE(instance_has_mods(game));
  for (const char* name : {"OptiFine.JAR", "x.Jar.Disabled", "folder.jar"}) {
    SCOPED_TRACE(name);
    // Clears the previous name first, so each one has to count by itself. Case is ignored, a
    // disabled jar counts, and so does a folder whose name ends in .jar.
    fs::remove_all(game / "mods");
    if (std::string(name) == "folder.jar")
      fs::create_directories(game / "mods" / name);
    else
      write_text(game / "mods" / name, "m");
    EXPECT_TRUE(instance_has_mods(game));
  }
}

TEST(InstanceMedia, BrowseOrder) {
  auto e = [](const char* name, bool dir) { return BrowseEntry{name, dir, 0, std::nullopt}; };
  std::vector<BrowseEntry> v = {e("b", false), e("Zeta", true),   e("A", false),
                                e("a", false), e("Äpfel", false), e("alpha", true)};
  // Folders come first, then names without regard to ASCII case. "A" stands before "a" in the
  // input and must stay there, and "Äpfel" follows "b" because Ä is not treated as an a.
  std::stable_sort(v.begin(), v.end(), compare_browse_entries);
  std::vector<std::string> names;
  for (const auto& x : v) names.push_back(x.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta", "A", "a", "b", "Äpfel"}));
}

}  // namespace
}  // namespace vorn
