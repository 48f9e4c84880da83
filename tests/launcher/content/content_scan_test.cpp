// The content hash cache: what counts as content, hashes.json, reuse by size and time, listed
// paths, and hashing many files at once.
#include "launcher/content/content_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/hash.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;

// ASSERT_EQ in a helper returns only from the helper, so after a failed utimensat the test runs on
// with the old time. Nanoseconds are zero, so the time is a whole number of seconds.
void set_mtime(const fs::path& p, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Keeps the order of the scan, so comparing the result also checks how the files are sorted.
std::vector<std::string> paths_of(const std::vector<ScannedContentFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.relative_path);
  return out;
}

class ContentScan : public ::testing::Test {
 protected:
  fs::path file(const std::string& rel, const std::string& bytes = "bytes") {
    return write_text(game / rel, bytes);
  }
  // Must stay above game, whose initialiser calls home.root(); members are initialised in the
  // order they are declared.
  TempHome home;
  fs::path game = home.root() / "game";
};

TEST_F(ContentScan, KnowsWhatIsContent) {
  for (const char* rel :
       {"mods/Mod.JAR", "mods/old.jar.disabled", "mods/old2.jar.DISABLED", "mods/.disabled",
        "mods/readme.txt", "resourcepacks/pack.jar", "resourcepacks/p.zip", "shaderpacks/s.zip",
        "saves/W/datapacks/x.jar", "saves/W/datapacks/y.zip", "mods/sub/deep.jar"})
    file(rel);
  // A directory with a jar's name must not be listed as a file.
  fs::create_directories(game / "mods/big.jar");
  const auto files = scan_instance_content(game);
  // The order is by bytes: "M" comes before "o", and "old.jar" before "old2.jar" because "." is
  // less than "2". The indexes used below rest on this order.
  EXPECT_EQ(paths_of(files), (std::vector<std::string>{
                                 "mods/Mod.JAR", "mods/old.jar.disabled", "mods/old2.jar.DISABLED",
                                 "resourcepacks/p.zip", "shaderpacks/s.zip",
                                 "saves/W/datapacks/x.jar", "saves/W/datapacks/y.zip"}));
  EXPECT_FALSE(files[1].enabled);
  EXPECT_TRUE(files[0].enabled);
  EXPECT_EQ(files[5].kind, ContentKind::Datapack);
  EXPECT_EQ(files[5].world, "W");
  EXPECT_FALSE(files[3].world);
  EXPECT_EQ(files[0].sha1, core::sha1_hex("bytes"));
}

TEST_F(ContentScan, HashesJsonIsCompactAndReusedBySizeAndTime) {
  const fs::path a = file("mods/a.jar", "first");
  set_mtime(a, 1'700'000'000);
  scan_instance_content(game);
  // Comparing the whole text pins the key order and the lack of spaces. The size is 5 because
  // "first" has five bytes.
  EXPECT_EQ(read_text(game / ".vorn/hashes.json"),
            R"({"files":{"mods/a.jar":{"size":5,"modified":1700000000,"sha1":")" +
                core::sha1_hex("first") + R"("}}})");

  // New bytes with the same size and time: the old hash stands (the file is not read).
  write_text(a, "other");
  // "other" is also five bytes long, but writing it moved the time, so the time has to be put back
  // for the cached entry to match.
  set_mtime(a, 1'700'000'000);
  EXPECT_EQ(scan_instance_content(game)[0].sha1, core::sha1_hex("first"));
  // A touch makes it read again.
  set_mtime(a, 1'700'000'100);
  EXPECT_EQ(scan_instance_content(game)[0].sha1, core::sha1_hex("other"));
  // A time before 1970 is stored as 0.
  set_mtime(a, -5);
  scan_instance_content(game);
  EXPECT_NE(read_text(game / ".vorn/hashes.json").find(R"("modified":0)"), std::string::npos);
}

TEST_F(ContentScan, OneBadEntrySpoilsTheWholeCache) {
  const fs::path a = file("mods/a.jar", "new bytes");
  set_mtime(a, 1'700'000'000);
  write_text(game / "mods/gone.jar", "x");
  fs::remove(game / "mods/gone.jar");
  // The entry of a.jar matches the file: "new bytes" is 9 bytes long and the time is the same.
  // Alone it would be reused and give "stale"; it is dropped only because gone.jar has no sha1.
  write_text(game / ".vorn/hashes.json",
             R"({"files":{"mods/a.jar":{"size":9,"modified":1700000000,"sha1":"stale"},
                          "mods/gone.jar":{"size":1,"modified":1}}})");
  EXPECT_EQ(scan_instance_content(game)[0].sha1, core::sha1_hex("new bytes"));
  auto entries = read_hash_entries(read_text(game / ".vorn/hashes.json"));
  ASSERT_TRUE(entries);
  // The cache was written anew from the files found, so gone.jar is no longer in it.
  EXPECT_EQ(entries->size(), 1u);

  // Each text breaks one rule: the outer shape, text after the document, a negative or fractional
  // number (1.0 counts as one), a repeated key, a list that is not three long, or a number given
  // as text.
  for (const char* text : {"", "[]", R"({"files":[]})", R"({"files":{}} x)",
                           R"({"files":{"a":{"size":-1,"modified":1,"sha1":"x"}}})",
                           R"({"files":{"a":{"size":1.0,"modified":1,"sha1":"x"}}})",
                           R"({"files":{"a":{"size":1,"modified":1,"sha1":"x","size":2}}})",
                           R"({"files":{"a":[1,1]}})", R"({"files":{"a":[1,1,"x",4]}})",
                           R"({"files":{"a":["1",1,"x"]}})"})
    EXPECT_FALSE(read_hash_entries(text)) << text;
  EXPECT_TRUE(read_hash_entries("{}"));
  // An entry may also be the three values alone; other keys of an entry are passed over.
  auto both = read_hash_entries(
      R"({"files":{"a":[3,7,"x"],"b":{"sha1":"y","extra":[1],"modified":2,"size":1}}})");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->at("a"), (HashEntry{3, 7, "x"}));
  EXPECT_EQ(both->at("b"), (HashEntry{1, 2, "y"}));
}

