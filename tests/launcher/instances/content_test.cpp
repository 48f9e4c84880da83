/*
 * Holds the record of installed content to its rules, from the JSON text up to the files it names.
 * Text goes through parse_installed_content, or through read_installed_content when it lies in
 * .vorn/content.json under a game folder; save_installed_content writes the map back. An entry is
 * then turned into a path by resolve_content_file, or compared with an instance through the
 * version and loader that strip_loader_suffix splits from an id. The tests that use the disk make
 * a TempHome of their own, so they share no state and can run in any order.
 */
#include "launcher/instances/content.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempHome;
using test::write_text;

TEST(InstalledContentRecord, ReadsLenientlyAndWholly) {
  struct Case {
    const char* text;
    std::size_t entries;  // size of the map; 0 for an empty read
  };
  // The `x` row gives 0 although the object before the stray text is complete. In the last row an
  // empty versionId and null for requires and gameVersion are accepted, so both entries count and
  // the size is 2.
  const Case cases[] = {
      {"", 0},
      {"[]", 0},
      {"{}", 0},
      {R"({"projects": {"a": {"versionId": "v", "fileName": "a.jar"}}})", 0},  // no folder
      {R"({"projects": {"a": {"versionId": "v", "fileName": "a.jar", "folder": "mods",
                              "folder": "x"}}})",
       0},  // a key repeated inside an entry
      {R"({"projects": {}, "projects": {}})", 0},
      {R"({"projects": {"a": {"versionId": "v", "fileName": "a.jar", "folder": "mods"}}} x)", 0},
      {R"({"projects": {"a": {"versionId": "", "fileName": "a.jar", "folder": "mods"},
                        "b": {"versionId": "v", "fileName": "b.jar", "folder": "mods",
                              "requires": null, "gameVersion": null}}})",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_installed_content(c.text);
    // A refused text and a record with no projects both come out as 0 here, so a row with 0 does
    // not say which of the two happened.
    EXPECT_EQ(parsed ? parsed->size() : 0u, c.entries);
  }
  // A repeated project id keeps its last entry.
  auto repeated = parse_installed_content(
      R"({"projects": {"a": {"versionId": "1", "fileName": "a.jar", "folder": "mods"},
                       "a": {"versionId": "2", "fileName": "a.jar", "folder": "mods"}}})");
  // Unlike a key repeated inside an entry, which gives an empty read above, a repeated project id
  // is accepted: version "1" is replaced by "2".
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->at("a").version_id, "2");
}

TEST(InstalledContentRecord, WritesItsKeysInOrderAndForgetsUnknownOnes) {
  TempHome home;
  const fs::path game = home.root() / "game";
  // The input puts b before a, shuffles the keys of a and adds the unknown keys "extra" and
  // "other", so the order and the key set compared below can come only from the writer.
  write_text(game / ".vorn/content.json", R"({"projects": {
      "b": {"versionId": "v", "fileName": "b.zip", "folder": "resourcepacks", "requires": [],
            "extra": true},
      "a": {"loader": "fabric", "folder": "mods", "fileName": "a.jar", "versionId": "v",
            "requires": null, "dependency": true}}, "other": 1})");
  auto read = read_installed_content(game);
  EXPECT_FALSE(read.broken);
  ASSERT_EQ(read.projects.size(), 2u);
  // A null requires reads as no list and [] as an empty list. The two must stay apart, because
  // saving leaves the key out for a and writes [] for b.
  EXPECT_FALSE(read.projects["a"].requires_ids);
  EXPECT_EQ(read.projects["b"].requires_ids, std::vector<std::string>{});
  ASSERT_TRUE(save_installed_content(game, read.projects));
  // An absent gameVersion or loader is written as null, while an absent requires has no line. The
  // dependency flag that b lacked is written as false, and the text ends without a newline.
  EXPECT_EQ(read_text(game / ".vorn/content.json"),
            "{\n"
            "  \"projects\": {\n"
            "    \"a\": {\n"
            "      \"versionId\": \"v\",\n"
            "      \"fileName\": \"a.jar\",\n"
            "      \"folder\": \"mods\",\n"
            "      \"dependency\": true,\n"
            "      \"gameVersion\": null,\n"
            "      \"loader\": \"fabric\"\n"
            "    },\n"
            "    \"b\": {\n"
            "      \"versionId\": \"v\",\n"
            "      \"fileName\": \"b.zip\",\n"
            "      \"folder\": \"resourcepacks\",\n"
            "      \"dependency\": false,\n"
            "      \"requires\": [],\n"
            "      \"gameVersion\": null,\n"
            "      \"loader\": null\n"
            "    }\n"
            "  }\n"
            "}");
  // Nothing has created "fresh" before this call, so saving has to make the folder and its .vorn
  // itself.
  ASSERT_TRUE(save_installed_content(home.root() / "fresh", {}));
  EXPECT_EQ(read_text(home.root() / "fresh/.vorn/content.json"), "{\n  \"projects\": {}\n}");

  // Valid JSON of the wrong shape sets the broken flag and gives no projects. A folder with no
  // record, checked last, is not broken: it just has nothing installed.
  write_text(game / ".vorn/content.json", "{\"projects\": 3}");
  read = read_installed_content(game);
  EXPECT_TRUE(read.broken);
  EXPECT_TRUE(read.projects.empty());
  EXPECT_FALSE(read_installed_content(home.root() / "none").broken);
}

