// The import sources: the shared readers and listing, the official launcher, the Prism family,
// CurseForge and ATLauncher, each over folders shaped as those launchers write them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "launcher/import/foreign_files.h"
#include "launcher/import/sources/atlauncher.h"
#include "launcher/import/sources/curseforge.h"
#include "launcher/import/sources/official.h"
#include "launcher/import/sources/prism.h"
#include "platform/platform.h"
#include "support/import_fixtures.h"
#include "support/peak_memory.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

// Keeps the order of the list, so one comparison of names checks which instances were found, how
// many there are and how they are sorted.
std::vector<std::string> names_of(const std::vector<FoundInstance>& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f.name);
  return out;
}

// Walks the shared helpers in turn: strict JSON reading, folder listing, path text, then the
// search for a game folder. The later steps build on folders made by the earlier ones, so their
// order matters.
TEST(ImportReaders, JsonFilesSubfoldersAndPlainGameFolders) {
  TempHome home;
  const fs::path r = home.root();
  // Two byte order marks, six bytes in all, stand before the brace, and both have to be skipped
  // before parsing.
  write_text(r / "bom.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":1}");
  // The byte 0xFF occurs nowhere in valid UTF-8. The whole file is refused here, unlike path text
  // further down, where such a byte is replaced.
  write_text(r / "bad-utf8.json", "{\"a\":\"\xFF\"}");
  // Each object is valid by itself, but a file has to hold exactly one JSON document, so text
  // after the first one makes the read fail.
  write_text(r / "two.json", "{} {}");
  EXPECT_EQ(read_json_file(r / "bom.json"), json({{"a", 1}}));
  EXPECT_EQ(read_json_file(r / "bad-utf8.json"), std::nullopt);
  EXPECT_EQ(read_json_file(r / "two.json"), std::nullopt);
  // A pipe named like a settings file is not read (reading it would wait for ever).
  ASSERT_EQ(::mkfifo((r / "fifo.json").c_str(), 0600), 0);
  EXPECT_EQ(read_json_file(r / "fifo.json"), std::nullopt);

  // Sorted by bytes; a link to a folder counts wherever it points (an instance moved to another
  // disk).
  const fs::path d = r / "dir";
  // Created out of order, so the sorted result cannot come from creation order. By bytes "A"
  // (0x41) comes before "a" (0x61), which comes before "b" (0x62).
  for (const char* n : {"b", "A", "a"}) fs::create_directories(d / n);
  write_text(d / "file", "");
  fs::create_directories(r / "outside");
  fs::create_directory_symlink(r / "outside", d / "c-out");
  // A link is listed under its own name even when its target is in the same folder, so one real
  // folder shows up both as "a" and as "d-in".
  fs::create_directory_symlink(d / "a", d / "d-in");
  std::vector<std::string> listed;
  const auto subs = list_subfolders(d);
  // A folder that cannot be listed gives nullopt rather than an empty list, so the result has to
  // be checked before it is dereferenced below.
  ASSERT_TRUE(subs);
  for (const fs::path& p : *subs) listed.push_back(p.filename().string());
  EXPECT_EQ(listed, (std::vector<std::string>{"A", "a", "b", "c-out", "d-in"}));
  EXPECT_EQ(list_subfolders(r / "missing"), std::nullopt);
  // Links are resolved to the real folder, while a path that does not exist comes back as it was
  // written instead of failing.
  EXPECT_EQ(canonical_path_text(d / "d-in"), (d / "a").string());
  EXPECT_EQ(canonical_path_text(r / "gone"), (r / "gone").string());
  // Ids and paths go to the interface as JSON text: a name that is no UTF-8 is replaced.
  fs::create_directories(d / "bad\xFF");
  // The single byte 0xFF becomes U+FFFD, which is the three bytes EF BF BD in UTF-8. The text is
  // then valid for JSON but no longer names the folder on disk.
  EXPECT_EQ(canonical_path_text(d / "bad\xFF"), (d / "bad").string() + "\xEF\xBF\xBD");

  // A plain game folder: itself first, then ".minecraft", then "minecraft".
  fs::create_directories(r / "Pack/.minecraft/saves");
  auto f = find_game_folder(r / "Pack");
  ASSERT_TRUE(f);
  // The id is built from the game folder that was found, but the name comes from the folder that
  // was picked, so the user sees "Pack" and not ".minecraft".
  EXPECT_EQ(f->id, "folder:" + (r / "Pack/.minecraft").string());
  EXPECT_EQ(f->name, "Pack");
  EXPECT_EQ(f->game_folder, r / "Pack/.minecraft");
  // An empty options.txt is enough to make the picked folder a game folder itself. It then wins
  // over the ".minecraft" below it, which is still there.
  write_text(r / "Pack/options.txt", "");
  EXPECT_EQ(find_game_folder(r / "Pack")->game_folder, r / "Pack");
  // A ".minecraft" that links out of the picked folder is not followed.
  fs::create_directories(r / "elsewhere/mods");
  fs::create_directories(r / "Linked");
  // The target holds "mods" and would pass as a game folder, so the only reason for the empty
  // result is that the link leads outside "Linked".
  fs::create_directory_symlink(r / "elsewhere", r / "Linked/.minecraft");
  EXPECT_EQ(find_game_folder(r / "Linked"), std::nullopt);
}