TEST_F(ContentScan, ListedPathsFollowTheListingRules) {
  file("mods/a.jar", "a");
  file("mods/sub/a.jar");
  file("config/a.jar");
  file("saves/datapacks/a.zip");
  file("saves/W/datapacks/p.zip", "p");
  write_text(game / ".vorn/hashes.json",
             R"({"files":{"mods/kept.jar":{"size":1,"modified":1,"sha1":"k"}}})");
  // Several refused paths do exist on disk, such as mods/sub/a.jar and config/a.jar, so they are
  // left out for their form. mods/missing.jar has a good form but no file.
  const auto files =
      scan_listed_content(game, {"mods/a.jar", "mods/sub/a.jar", "mods\\a.jar", "config/a.jar",
                                 "saves/../datapacks/a.zip", "saves//datapacks/a.zip", "mods/",
                                 "a.jar", "saves/W/datapacks/p.zip", "mods/missing.jar"});
  EXPECT_EQ(paths_of(files), (std::vector<std::string>{"mods/a.jar", "saves/W/datapacks/p.zip"}));
  // A listed scan merges: the unlisted entry stays.
  auto entries = read_hash_entries(read_text(game / ".vorn/hashes.json"));
  ASSERT_TRUE(entries);
  // The two listed files and mods/kept.jar, which stays although it has no file on disk; a full
  // scan would drop it.
  EXPECT_EQ(entries->size(), 3u);
  EXPECT_TRUE(entries->contains("mods/kept.jar"));
}

TEST_F(ContentScan, ManyFilesHashOnSeveralThreadsInOrder) {
  std::vector<std::string> expected;
  for (int i = 0; i < 64; ++i) {
    char name[32];
    // Three digits with leading zeros make the order of names the order of numbers, so files[i]
    // can be held against expected[i].
    std::snprintf(name, sizeof name, "mods/m%03d.jar", i);
    // Letters repeat after 26 files, but each size is different (1000 to 3331 bytes), so no two
    // hashes agree and a mixed-up result would show.
    const std::string bytes(1000 + i * 37, static_cast<char>('a' + i % 26));
    file(name, bytes);
    expected.push_back(core::sha1_hex(bytes));
  }
  const auto files = scan_instance_content(game);
  ASSERT_EQ(files.size(), expected.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].sha1, expected[i]) << i;
  // Nothing changed: the cache file is left as it was.
  const auto before = fs::last_write_time(game / ".vorn/hashes.json");
  // The time is put an hour back so that a rewrite, which would set the current time, cannot be
  // missed.
  fs::last_write_time(game / ".vorn/hashes.json", before - std::chrono::hours(1));
  scan_instance_content(game);
  EXPECT_EQ(fs::last_write_time(game / ".vorn/hashes.json"), before - std::chrono::hours(1));
  // A deleted mod leaves the cache after the next full scan.
  fs::remove(game / "mods/m000.jar");
  scan_instance_content(game);
  EXPECT_EQ(read_hash_entries(read_text(game / ".vorn/hashes.json"))->size(), 63u);
}

}  // namespace
}  // namespace vorn
