/*
 * Checks the rules by which a modpack archive is read: which paths may be written, what the index
 * and its dependencies say, which archive entries are overrides and from which hosts files may
 * come. Opening a pack yields the index, and the dependency and entry readers work on such an
 * index, here given to them as plain JSON. Where many inputs matter, a table pairs each with its
 * expected answer, and SCOPED_TRACE names the row that failed. The link and opening tests work on
 * real files, each in its own temporary home.
 */
#include "launcher/modpacks/modpack_format.h"

#include <gtest/gtest.h>

#include "support/modpack_world.h"
#include "support/peak_memory.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(ModpackFormat, PathRuleKeepsEveryPathInsideTheGameFolder) {
  // The test creates no such folder: the rule has to answer for a game folder and targets that are
  // not on disk.
  const fs::path game = "/games/home/_instances/c1";
  struct Case {
    std::string path;
    std::optional<std::string> expected;  // relative to the game folder
  };
  const Case cases[] = {
      {"mods/a.jar", "mods/a.jar"},
      {"mods\\b.jar", "mods/b.jar"},
      {"./config//a.txt", "config/a.txt"},
      {"a/./b", "a/b"},
      {"../x", std::nullopt},
      {"mods/../../x", std::nullopt},
      {"mods/../a.jar", std::nullopt},  // no ".." at all, even one that stays inside
      {"/etc/x", std::nullopt},
      {"\\\\srv\\share\\x", std::nullopt},
      {"C:/x", std::nullopt},
      {"C:x", std::nullopt},
      {"mods/a:b.jar", std::nullopt},
      {"", std::nullopt},  // the game folder itself is no file
      {".", std::nullopt},
      {"mods/", "mods"},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = check_pack_path(game, c.path);
    if (!c.expected) {
      // The message is built when the check fails, that is when a path did come back, so got-> is
      // not reached on an empty result.
      EXPECT_FALSE(got.has_value()) << got->string();
      continue;
    }
    ASSERT_TRUE(got.has_value());
    // The answer is a full path below the game folder. Cutting the folder off and writing the rest
    // with forward slashes gives one form to compare, so "mods\\b.jar" has to come out as
    // "mods/b.jar".
    EXPECT_EQ(got->lexically_relative(game).generic_string(), *c.expected);
  }
}

TEST(ModpackFormat, WritesNeverGoThroughALink) {
  test::TempHome home;
  const fs::path game = home.root() / "game";
  fs::create_directories(game / "mods");
  fs::create_directories(home.root() / "outside");
  fs::create_directory_symlink(home.root() / "outside", game / "config");
  // Nothing is created at outside/x, so this link dangles. A check that follows links would find
  // no file there and let the write go through to the outside folder.
  fs::create_symlink(home.root() / "outside/x", game / "mods/link.jar");
  EXPECT_TRUE(pack_target_free_of_links(game, game / "mods/a.jar"));
  EXPECT_TRUE(pack_target_free_of_links(game, game / "new/deep/a.txt"));
  // Here the link is a folder on the way to the target; in the next check it is the target itself.
  EXPECT_FALSE(pack_target_free_of_links(game, game / "config/a.txt"));
  EXPECT_FALSE(pack_target_free_of_links(game, game / "mods/link.jar"));
  // No link is involved here: a target that does not lie under the game folder is refused as well.
  EXPECT_FALSE(pack_target_free_of_links(game, home.root() / "elsewhere"));
}