// Inside compares whole folder names: a sibling whose name only begins like the folder's is
// outside it, as written or reached through a link.
TEST(ImportReaders, InsideGoesByWholeFolderNames) {
  TempHome home;
  const fs::path r = home.root();
  fs::create_directories(r / ".minecraft/saves");
  fs::create_directories(r / ".minecraft-old/saves");
  // As written, this path lies inside ".minecraft", but its target is the sibling. The case that
  // expects false for it therefore needs links resolved before the folder names are compared.
  fs::create_directory_symlink(r / ".minecraft-old", r / ".minecraft/old");
  struct Case {
    const char* name;
    fs::path inner;
    bool inside;
  };
  // A plain text prefix test would fail here: ".minecraft-old" begins with all the characters of
  // ".minecraft". The folder itself counts as inside, its parent does not.
  const Case cases[] = {
      {"itself", r / ".minecraft", true},
      {"below it", r / ".minecraft/saves", true},
      {"a sibling named like it", r / ".minecraft-old", false},
      {"below that sibling", r / ".minecraft-old/saves", false},
      {"a link to that sibling", r / ".minecraft/old", false},
      {"its parent", r, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_inside(c.inner, r / ".minecraft"), c.inside);
  }
  // So a picked folder's ".minecraft" linking to such a sibling is not followed.
  fs::create_directories(r / "Pack-old/mods");
  fs::create_directories(r / "Pack");
  fs::create_directory_symlink(r / "Pack-old", r / "Pack/.minecraft");
  EXPECT_EQ(find_game_folder(r / "Pack"), std::nullopt);
}

// Official launcher folder with three plain versions and one Forge version that inherits from
// 1.20.1. The Forge one is typed as a release and dated 2099, so a search for the newest release
// that took it in would pick it over 1.20.4 and break the tests below.
class Official : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(root / "versions/1.20.4/1.20.4.json",
               R"({"id":"1.20.4","type":"release","releaseTime":"2023-12-07T12:00:00+00:00"})");
    write_text(root / "versions/1.20.1/1.20.1.json",
               R"({"id":"1.20.1","type":"release","releaseTime":"2023-06-12T13:25:51+00:00"})");
    write_text(root / "versions/24w14a/24w14a.json",
               R"({"id":"24w14a","type":"snapshot","releaseTime":"2024-04-03T12:00:00+00:00"})");
    write_text(
        root / "versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json",
        R"({"id":"1.20.1-forge-47.2.0","inheritsFrom":"1.20.1","type":"release","releaseTime":"2099-01-01","libraries":[]})");
  }
  // Writes the profiles file anew on each call, replacing what an earlier call left, then lists
  // the root. A JSON object here keeps its keys sorted, so profiles reach the file in key order
  // and not in the order a test spells them.
  std::vector<FoundInstance> list(const json& profiles) {
    write_text(root / "launcher_profiles.json",
               json{{"profiles", profiles}, {"version", 3}}.dump(2));
    return OfficialSource().list_instances(root);
  }
  // Has to be declared before root: members are initialised in declaration order, and the
  // initialiser of root already uses home.
  TempHome home;
  fs::path root = home.home() / ".minecraft";
};

