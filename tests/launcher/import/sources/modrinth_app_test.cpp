// The Modrinth App source: the older app's profile.json, the app's SQLite database in the
// layouts it has had (read while the app holds it open, its files left as they were), and the
// raw-bytes search that stands in only when no layout is known.
#include "launcher/import/sources/modrinth_app.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/import_fixtures.h"
#include "support/peak_memory.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

class ModrinthApp : public ::testing::Test {
 protected:
  std::optional<FoundInstance> by_name(const std::vector<FoundInstance>& list,
                                       const std::string& name) {
    for (const auto& f : list)
      if (f.name == name) return f;
    return std::nullopt;
  }
  TempHome home;
  fs::path data = home.data_home() / "ModrinthApp";
  ModrinthAppSource source;
};

TEST_F(ModrinthApp, ProfileJsonOfTheOlderApp) {
  const fs::path profiles = home.config_home() / "com.modrinth.theseus/profiles";
  write_text(
      profiles / "P/profile.json",
      R"({"path":"P","metadata":{"name":"My Pack","game_version":"1.20.1","loader":"fabric",)"
      R"("loader_version":{"id":"0.15.7","url":"https://meta.modrinth.com/x","stable":true}}})");
  write_text(
      profiles / "V/profile.json",
      R"({"metadata":{"name":"Plain","game_version":"1.20.4","loader":"vanilla","loader_version":"0.1"}})");
  write_text(profiles / "Bare/profile.json", R"({"path":"Bare"})");
  auto found = source.list_instances(profiles.parent_path());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "Bare");
  EXPECT_EQ(found[0].game_version, std::nullopt);
  EXPECT_EQ(found[1].name, "My Pack");
  EXPECT_EQ(found[1].id, "modrinth:" + (profiles / "P").string());
  EXPECT_EQ(found[1].game_version, "1.20.1");
  EXPECT_EQ(found[1].loader, FoundLoader::Fabric);
  EXPECT_EQ(found[1].loader_version, "0.15.7");
  EXPECT_FALSE(found[1].version_guessed);
  EXPECT_EQ(found[2].loader, FoundLoader::None);
  EXPECT_EQ(found[2].loader_version, std::nullopt);

  // The same profiles through the profiles folder, one profile, or nothing from other folders.
  EXPECT_EQ(source.list_instances(profiles).size(), 3u);
  ASSERT_EQ(source.list_instances(profiles / "P").size(), 1u);
  EXPECT_TRUE(source.list_instances(home.root()).empty());
  EXPECT_EQ(source.candidate_roots(),
            (std::vector<fs::path>{
                data, home.home() / ".var/app/com.modrinth.ModrinthApp/data/ModrinthApp",
                home.config_home() / "com.modrinth.theseus"}));
}

TEST_F(ModrinthApp, DatabaseRowsReadWhileTheAppHoldsItOpen) {
  sqlite3* app = create_modrinth_db(data);
  insert_modrinth_rows(app, {{"Fabulously Optimized 1.19.2", "Fabulously Optimized 1.19.2",
                              "1.20.1", "fabric", "0.15.7"},
                             {"Vanilla", "Just the game", "1.21", "vanilla", std::nullopt}});
  fs::create_directories(data / "profiles/Fabulously Optimized 1.19.2/mods");
  fs::create_directories(data / "profiles/Vanilla");
  fs::create_directories(data / "profiles/NoRow/saves");
  fs::create_directories(data / "profiles/Empty");
  // A row written while the app runs lives only in its log so far.
  insert_modrinth_rows(app, {{"Late", "Late Pack", "1.20.4", "neoforge", "20.4.80"}});
  fs::create_directories(data / "profiles/Late");
  ASSERT_TRUE(fs::exists(data / "app.db-wal"));
  ASSERT_TRUE(fs::exists(data / "app.db-shm"));
  const auto before = tree_snapshot(data);

  auto found = source.list_instances(data);
  EXPECT_EQ(tree_snapshot(data), before) << "the app's files are only read";
  sqlite3_close(app);

  ASSERT_EQ(found.size(), 4u);
  // The database's own version wins over the one the name suggests.
  auto fo = by_name(found, "Fabulously Optimized 1.19.2");
  ASSERT_TRUE(fo);
  EXPECT_EQ(fo->game_version, "1.20.1");
  EXPECT_EQ(fo->loader, FoundLoader::Fabric);
  EXPECT_EQ(fo->loader_version, "0.15.7");
  EXPECT_FALSE(fo->version_guessed);
  auto late = by_name(found, "Late Pack");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->install_version_id, "1.20.4-neoforge");
  auto vanilla = by_name(found, "Just the game");
  ASSERT_TRUE(vanilla);
  EXPECT_EQ(vanilla->install_version_id, "1.21");
  // A folder without a row still counts when it holds game files.
  auto norow = by_name(found, "NoRow");
  ASSERT_TRUE(norow);
  EXPECT_EQ(norow->game_version, std::nullopt);

  // One profile picked alone reads the same database.
  auto one = source.list_instances(data / "profiles/Late");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].game_version, "1.20.4");
}