TEST(InstalledContentRecord, FindsTheFileInEitherFormAndNeverOutside) {
  TempHome home;
  const fs::path game = home.root() / "game";
  // The values stand in the order version id, file name, folder, dependency, requires, game
  // version, loader.
  InstalledEntry e{"v", "a.jar", "mods", false, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_FALSE(resolve_content_file(game, e));
  fs::create_directories(game / "mods/a.jar");  // a folder is not the file
  EXPECT_FALSE(resolve_content_file(game, e));
  // The folder called a.jar still stands here, so the lookup must pass over it and go on to the
  // .disabled form.
  write_text(game / "mods/a.jar.disabled", "off");
  EXPECT_EQ(resolve_content_file(game, e), game / "mods/a.jar.disabled");
  // Once a real a.jar replaces the folder, both forms exist and the plain name wins.
  fs::remove(game / "mods/a.jar");
  write_text(game / "mods/a.jar", "on");
  EXPECT_EQ(resolve_content_file(game, e), game / "mods/a.jar");
  EXPECT_EQ(disabled_content_path(game, e), game / "mods/a.jar.disabled");

  // The secret file really exists next to the game folder, so a false below comes from the refused
  // path and not from a missing file. For example, game/mods/../../secret.jar leads exactly to it,
  // and an absolute folder would replace the game path when the two are joined.
  write_text(home.root() / "secret.jar", "s");
  write_text(game / "saves/W/datapacks/p.zip", "p");
  struct Case {
    std::string folder, file;
    bool found;
  };
  for (const Case& c :
       {Case{"saves/W/datapacks", "p.zip", true}, Case{"..", "secret.jar", false},
        Case{"mods/../..", "secret.jar", false}, Case{home.root().string(), "secret.jar", false},
        Case{"mods", "../../secret.jar", false}}) {
    SCOPED_TRACE(c.folder + " " + c.file);
    e.folder = c.folder;
    e.file_name = c.file;
    EXPECT_EQ(resolve_content_file(game, e).has_value(), c.found);
  }
}

TEST(InstalledContentRecord, LoaderSuffixesAndMatches) {
  struct Case {
    const char* id;
    const char* game;
    std::optional<std::string> loader;
  };
  // "neoforge" ends in "forge", so the first row also shows that the split falls at the hyphen: a
  // bare match on "forge" would leave "1.21.1-neo" as the game version.
  for (const Case& c :
       {Case{"1.21.1-neoforge", "1.21.1", "neoforge"}, Case{"1.20.1-forge", "1.20.1", "forge"},
        Case{"1.20-quilt", "1.20", "quilt"}, Case{"1.20.1-fabric", "1.20.1", "fabric"},
        Case{"1.21.1", "1.21.1", std::nullopt}}) {
    SCOPED_TRACE(c.id);
    auto v = strip_loader_suffix(c.id);
    EXPECT_EQ(v.game_version, c.game);
    EXPECT_EQ(v.loader, c.loader);
  }
  // The loader does not count for a resource pack: one recorded for forge matches a fabric
  // instance of the same game version.
  InstalledEntry pack{"v", "p.zip", "resourcepacks", false, std::nullopt, "1.20.1", "forge"};
  EXPECT_TRUE(content_matches_instance(pack, strip_loader_suffix("1.20.1-fabric")));
  // For a mod a recorded loader does count, and an instance without a loader does not satisfy it.
  InstalledEntry mod{"v", "m.jar", "mods", false, std::nullopt, std::nullopt, "fabric"};
  EXPECT_FALSE(content_matches_instance(mod, strip_loader_suffix("1.20.1")));
  // An entry that records neither game version nor loader has nothing to conflict with, so it
  // matches.
  InstalledEntry plain{"v", "m.jar", "mods", false, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_TRUE(content_matches_instance(plain, strip_loader_suffix("1.20.4-quilt")));
}

}  // namespace
}  // namespace vorn