// The order expected is by last use: 2024, 2023, 2022, then the Forge profile, which has no
// lastUsed and so goes last. Profiles without a name are called after the version they resolve to,
// with "snapshot" added for the latest-snapshot type.
TEST_F(Official, ProfilesNewestFirstWithTheirVersions) {
  fs::create_directories(root / "profiles/forge/mods");
  auto found = list({
      {"c",
       {{"type", "custom"},
        {"lastVersionId", "1.20.1-forge-47.2.0"},
        {"name", "Forge"},
        {"gameDir", (root / "profiles/forge").string()}}},
      {"a",
       {{"type", "custom"},
        {"lastVersionId", "fabric-loader-0.15.7-1.20.1"},
        {"name", "Fab"},
        {"lastUsed", "2024-05-01T10:00:00.000Z"}}},
      {"b", {{"type", "latest-release"}, {"lastUsed", "2023-01-01T00:00:00.000Z"}}},
      {"s", {{"type", "latest-snapshot"}, {"lastUsed", "2022-01-01T00:00:00.000Z"}}},
  });
  EXPECT_EQ(names_of(found), (std::vector<std::string>{"Fab", "Minecraft 1.20.4",
                                                       "Minecraft 24w14a snapshot", "Forge"}));
  ASSERT_EQ(found.size(), 4u);
  const std::string canon = fs::canonical(root).string();
  // An id is the real path of the game folder, then "#" and the profile's key. A profile without a
  // gameDir plays in the root, and the key keeps apart profiles that share a folder.
  EXPECT_EQ(found[0].id, "official:" + canon + "#a");
  // There is no version folder for this profile's id, so loader and versions come from the id text
  // alone: "fabric-loader-0.15.7-1.20.1" gives loader version 0.15.7 first and game version 1.20.1
  // last.
  EXPECT_EQ(found[0].loader, FoundLoader::Fabric);
  EXPECT_EQ(found[0].loader_version, "0.15.7");
  EXPECT_EQ(found[0].game_version, "1.20.1");
  EXPECT_EQ(found[3].id, "official:" + canon + "/profiles/forge#c");
  EXPECT_EQ(found[3].game_folder, root / "profiles/forge");
  EXPECT_EQ(found[3].loader, FoundLoader::Forge);
  EXPECT_EQ(found[3].loader_version, "47.2.0");
  // The version to install names the game and the loader but leaves out the loader's own version,
  // 47.2.0.
  EXPECT_EQ(found[3].install_version_id, "1.20.1-forge");
}

TEST_F(Official, VersionIdForms) {
  // The file has neither a parent version nor libraries, so the id decides: the first two numbers
  // of 20.4.80 give game version 1.20.4.
  write_text(root / "versions/neoforge-20.4.80/neoforge-20.4.80.json", R"({"libraries":[]})");
  // This id says nothing, so the file is used. The game version comes from inheritsFrom, and the
  // loader from the second library, the unrelated first one being passed over. Only the third part
  // of its name, 0.15.7, is the version; the ":x" after it is dropped.
  write_text(
      root / "versions/custom/custom.json",
      R"({"inheritsFrom":"1.20.1","libraries":[{"name":"org.ow2.asm:asm:9.6"},{"name":"net.fabricmc:fabric-loader:0.15.7:x"}]})");
  // The library identifies NeoForge, but nothing names a game version, so the id itself is
  // reported as one. The 4.0.15 is taken as the loader version and no game version is derived from
  // it.
  write_text(root / "versions/nfml/nfml.json",
             R"({"libraries":[{"name":"net.neoforged.fancymodloader:loader:4.0.15"}]})");
  struct Case {
    std::string id;
    std::optional<std::string> game;
    FoundLoader loader;
    std::optional<std::string> loader_version;
  };
  // The long Forge form repeats the game version: in "1.12.2-forge1.12.2-14.23.5.2859" the second
  // 1.12.2 is skipped and the loader version is 14.23.5.2859.
  for (const Case& c : std::vector<Case>{
           {"quilt-loader-0.23.1-1.20.1", "1.20.1", FoundLoader::Quilt, "0.23.1"},
           {"neoforge-20.4.80", "1.20.4", FoundLoader::NeoForge, "20.4.80"},
           {"1.20.1-forge-47.2.0", "1.20.1", FoundLoader::Forge, "47.2.0"},
           {"1.12.2-forge1.12.2-14.23.5.2859", "1.12.2", FoundLoader::Forge, "14.23.5.2859"},
           {"custom", "1.20.1", FoundLoader::Fabric, "0.15.7"},
           {"nfml", "nfml", FoundLoader::NeoForge, "4.0.15"},
           {"1.20.1", "1.20.1", FoundLoader::None, std::nullopt},
           // An id that is no plain name never names a file to read.
           {"../custom", "../custom", FoundLoader::None, std::nullopt},
       }) {
    SCOPED_TRACE(c.id);
    FoundVersion v = official_version_facts(root, c.id);
    EXPECT_EQ(v.game_version, c.game);
    EXPECT_EQ(v.loader, c.loader);
    EXPECT_EQ(v.loader_version, c.loader_version);
  }
}