TEST_F(ModrinthApp, GameVersionsInATableOfTheirOwn) {
  write_modrinth_db(data, {{"Q", "Quilted", "1.20.1", "quilt", "0.23.1"}},
                    /*separate_versions=*/true);
  fs::create_directories(data / "profiles/Q");
  auto found = source.list_instances(data);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Quilted");
  EXPECT_EQ(found[0].game_version, "1.20.1");
  EXPECT_EQ(found[0].loader, FoundLoader::Quilt);
  EXPECT_EQ(found[0].loader_version, "0.23.1");
}

TEST_F(ModrinthApp, RawBytesOnlyWhenNoLayoutIsKnown) {
  // A database of a layout this reader does not know: its record bytes are searched.
  write_unknown_layout_db(data, {{"MyProfile", "1.20.1", "fabric"}, {"Neo", "1.20.4", "neoforge"}});
  fs::create_directories(data / "profiles/MyProfile");
  fs::create_directories(data / "profiles/Neo");
  auto found = source.list_instances(data);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "MyProfile");
  EXPECT_EQ(found[0].game_version, "1.20.1");
  EXPECT_EQ(found[0].loader, FoundLoader::Fabric);
  EXPECT_TRUE(found[0].version_guessed) << "bytes near a name are a guess";
  EXPECT_EQ(found[1].loader, FoundLoader::NeoForge);

  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> game;
    FoundLoader loader;
  };
  const std::string far(70, '.');
  for (const Case& c : std::vector<Case>{
           {"near", std::string("..MyProfile\x00\x10{\"x\":\"1.20.1\",\"k\":\"fabric\"}", 40),
            "1.20.1", FoundLoader::Fabric},
           {"too far", "MyProfile 1.20.1" + far + "fabric", std::nullopt, FoundLoader::None},
           {"a later occurrence", "MyProfile 1.20.1" + far + "fabric MyProfile 1.19.2 quilt",
            "1.19.2", FoundLoader::Quilt},
           {"inside another name first", "MyProfileXL 1.18.2 forge MyProfile 1.20.1 fabric",
            "1.18.2", FoundLoader::Forge},
           {"vanilla", "MyProfile 1.21 vanilla", "1.21", FoundLoader::None},
           {"no version", "MyProfile fabric", std::nullopt, FoundLoader::None},
       }) {
    SCOPED_TRACE(c.name);
    auto v = search_modrinth_db_bytes(c.bytes, "MyProfile");
    EXPECT_EQ(v.has_value(), c.game.has_value());
    if (v) {
      EXPECT_EQ(v->game_version, c.game);
      EXPECT_EQ(v->loader, c.loader);
    }
  }

  // An app.db over 64 MiB is left out; the log beside it is still searched.
  fs::remove(data / "app.db");
  {
    std::ofstream big(data / "app.db");
    big << std::string("SQLite format 3\0", 16);
  }
  fs::resize_file(data / "app.db", 65ull << 20);
  write_text(data / "app.db-wal", "Neo 1.20.6 neoforge");
  fs::remove_all(data / "profiles/MyProfile");
  found = source.list_instances(data);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].game_version, "1.20.6");

  // Nothing found for a folder without game files: not offered.
  write_text(data / "app.db-wal", "Neo 1.20.6" + far + "neoforge");
  EXPECT_TRUE(source.list_instances(data).empty());
  fs::create_directories(data / "profiles/Neo/config");
  EXPECT_EQ(source.list_instances(data).size(), 1u);
}