// The first two rows name two loaders each. This JSON type keeps its keys sorted, so "forge" comes
// before "neoforge" and "fabric-loader" before "forge"; taking the first loader met would give the
// wrong answer in both. A loader version that is no string, such as 15, still puts the loader into
// the version id but yields no loader version.
TEST(ModpackFormat, DependenciesNameTheGameVersionAndTheLoader) {
  struct Case {
    json deps;
    std::string expected;
    std::optional<std::string> loader;
  };
  const Case cases[] = {
      {{{"minecraft", "1.20.1"}, {"neoforge", "20.4.80"}, {"forge", "47.2.0"}},
       "1.20.1-neoforge",
       "20.4.80"},
      {{{"minecraft", "1.20.1"}, {"forge", "47.2.0"}, {"fabric-loader", "0.15.7"}},
       "1.20.1-forge",
       "47.2.0"},
      {{{"minecraft", "1.20.1"}, {"quilt-loader", "0.23.1"}}, "1.20.1-quilt", "0.23.1"},
      {{{"minecraft", "1.20.1"}, {"fabric-loader", 15}}, "1.20.1-fabric", std::nullopt},
      {{{"minecraft", "1.20.1"}, {"foo", "1"}}, "1.20.1", std::nullopt},
      {{{"minecraft", ""}}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deps.dump());
    EXPECT_EQ(read_pack_dependencies(c.deps), c.expected);
    EXPECT_EQ(pack_loader_version(c.deps), c.loader);
  }
  // A missing version, a version given as a number and dependencies that are no object end in the
  // same message.
  for (const json& bad : {json::object(), json{{"minecraft", 1201}}, json::array()})
    EXPECT_EQ(read_pack_dependencies(bad).error().text(), "В сборке не указана версия Minecraft");
}

TEST(ModpackFormat, IndexEntriesKeepOnlyWhatTheClientDownloads) {
  const json index = {{"files",
                       {"not an object",
                        {{"path", "mods/a.jar"},
                         {"downloads", {1, "https://x/a.jar", "https://y/a.jar"}},
                         {"hashes", {{"sha1", "AB"}, {"sha512", "cd"}}},
                         {"fileSize", 7}},
                        {{"path", "mods/server.jar"},
                         {"downloads", {"https://x/s.jar"}},
                         {"env", {{"client", "required"}, {"server", "unsupported"}}}},
                        {{"path", "mods/skip.jar"},
                         {"downloads", {"https://x/k.jar"}},
                         {"env", {{"client", "unsupported"}}}},
                        {{"path", "mods/opt.jar"},
                         {"downloads", {"https://x/o.jar"}},
                         {"env", {{"client", "optional"}}}},
                        {{"path", 5}, {"downloads", {"https://x/n.jar"}}},
                        {{"path", "mods/none.jar"}, {"downloads", {7}}}}}};
  const auto entries = read_pack_index_entries(index);
  // Seven items go in. The bare string, the entry whose path is 5, the one with no text address
  // and the one the client does not support are dropped one by one, without failing the index.
  // "optional" counts as wanted.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "mods/a.jar");
  // The number 1 is left out of the address list, and the two addresses keep their order.
  EXPECT_EQ(entries[0].downloads, (std::vector<std::string>{"https://x/a.jar", "https://y/a.jar"}));
  EXPECT_EQ(entries[0].sha1, "AB");
  EXPECT_EQ(entries[0].sha512, "cd");
  EXPECT_EQ(entries[0].size, 7u);
  EXPECT_EQ(entries[1].path, "mods/server.jar");
  // A missing digest is read as empty text, not as an error; the installer is what turns such a
  // file down.
  EXPECT_EQ(entries[1].sha1, "");
  EXPECT_EQ(entries[2].path, "mods/opt.jar");
  EXPECT_TRUE(read_pack_index_entries(json{{"files", "x"}}).empty());
}