// The working folder of this process for one scope.
class WorkingFolder {
 public:
  // The old folder is saved before the change, since the member initialiser runs ahead of the
  // body. The working folder belongs to the whole process, so code in other threads would see the
  // change too.
  explicit WorkingFolder(const fs::path& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  // Puts the old folder back however the scope is left, so later tests do not resolve relative
  // paths against a temporary folder.
  ~WorkingFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST_F(Official, GameFoldersAnywhereAndFallBacks) {
  fs::create_directories(root / "inside/saves");
  fs::create_directories(home.root() / "outside/saves");
  // A folder called "inside" exists both here and under the root, so the result for the relative
  // gameDir shows which base was used.
  fs::create_directories(home.root() / "cwd/inside");
  fs::create_directory_symlink(home.root() / "outside", root / "link-out");
  // Six profiles, of which four are listed: "gone" points to a folder that does not exist and
  // "no-version" has no lastVersionId. None has a lastUsed, and the rest come out in key order.
  const json profiles = {
      {"abs-out", {{"lastVersionId", "1.20.1"}, {"gameDir", (home.root() / "outside").string()}}},
      {"link-out", {{"lastVersionId", "1.20.1"}, {"gameDir", (root / "link-out").string()}}},
      {"relative", {{"lastVersionId", "1.20.1"}, {"gameDir", "inside"}}},
      {"gone", {{"lastVersionId", "1.20.1"}, {"gameDir", (root / "gone").string()}}},
      {"same", {{"lastVersionId", "1.20.1"}, {"gameDir", (root / "inside").string()}}},
      {"no-version", {{"type", "custom"}}},
  };
  // Another launcher's folders are read wherever they are; a relative gameDir is a path by
  // itself, as this process takes it, and is kept absolute.
  std::vector<FoundInstance> found;
  {
    const WorkingFolder cwd(home.root() / "cwd");
    // The listing has to run inside this scope, because the relative gameDir is resolved while the
    // profiles are read.
    found = list(profiles);
  }
  struct Want {
    std::string key;
    fs::path folder;
  };
  const Want want[] = {{"abs-out", home.root() / "outside"},
                       {"link-out", root / "link-out"},
                       {"relative", home.root() / "cwd/inside"},
                       {"same", root / "inside"}};
  // Stops the test on a wrong count, since the loop below uses the same index for both lists.
  ASSERT_EQ(found.size(), std::size(want));
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(want[i].key);
    // The game folder keeps the path the profile gave, link included, while the id uses the real
    // path. "abs-out" and "link-out" thus share the path part of their ids and differ only after
    // the "#".
    EXPECT_EQ(found[i].game_folder, want[i].folder);
    EXPECT_EQ(found[i].id,
              "official:" + fs::canonical(want[i].folder).string() + "#" + want[i].key);
    EXPECT_EQ(found[i].name, "Minecraft 1.20.1");
  }
  EXPECT_EQ(found[1].path, (root / "link-out").string());

  // No profiles file: nothing, whatever the folder holds.
  fs::remove(root / "launcher_profiles.json");
  // A game file alone would make this a plain game folder, which shows that the missing profiles
  // file is what stops the listing.
  write_text(root / "options.txt", "");
  EXPECT_TRUE(OfficialSource().list_instances(root).empty());
  // A broken one beside game files: the folder as one guessed instance.
  write_text(root / "launcher_profiles.json", "{not json");
  // With no readable profile to name a version, the log line is what the guess can rest on. The
  // resulting id has no "#" part because there is no profile key.
  write_text(root / "logs/latest.log", "Loading Minecraft 1.20.1 with Fabric Loader 0.15.7\n");
  found = OfficialSource().list_instances(root);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Minecraft");
  EXPECT_EQ(found[0].id, "official:" + fs::canonical(root).string());
  EXPECT_TRUE(found[0].version_guessed);
  // Compares release times within one type: 1.20.4 from December 2023 beats 1.20.1 from June. The
  // snapshot of April 2024 is later but of another type, and the Forge version dated 2099 is not
  // chosen either.
  EXPECT_EQ(newest_installed_version(root / "versions", "release"), "1.20.4");
  EXPECT_EQ(newest_installed_version(root / "missing", "release"), std::nullopt);
}

class Prism : public ::testing::Test {
 protected:
  // Makes the two things a folder needs to be listed, an instance.cfg and a game folder, and
  // returns the folder so that a test can add more to it.
  fs::path instance(const fs::path& dir, const std::string& cfg,
                    const std::string& game = "minecraft") {
    write_text(dir / "instance.cfg", cfg);
    fs::create_directories(dir / game);
    return dir;
  }
  TempHome home;
  fs::path root = home.data_home() / "PrismLauncher";
  PrismFamilySource prism = PrismFamilySource::prism();
};

TEST_F(Prism, InstanceDirsFromTheSettingsFile) {
  // Blanks around the value are dropped and a relative path is taken from the launcher's root. The
  // configured folder comes first, then the default "instances", then the root itself.
  write_text(root / "prismlauncher.cfg", "[General]\nInstanceDir = packs \n");
  write_text(root / "polymc.cfg", "InstanceDir=/never\n");
  EXPECT_EQ(prism.instance_dirs(root),
            (std::vector<fs::path>{root / "packs", root / "instances", root}));
  write_text(root / "prismlauncher.cfg", "InstanceDir=\"/srv/Games, Packs\"\n");
  EXPECT_EQ(prism.instance_dirs(root).front(), fs::path("/srv/Games, Packs"));
  // An empty value adds no folder. It does not send the reader on to polymc.cfg either: that file
  // counts only once prismlauncher.cfg is gone, as the next steps show.
  write_text(root / "prismlauncher.cfg", "InstanceDir=\n");
  EXPECT_EQ(prism.instance_dirs(root), (std::vector<fs::path>{root / "instances", root}));
  fs::remove(root / "prismlauncher.cfg");
  EXPECT_EQ(prism.instance_dirs(root).front(), fs::path("/never"));
  // The polymc.cfg with "/never" is still in place here, so this shows that the MultiMC variant
  // does not read it.
  EXPECT_EQ(PrismFamilySource::multimc().instance_dirs(root),
            (std::vector<fs::path>{root / "instances", root}));

  const auto roots = prism.candidate_roots();
  EXPECT_EQ(roots, (std::vector<fs::path>{
                       home.data_home() / "PrismLauncher",
                       home.home() / ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher",
                       home.data_home() / "PolyMC"}));
  EXPECT_EQ(PrismFamilySource::multimc().candidate_roots(),
            (std::vector<fs::path>{home.home() / "MultiMC", home.data_home() / "multimc"}));
}

TEST_F(Prism, ValuesAsTheWritersEncodeThem) {
  struct Case {
    std::string line;
    std::optional<std::string> name;
  };
  // The backslashes are doubled for C++, so the file itself holds "C:\\Games" for the path case.
  // The surrogate pair adds up as 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600, written in UTF-8 as F0
  // 9F 98 80.
  for (const Case& c : std::vector<Case>{
           {"name=  My Pack  ", "My Pack"},
           {"name=\"Pack, Deluxe\"", "Pack, Deluxe"},          // Qt quotes a comma
           {"name=\" Spaced \"", " Spaced "},                  // and edge blanks
           {"name=\"Say \\\"hi\\\", ok\"", "Say \"hi\", ok"},  // with its escapes inside
           {"name=Best \\#1", "Best #1"},                      // MultiMC's comment escape
           {"name=C:\\\\Games", "C:\\Games"},
           {"name=caf\\xe9 \\x20ac", "caf\xC3\xA9 \xE2\x82\xAC"},  // Qt 5's escapes
           {"name=\\xd83d\\xde00", "\xF0\x9F\x98\x80"},            // a surrogate pair
           {"name=@@home", "@home"},
           {"name=a=b", "a=b"},
           {"Name=x", "later"},  // keys match case and all
           {"name=", std::nullopt},
       }) {
    SCOPED_TRACE(c.line);
    // Each case is followed by a second "name" line, so the first exact key has to win. "Name=x"
    // does not match and falls through to "later", while the empty "name=" ends the search with
    // nullopt. The first two lines end in CR LF, and the CR must not end up in the value.
    EXPECT_EQ(ini_value("[General]\r\n" + c.line + "\r\nname=later\n", "name"), c.name);
  }
}

TEST_F(Prism, InstancesWithTheirGameFoldersAndComponents) {
  write_text(root / "prismlauncher.cfg", "InstanceDir=instances\n");
  const fs::path a = instance(root / "instances/A", "[General]\nname=  My Pack  \n", ".minecraft");
  // Minecraft has only a cachedVersion, which stands in for the missing version. Forge and Fabric
  // are both listed, and Fabric is the one reported although Forge comes first.
  write_text(a / "mmc-pack.json",
             R"({"components":[{"uid":"net.minecraft","cachedVersion":"1.20.1"},)"
             R"({"uid":"net.minecraftforge","version":"47.2.0"},)"
             R"({"uid":"net.fabricmc.fabric-loader","version":"0.15.7"}],"formatVersion":1})");
  write_fabric_mod(a / ".minecraft/mods/x.jar");
  // Both folders: Prism plays in "minecraft".
  const fs::path b = instance(root / "instances/B", "name=Both\n", ".minecraft");
  fs::create_directories(b / "minecraft/saves");
  // The world exists only under "minecraft", so the count of one world below confirms that this
  // folder was read and not ".minecraft".
  write_world(b / "minecraft/saves", "W");
  write_text(
      b / "mmc-pack.json",
      R"({"components":[{"uid":"net.minecraft","version":"1.19.2"},{"uid":"org.quiltmc.quilt-loader"}]})");
  // Not instances: a file named like the game folder; no instance.cfg; a game folder linking out.
  write_text(root / "instances/C/instance.cfg", "name=C\n");
  write_text(root / "instances/C/.minecraft", "");
  fs::create_directories(root / "instances/D/minecraft");
  fs::create_directories(home.root() / "far/minecraft/saves");
  write_text(root / "instances/E/instance.cfg", "name=E\n");
  // E has its instance.cfg, and the target is a real game folder, but the link leads out of the
  // instance, so E is left out.
  fs::create_directory_symlink(home.root() / "far/minecraft", root / "instances/E/minecraft");

  auto found = prism.list_instances(root);
  // The order follows the folder names A and B. Sorted by shown name, "Both" would come before "My
  // Pack".
  ASSERT_EQ(names_of(found), (std::vector<std::string>{"My Pack", "Both"}));
  EXPECT_EQ(found[0].id, "prism:" + (root / "instances/A").string());
  EXPECT_EQ(found[0].game_folder, a / ".minecraft");
  EXPECT_EQ(found[0].game_version, "1.20.1");
  EXPECT_EQ(found[0].loader, FoundLoader::Fabric);
  EXPECT_EQ(found[0].loader_version, "0.15.7");
  EXPECT_EQ(found[0].mods, 1u);
  EXPECT_EQ(found[1].game_folder, b / "minecraft");
  EXPECT_EQ(found[1].worlds, 1u);
  EXPECT_EQ(found[1].loader, FoundLoader::Quilt);
  // The Quilt component carries no version at all, so the loader is known while its version stays
  // empty.
  EXPECT_EQ(found[1].loader_version, std::nullopt);

  // An instance folder itself lists alone.
  EXPECT_EQ(names_of(prism.list_instances(a)), std::vector<std::string>{"My Pack"});
  // An instance moved to another disk and linked back is found and read, never written.
  instance(home.root() / "far/F", "name=F\n");
  write_text(home.root() / "far/F/mmc-pack.json",
             R"({"components":[{"uid":"net.minecraft","version":"1.20.4"}]})");
  // Here the instance folder itself is the link, and that is accepted. What E was refused for is a
  // game folder leading out of its own instance.
  fs::create_directory_symlink(home.root() / "far/F", root / "instances/F");
  const auto before = tree_snapshot(home.root() / "far");
  found = prism.list_instances(root);
  ASSERT_EQ(names_of(found), (std::vector<std::string>{"My Pack", "Both", "F"}));
  EXPECT_EQ(found[2].game_version, "1.20.4");
  // The path through the link is kept, so the instance still appears under the launcher's folder.
  EXPECT_EQ(found[2].game_folder, root / "instances/F/minecraft");
  EXPECT_EQ(tree_snapshot(home.root() / "far"), before);
}

// A huge (here sparse) file named like a launcher's own is passed over, not read into memory:
// the instance is still offered, its versions guessed from its own files.
TEST_F(Prism, HugeFilesNamedLikeItsOwnAreNotRead) {
  const fs::path a = instance(root / "instances/A", "name=Big\n", ".minecraft");
  write_text(a / ".minecraft/logs/latest.log",
             "Loading Minecraft 1.20.1 with Fabric Loader 0.15.7\n");
  write_text(a / "mmc-pack.json", R"({"components":[)");
  // Growing the file fills it with zero bytes that take up next to no disk space. The shift is
  // done in 64 bits because 3 GiB, 3221225472, does not fit a signed 32-bit int.
  fs::resize_file(a / "mmc-pack.json", std::uint64_t{3} << 30);
  // Reset right before the listing, so that the peak measured covers the listing and not the
  // setup.
  reset_peak_memory();
  const auto found = prism.list_instances(root);
  EXPECT_LT(peak_memory_bytes(), kBigInputMemoryBound);
  ASSERT_EQ(names_of(found), std::vector<std::string>{"Big"});
  EXPECT_EQ(found[0].game_version, "1.20.1");
  EXPECT_TRUE(found[0].version_guessed);
}

TEST(CurseForgeAndAtLauncher, TheirInstanceFiles) {
  TempHome home;
  const fs::path cf = home.root() / "curseforge/minecraft/Instances";
  struct Case {
    std::string name;
    json doc;
    std::optional<std::string> game;
    FoundLoader loader;
    std::optional<std::string> loader_version;
  };
  // The loader's name is split at its dashes. In "forge-1.20.1-47.2.0" the piece that looks like a
  // game version is skipped and 47.2.0 is taken; "neoforge-20.4.80-beta" gives 20.4.80. When no
  // piece is left, as in "forge-1.20.1", forgeVersion supplies 47.1.0. Without a dash no loader is
  // recognised, while "forge-" gives Forge without a version. In the first case minecraftVersion
  // 1.20.1 wins over gameVersion 1.19.
  const std::vector<Case> cases = {
      {"forge",
       {{"name", "CF"},
        {"gameVersion", "1.19"},
        {"baseModLoader", {{"minecraftVersion", "1.20.1"}, {"name", "forge-47.2.0"}}}},
       "1.20.1",
       FoundLoader::Forge,
       "47.2.0"},
      {"fabric",
       {{"baseModLoader", {{"name", "fabric-0.15.7-1.20.1"}}}},
       std::nullopt,
       FoundLoader::Fabric,
       "0.15.7"},
      {"skips the game version",
       {{"baseModLoader", {{"name", "forge-1.20.1-47.2.0"}}}},
       std::nullopt,
       FoundLoader::Forge,
       "47.2.0"},
      {"neoforge beta",
       {{"baseModLoader", {{"name", "neoforge-20.4.80-beta"}}}},
       std::nullopt,
       FoundLoader::NeoForge,
       "20.4.80"},
      {"only release pieces",
       {{"baseModLoader", {{"name", "forge-1.20.1"}, {"forgeVersion", "47.1.0"}}}},
       std::nullopt,
       FoundLoader::Forge,
       "47.1.0"},
      {"no dash",
       {{"gameVersion", "1.18.2"}, {"baseModLoader", {{"name", "forge"}}}},
       "1.18.2",
       FoundLoader::None,
       std::nullopt},
      {"empty piece",
       {{"baseModLoader", {{"name", "forge-"}}}},
       std::nullopt,
       FoundLoader::Forge,
       std::nullopt},
  };
  CurseForgeSource source;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const fs::path dir = cf / ("P" + std::to_string(i));
    write_text(dir / "minecraftinstance.json", cases[i].doc.dump());
    auto f = source.read_instance(dir);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->id, "curseforge:" + dir.string());
    EXPECT_EQ(f->game_folder, dir);
    // An empty game version in a case means that it is not checked, not that the reader has to
    // return none.
    if (cases[i].game) {
      EXPECT_EQ(f->game_version, cases[i].game);
    }
    EXPECT_EQ(f->loader, cases[i].loader);
    EXPECT_EQ(f->loader_version, cases[i].loader_version);
  }
  // The profile's "curseforge" folder lists its instances through minecraft/Instances.
  EXPECT_EQ(source.list_instances(home.root() / "curseforge").size(), cases.size());
  // Where the app keeps them on this computer, its own folder first.
  EXPECT_EQ(source.candidate_roots(),
            (std::vector<fs::path>{home.home() / "curseforge/minecraft/Instances",
                                   home.home() / "Documents/Curse/Minecraft/Instances",
                                   platform::documents_dir() / "Curse/Minecraft/Instances"}));

  const fs::path at = home.data_home() / "atlauncher/instances";
  AtLauncherSource atl;
  write_text(
      at / "My/instance.json",
      R"({"id":"1.20.1","launcher":{"name":"My Pack","loaderVersion":{"type":"Fabric","version":"0.15.7"}}})");
  // Without a name in the launcher part, the folder name "Neo" is shown instead.
  write_text(
      at / "Neo/instance.json",
      R"({"id":"1.20.4","launcher":{"loaderVersion":{"type":"NeoForge","version":"20.4.80"}}})");
  // An unknown loader type gives no loader, yet its version "9" is still passed on.
  write_text(at / "Odd/instance.json",
             R"({"id":"1.20.1","launcher":{"loaderVersion":{"type":"Legacy","version":"9"}}})");
  // A launcher value of the wrong type is tolerated: the instance is offered under its folder name
  // and without a loader.
  write_text(at / "Text/instance.json", R"({"id":"1.20.1","launcher":"x"})");
  write_text(at / "None/instance.json", R"({"id":"1.20.1"})");
  // The file of "None" has no launcher key at all. The saves folder shows that even game files
  // beside it do not get it listed.
  fs::create_directories(at / "None/saves");
  auto found = atl.list_instances(home.data_home() / "atlauncher");
  ASSERT_EQ(names_of(found), (std::vector<std::string>{"My Pack", "Neo", "Odd", "Text"}));
  EXPECT_EQ(found[0].loader, FoundLoader::Fabric);
  EXPECT_EQ(found[0].loader_version, "0.15.7");
  EXPECT_EQ(found[1].loader, FoundLoader::NeoForge);
  EXPECT_EQ(found[2].loader, FoundLoader::None);
  EXPECT_EQ(found[2].loader_version, "9");
  EXPECT_EQ(found[3].loader, FoundLoader::None);
  EXPECT_EQ(atl.candidate_roots(),
            (std::vector<fs::path>{home.data_home() / "atlauncher", home.data_home() / "ATLauncher",
                                   home.home() / ".var/app/com.atlauncher.ATLauncher/data"}));
}

}  // namespace
}  // namespace vorn