// One value may hold 64 KiB and one answer 16 MiB of text: a database past either is not read
// as rows (its bytes are searched instead), one at them is.
TEST_F(ModrinthApp, AValueAndAnAnswerAtTheirCapsAreReadAndPastThemAreNot) {
  constexpr std::size_t kValue = std::size_t{64} << 10;
  constexpr std::size_t kAnswer = std::size_t{16} << 20;
  auto rows_of = [](std::size_t count, std::size_t name_bytes, std::size_t longer_last) {
    std::vector<ModrinthRow> rows;
    for (std::size_t i = 0; i < count; ++i) {
      char path[8];
      std::snprintf(path, sizeof path, "P%03zu", i);
      rows.push_back({path, std::string(name_bytes + (i + 1 == count ? longer_last : 0), 'n'),
                      "1.20.1", "fabric", std::nullopt});
    }
    return rows;
  };
  // The path, the game version and the loader of a row take 16 bytes of its answer.
  const std::size_t row_name = kValue - 16;
  struct Case {
    const char* name;
    std::vector<ModrinthRow> rows;
    bool read;
  };
  const Case cases[] = {
      {"a value of 64 KiB", rows_of(1, kValue, 0), true},
      {"a value one byte longer", rows_of(1, kValue, 1), false},
      {"an answer of 16 MiB", rows_of(kAnswer / kValue, row_name, 0), true},
      {"an answer one byte longer", rows_of(kAnswer / kValue, row_name, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    write_modrinth_db(data, c.rows);
    const auto profiles = read_modrinth_app_profiles(data);
    EXPECT_EQ(profiles.has_value(), c.read);
    const ModrinthAppDb db = read_modrinth_app_db(data);
    EXPECT_EQ(db.recognised, c.read);
    EXPECT_EQ(db.bytes.has_value(), !c.read);
    if (!c.read || !profiles) continue;
    ASSERT_EQ(profiles->size(), c.rows.size());
    EXPECT_EQ(profiles->at(c.rows.back().path).name, c.rows.back().name);
    EXPECT_EQ(profiles->at(c.rows.back().path).game_version, "1.20.1");
  }
}

// A small database that makes its queries endless or huge is read within bounds: the scan
// ends, memory stays low, and the profiles are still offered from their folders.
TEST_F(ModrinthApp, AHostileDatabaseCannotHoldTheScan) {
  struct Case {
    std::string name;
    std::vector<std::string> sql;
  };
  const Case cases[] = {
      {"profiles a recursive view",
       {"CREATE VIEW profiles AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
        "SELECT 'P' || i AS path, printf('%.*c', 60000, 'x') AS name, '1.20.1' AS game_version, "
        "'fabric' AS mod_loader FROM n"}},
      // Every one of 3001 profiles meets 3000 version rows: nine million rows.
      {"a version table joined endlessly",
       {"CREATE TABLE profiles (path TEXT, name TEXT)",
        "INSERT INTO profiles VALUES ('P', 'My Pack')",
        "CREATE TABLE versions (path TEXT, game_version TEXT)",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO versions SELECT 'P', '1.20.1' FROM n",
        "INSERT INTO profiles SELECT path, game_version FROM versions"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    fs::create_directories(data / "profiles/P/saves");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "app.db").c_str(), &db), SQLITE_OK);
    for (const std::string& sql : c.sql) sqlite_exec(db, sql);
    sqlite3_close(db);
    reset_peak_memory();
    const auto found = source.list_instances(data);
    EXPECT_LT(peak_memory_bytes(), kBigInputMemoryBound);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "modrinth:" + (data / "profiles/P").string());
  }
}

}  // namespace
}  // namespace vorn