// The folder names are matched with their case, so "Overrides/x.txt" is left out. The entry name
// is kept exactly as the archive spells it, while the relative path gets forward slashes. Paths
// are not judged at this step: "overrides/../evil" comes out as "../evil", and whoever writes the
// files must still check it.
TEST(ModpackFormat, OverridesComeFromBothFoldersInArchiveOrder) {
  const std::vector<core::ZipEntryInfo> entries = {
      {"modrinth.index.json", 1, false},    {"overrides/config/a.txt", 1, false},
      {"overrides/config/", 0, true},       {"client-overrides/config/a.txt", 1, false},
      {"server-overrides/s.txt", 1, false}, {"overrides\\mods\\b.jar", 1, false},
      {"Overrides/x.txt", 1, false},        {"icon.png", 1, false},
      {"overrides/../evil", 1, false}};
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& o : pack_overrides(entries)) got.emplace_back(o.entry, o.relative);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"overrides/config/a.txt", "config/a.txt"},
                     {"client-overrides/config/a.txt", "config/a.txt"},
                     {"overrides\\mods\\b.jar", "mods/b.jar"},
                     {"overrides/../evil", "../evil"}}));
}

TEST(ModpackFormat, OpeningTellsWhatIsWrongWithAPack) {
  test::TempHome home;
  // The padding is 33 MiB of spaces, 1 MiB past the limit. Spaces compress very well, so the
  // archive stays small while the index inside it is too large.
  const std::string big_index = R"({"name":"P","dependencies":{"minecraft":"1.20.1"},"pad":")" +
                                std::string(33 << 20, ' ') + R"("})";
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // a prefix
  };
  const Case cases[] = {
      {"not a zip", "PK but not really", "Файл сборки повреждён"},
      {"no index", test::make_mrpack(nullptr, {{"overrides/a.txt", "a"}}),
       "Это не сборка Modrinth (нет modrinth.index.json)"},
      {"bad json", test::make_mrpack(nullptr, {{"modrinth.index.json", "{nope"}}),
       "Не читается описание сборки: "},
      {"not utf-8", test::make_mrpack(nullptr, {{"modrinth.index.json", "{\"name\":\"\xff\"}"}}),
       "Описание сборки не в кодировке UTF-8"},
      // An index past the limit of every JSON document is not read, whether its header says so
      // or understates it.
      {"index over 32 MiB", test::make_mrpack(nullptr, {{"modrinth.index.json", big_index}}),
       "Описание сборки больше 32 МиБ"},
      {"index larger than its header says",
       test::with_declared_size(test::make_mrpack(nullptr, {{"modrinth.index.json", big_index}}),
                                "modrinth.index.json", 100),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = test::write_text(home.root() / "p.mrpack", c.bytes);
    // Reset after the pack is built and written, so that the peak measured below belongs to the
    // opening.
    test::reset_peak_memory();
    auto opened = open_modpack(file);
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().starts_with(c.error)) << opened.error();
    EXPECT_LT(test::peak_memory_bytes(), test::kBigInputMemoryBound);
  }
  // An index with nothing but a name opens: absent dependencies are a matter for
  // read_pack_dependencies, not for the opening.
  const fs::path good =
      test::write_text(home.root() / "g.mrpack", test::make_mrpack(json{{"name", "P"}}, {}));
  auto opened = open_modpack(good);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->index["name"], "P");
}

TEST(ModpackFormat, FilesComeOnlyFromTheHostsThePackFormatAllows) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://cdn.modrinth.com/data/A/versions/1/a.jar", true},
      {"https://github.com/o/r/releases/download/1/a.jar", true},
      {"https://raw.githubusercontent.com/o/r/main/a.jar", true},
      {"https://gitlab.com/o/r/-/raw/main/a.jar", true},
      {"https://CDN.Modrinth.com/data/a.jar", true},
      {"http://cdn.modrinth.com/data/a.jar", false},
      {"https://files.example.org/a.jar", false},
      {"https://cdn.modrinth.com.evil.org/a.jar", false},
      {"https://github.com@evil.org/a.jar", false},
      {"https://github.com:8443/a.jar", false},
      {"https://evil.org/?https://github.com/", false},
      {"https://gitlab.com", true},
      {"cdn.modrinth.com/a.jar", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_pack_file_host(c.url), c.allowed);
  }
}

}  // namespace
}  // namespace vorn
