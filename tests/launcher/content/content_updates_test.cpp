// Content updates against a loopback Modrinth: the loader of an instance, the per-row guard,
// the look-up by SHA-1 in batches and loader groups, the candidate rules, project health, the
// bytes cache, and the apply with its backup, rollback and record.
#include "launcher/content/content_updates.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/hash.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/running_games.h"
#include "launcher/content/content_updates_apply.h"
#include "launcher/instances/content.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/library_home.h"
#include "support/modrinth_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace test;

// The row most tests work on. SetUp gives it a version document that names Fabric loader 0.14.21.
constexpr const char* kFabric = "1.20.1-fabric";

// Text in the shape of a SHA-1, padded with zeros: hex40(10) is 39 zeros and an "a". The padding
// makes the order of texts the order of numbers. The buffer has one more byte for the terminator.
std::string hex40(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040x", n);
  return buf;
}

// Makes a scan result without a file on disk, switched on and outside any world, for tests that
// hand the list straight to check_content_updates.
ScannedContentFile scanned(const std::string& path, const std::string& sha1,
                           ContentKind kind = ContentKind::Mod) {
  return {path, sha1, std::nullopt, true, kind};
}

class ContentUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.install(kFabric);
    write_text(
        lib.games / "versions" / kFabric / (std::string(kFabric) + ".json"),
        json{{"id", kFabric}, {"libraries", {{{"name", "net.fabricmc:fabric-loader:0.14.21"}}}}}
            .dump());
    // The bytes cache outlives a single test, so it is emptied here; otherwise a download made by
    // an earlier test could answer for this one.
    clear_file_bytes_cache();
  }
  void TearDown() override {
    console_bus_detach(app);
    // The move function is shared by the whole process. Left in place, a failing one would break
    // the applies of later tests.
    set_update_file_move_for_tests(nullptr);
  }

  // A failure is recorded with the row's name and an empty info is returned, so the test goes on
  // instead of reading a missing value.
  InstanceLoaderInfo info(const std::string& row = kFabric) {
    auto i = instance_loader_kind(row);
    EXPECT_TRUE(i) << row << ": " << error_of(i);
    return i.value_or(InstanceLoaderInfo{});
  }
  fs::path game() { return lib.home_of(kFabric); }

  // An installed mod (old) with a newer catalogue version (fresh), recorded in content.json.
  struct Pair {
    CatalogVersion old, fresh;
  };
  // Sets up all that an update needs: both versions in the catalogue, the old bytes in mods, and
  // the record in content.json. The ids are the project with 1 and 2 added, so project "A" gives
  // A1 and A2. The seeds lie 1000 apart to make the bytes, and so the hashes, of the two versions
  // differ.
  Pair installed_mod(const std::string& project, const std::string& old_name,
                     const std::string& new_name, std::uint32_t seed) {
    Pair p;
    p.old = {.id = project + "1",
             .project = project,
             .file_name = old_name,
             .bytes = mod_jar(project, 4096, std::nullopt, seed)};
    p.fresh = {.id = project + "2",
               .project = project,
               .file_name = new_name,
               .bytes = mod_jar(project, 4096, std::nullopt, seed + 1000)};
    // Later than the fixture's default date, 2024-05-01T10:00:00Z, which the old version keeps;
    // without this the second version would not count as newer.
    p.fresh.date = "2024-06-01T10:00:00Z";
    modrinth.add(p.old);
    modrinth.add(p.fresh);
    write_text(game() / "mods" / old_name, p.old.bytes);
    EXPECT_TRUE(change_installed_content(game(), [&](InstalledContent& c) {
      InstalledEntry e;
      e.version_id = p.old.id;
      e.file_name = old_name;
      e.folder = "mods";
      e.requires_ids = std::vector<std::string>{};
      c[project] = e;
      return true;
    }));
    return p;
  }
  // The commands, which trim the row and the paths they are given.
  Result<nlohmann::ordered_json> apply(const std::vector<std::string>& paths) {
    // Goes through the command and its JSON arguments, not the C++ function, so the handling of
    // raw paths is tested as well.
    return ask("content_updates_apply", {{"rowId", kFabric}, {"paths", paths}});
  }
  Result<nlohmann::ordered_json> ask(std::string_view command, const json& args) {
    return result_of(call(app, command, args.dump()));
  }

  // lib comes first because the initialiser of modrinth takes lib.home. Members are destroyed in
  // reverse order, so the home also outlives the fixture.
  LibraryHome lib;
  ModrinthFixture modrinth{lib.home};
  FakeApp app;
  core::http::Client client = *modrinth_client();
};

TEST_F(ContentUpdates, TheInstanceLoaderComesFromTheIdAndItsDocument) {
  struct Case {
    const char* id;
    json document;
    std::optional<std::string> installed;
  };
  // In the first case the launch argument wins over the library, and its spaces are cut: 47.2.0,
  // not 47.1.0. Forge libraries lose the game version in front, even where it is not the row's
  // own, as with 1.20.1-47.1.3 under 1.20.2. Quilt passes over the Fabric loader listed before its
  // own, and an id without a loader has no loader version, whatever its libraries say.
  const Case cases[] = {
      {"1.20.1-forge",
       {{"arguments", {{"game", {"--fml.forgeVersion", " 47.2.0 "}}}},
        {"libraries", {{{"name", "net.minecraftforge:forge:1.20.1-47.1.0"}}}}},
       "47.2.0"},
      {"1.12.2-forge",
       {{"libraries", {{{"name", "net.minecraftforge:forge:1.12.2-14.23.5.2860"}}}}},
       "14.23.5.2860"},
      {"1.20.2-forge",
       {{"libraries", {{{"name", "net.minecraftforge:fmlcore:1.20.1-47.1.3"}}}}},
       "47.1.3"},
      {"1.20.4-neoforge",
       {{"libraries", {{{"name", "net.neoforged:neoforge:20.4.80-beta"}}}}},
       "20.4.80-beta"},
      {"1.20.1-quilt",
       {{"libraries",
         {{{"name", "net.fabricmc:fabric-loader:0.15.0"}},
          {{"name", "org.quiltmc:quilt-loader:0.26.0"}}}}},
       "0.26.0"},
      {"1.20.3-fabric", {{"libraries", json::array()}}, std::nullopt},
      {"1.20.1", {{"libraries", {{{"name", "net.fabricmc:fabric-loader:0.15.0"}}}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    lib.install(c.id);
    write_text(lib.games / "versions" / c.id / (std::string(c.id) + ".json"), c.document.dump());
    // info() reads the row only after its document has been written, so each case sees its own
    // document and not the one lib.install left.
    EXPECT_EQ(detect_installed_loader(info(c.id)), c.installed);
  }
  EXPECT_EQ(info("1.20.1-forge").kind, LoaderKind::Forge);
  EXPECT_FALSE(info("1.20.1").kind);
  EXPECT_EQ(info("1.20.1-forge").game_version, "1.20.1");
  // A deleted document leaves the kind and no version.
  const InstanceLoaderInfo quilt = info("1.20.1-quilt");
  // The info was taken while the document still existed. The empty answer below therefore shows
  // that the document is looked at when the version is asked for, not when the info is made.
  fs::remove(lib.games / "versions/1.20.1-quilt/1.20.1-quilt.json");
  EXPECT_EQ(quilt.kind, LoaderKind::Quilt);
  EXPECT_FALSE(detect_installed_loader(quilt));
  EXPECT_EQ(detect_installed_loader(info()), "0.14.21");
}

TEST_F(ContentUpdates, OneUpdateJobPerRow) {
  {
    // The returned object holds the row for as long as it lives. The inner block ends that life,
    // which lets the last line of the test take "R" again.
    auto first = begin_instance_update("R");
    ASSERT_TRUE(first);
    EXPECT_EQ(error_of(begin_instance_update("R")), "Эта сборка уже обновляется — подожди немного");
    // Another row is not held up by "R". This guard is a temporary and gives "S" back at the end
    // of the statement.
    EXPECT_TRUE(begin_instance_update("S"));
    EXPECT_TRUE(begin_instance_update("r"));  // ids are exact texts
    // The move hands the hold on to the new object. The row must stay taken, and the emptied first
    // object must not free it when it is destroyed.
    auto moved = std::move(*first);
    EXPECT_FALSE(begin_instance_update("R"));
  }
  EXPECT_TRUE(begin_instance_update("R"));
}

TEST_F(ContentUpdates, HashesGoInSortedBatchesOf400) {
  std::vector<ScannedContentFile> files;
  // The files are added from 999 down to 0, so the sorted hashes found below cannot come from the
  // order of the input.
  for (int i = 999; i >= 0; --i)
    files.push_back(scanned("mods/m" + std::to_string(i) + ".jar", hex40(i)));
  // The same hash as m5.jar under another path. It must be asked for once, which leaves 1000
  // different hashes in batches of 400, 400 and 200.
  files.push_back(scanned("mods/copy.jar", hex40(5)));
  auto entries = check_content_updates(client, info(), files);
  ASSERT_TRUE(entries) << entries.error();
  // The catalogue knows none of these hashes. Unknown files get no entry, and that is not an
  // error.
  EXPECT_TRUE(entries->empty());
  const auto posts = modrinth.server.requests(ModrinthFixture::api("/version_files"));
  ASSERT_EQ(posts.size(), 3u);
  std::vector<std::string> all;
  for (const auto& p : posts) {
    const json body = json::parse(p.body);
    EXPECT_EQ(body["algorithm"], "sha1");
    for (const auto& h : body["hashes"]) all.push_back(h);
  }
  EXPECT_EQ(json::parse(posts[0].body)["hashes"].size(), 400u);
  EXPECT_EQ(json::parse(posts[2].body)["hashes"].size(), 200u);
  // The hashes were gathered batch after batch, so this holds only if the whole list is sorted
  // before it is cut.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(all.size(), 1000u);
  // With no file recognised there is nothing to ask newer versions for, so the second request is
  // left out.
  EXPECT_EQ(modrinth.server.hits(ModrinthFixture::api("/version_files/update")), 0u);

  modrinth.server.clear_requests();
  EXPECT_TRUE(check_content_updates(client, info(), {})->empty());
  EXPECT_EQ(modrinth.server.requests().size(), 0u);
}

TEST_F(ContentUpdates, NewerVersionsAreAskedPerLoaderGroup) {
  lib.install("1.20.1-quilt");
  CatalogVersion mod{.id = "M1", .project = "M", .file_name = "m.jar", .bytes = "mod"};
  mod.loaders = {"quilt", "fabric"};
  CatalogVersion twin = mod;  // same bytes, another file
  CatalogVersion pack{.id = "R1", .project = "R", .file_name = "r.zip", .bytes = "pack"};
  pack.loaders = {};
  CatalogVersion shader{.id = "S1", .project = "S", .file_name = "s.zip", .bytes = "shader"};
  shader.loaders = {};
  // twin is not added: it stands for a second path with the same bytes, and the catalogue knows
  // the hash through mod already.
  for (const auto& v : {mod, pack, shader}) modrinth.add(v);
  auto entries = check_content_updates(
      client, info("1.20.1-quilt"),
      {scanned("mods/m.jar", core::sha1_hex("mod")),
       scanned("mods/twin.jar", core::sha1_hex("mod")),
       scanned("resourcepacks/r.zip", core::sha1_hex("pack"), ContentKind::ResourcePack),
       scanned("shaderpacks/s.zip", core::sha1_hex("shader"), ContentKind::Shader)});
  ASSERT_TRUE(entries) << entries.error();
  // Each path has its own entry, so the twin counts although its hash is the same as the first
  // file's.
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].query_loaders, (std::vector<std::string>{"quilt", "fabric"}));
  EXPECT_EQ((*entries)[2].query_loaders, std::vector<std::string>{"minecraft"});
  // A shader version that names no loaders has no group to be asked with. That is why four entries
  // lead to just two update requests below.
  EXPECT_TRUE((*entries)[3].query_loaders.empty());
  std::vector<json> bodies;
  for (const auto& r : modrinth.server.requests(ModrinthFixture::api("/version_files/update")))
    bodies.push_back(json::parse(r.body));
  ASSERT_EQ(bodies.size(), 2u);
  // The test does not rely on the order in which the groups are sent. Sorted by the text of their
  // loaders, ["fabric","quilt"] comes before ["minecraft"].
  std::sort(bodies.begin(), bodies.end(),
            [](const json& a, const json& b) { return a["loaders"].dump() < b["loaders"].dump(); });
  EXPECT_EQ(bodies[0]["loaders"], json({"fabric", "quilt"}));
  // One hash for the two paths: equal hashes are merged within a group. The group's loaders are
  // sent sorted, while the entry keeps them as quilt, fabric.
  EXPECT_EQ(bodies[0]["hashes"], json({core::sha1_hex("mod")}));
  EXPECT_EQ(bodies[0]["game_versions"], json({"1.20.1"}));
  EXPECT_EQ(bodies[1]["loaders"], json({"minecraft"}));

  // A Fabric-only mod in a Forge instance is asked for with the instance's loader.
  lib.install("1.20.1-forge");
  modrinth.server.clear_requests();
  CatalogVersion fabric_only{.id = "F1", .project = "F", .file_name = "f.jar", .bytes = "fabric"};
  modrinth.add(fabric_only);
  entries = check_content_updates(client, info("1.20.1-forge"),
                                  {scanned("mods/f.jar", core::sha1_hex("fabric"))});
  ASSERT_TRUE(entries && entries->size() == 1);
  EXPECT_EQ((*entries)[0].query_loaders, std::vector<std::string>{"forge"});
}

TEST_F(ContentUpdates, OnlyAGenuinelyNewerVersionIsAnUpdate) {
  const std::string sha1 = core::sha1_hex("installed");
  // The installed version. It has the default date, 2024-05-01T10:00:00Z, against which the
  // candidates below are weighed.
  modrinth.add({.id = "C", .project = "P", .file_name = "p.jar", .bytes = "installed"});
  struct Case {
    const char* name;
    json candidate;
    bool update;
  };
  // Builds the answer by hand with the few fields a candidate needs, so a case can offer versions
  // that the fixture's own catalogue would not.
  auto candidate = [&](std::string id, std::string project, std::string date,
                       std::string file_sha1) {
    return json{
        {"id", id},
        {"project_id", project},
        {"date_published", date},
        {"files", {{{"url", "u"}, {"filename", "n.jar"}, {"hashes", {{"sha1", file_sha1}}}}}}};
  };
  // Each refused case differs from the first in one point. 12:00+03:00 is 09:00Z, an hour before
  // the installed version, although "12" sorts after "10". In the last case the date cannot be
  // read, so the texts are compared: "x" is greater than "T", and the candidate counts as later.
  const Case cases[] = {
      {"newer", candidate("N", "P", "2024-05-02T00:00:00Z", hex40(1)), true},
      {"same id", candidate("C", "P", "2024-05-02T00:00:00Z", hex40(1)), false},
      {"other project", candidate("N", "Q", "2024-05-02T00:00:00Z", hex40(1)), false},
      {"holds the installed file", candidate("N", "P", "2024-05-02T00:00:00Z", sha1), false},
      {"earlier in time though later as text",
       candidate("N", "P", "2024-05-01T12:00:00+03:00", hex40(1)), false},
      {"unreadable dates compare as text", candidate("N", "P", "2024-05-01x", hex40(1)), true},
  };
  // Takes away the fixture's own handler so that the fixed answer of each case is the one served.
  modrinth.server.remove(ModrinthFixture::api("/version_files/update"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is keyed by the hash of the installed file, not by that of the candidate.
    json answer = {{sha1, c.candidate}};
    modrinth.server.serve_json(ModrinthFixture::api("/version_files/update"), answer);
    auto entries = check_content_updates(client, info(), {scanned("mods/p.jar", sha1)});
    ASSERT_TRUE(entries && entries->size() == 1) << error_of(entries);
    EXPECT_EQ((*entries)[0].update.has_value(), c.update);
  }
  EXPECT_TRUE(published_later("2024-05-01T10:00:01Z", "2024-05-01T10:00:00Z"));
  EXPECT_FALSE(published_later("2024-05-01T12:00:00+03:00", "2024-05-01T10:00:00Z"));

  // A second update request that fails fails the whole look-up.
  modrinth.server.fail_next(ModrinthFixture::api("/version_files/update"), 1, 500);
  // The main address fails with 500 and the mirror with 502. The message names 502, so the mirror
  // was tried and its answer is the one reported.
  modrinth.server.serve(ModrinthFixture::mirror_api("/version_files/update"), "", 502);
  EXPECT_EQ(error_of(check_content_updates(client, info(), {scanned("mods/p.jar", sha1)})),
            "Modrinth ответил 502");
}

TEST_F(ContentUpdates, OneFileIsLookedUpWithItsOwnTexts) {
  // Two failures are kept apart: a path with no file on disk, and a file that is there but whose
  // hash the catalogue does not know.
  write_text(game() / "mods/unknown.jar", "nobody knows");
  EXPECT_EQ(error_of(lookup_file_update(client, info(), "mods/gone.jar")),
            "Файл не найден — возможно, его уже обновили или удалили");
  EXPECT_EQ(error_of(lookup_file_update(client, info(), "mods/unknown.jar")),
            "Этого файла нет на Modrinth");
}

TEST_F(ContentUpdates, ProjectHealthAndTitles) {
  // A fixed "now" keeps the ages below the same on whatever day the test is run.
  const auto now = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
  std::vector<std::string> ids;
  for (int i = 0; i < 170; ++i) ids.push_back("p" + std::to_string(i));
  modrinth.add_project({{"id", "p0"}, {"title", "Old"}, {"updated", "2024-01-01T00:00:00Z"}});
  modrinth.add_project({{"id", "p1"}, {"title", "Edge"}, {"updated", "2024-01-01T01:00:00Z"}});
  // Updated a month before "now", so only its status can make this project count as archived.
  modrinth.add_project({{"id", "p2"}, {"status", "archived"}, {"updated", "2025-12-01T00:00:00Z"}});
  // A date after "now" gives a negative age, which must count as fine. The empty icon address is
  // to come out as no icon at all.
  modrinth.add_project({{"id", "p3"}, {"updated", "2030-01-01T00:00:00Z"}, {"icon_url", ""}});
  const auto states = fetch_project_states(client, ids, now);
  EXPECT_EQ(modrinth.server.hits(ModrinthFixture::api("/projects")), 3u);
  // Every id asked for has a state, although just four projects were described above.
  EXPECT_EQ(states.size(), 170u);
  // 2024 is a leap year, so the two years make 366 + 365 = 731 days. p1 was updated one hour later
  // and falls just short of that, which puts the limit between the two.
  EXPECT_EQ(states.at("p0").health, ProjectHealth::Abandoned);  // 731 days
  EXPECT_EQ(states.at("p1").health, ProjectHealth::Fine);       // 730 days 23 hours
  EXPECT_EQ(states.at("p2").health, ProjectHealth::Archived);
  EXPECT_EQ(states.at("p3").health, ProjectHealth::Fine);
  EXPECT_FALSE(states.at("p3").icon_url);

  // Only the lower-case ".disabled" is cut from a file name, and it is cut as often as it occurs.
  // A title of nothing but spaces counts as missing; any other title is kept with its spaces.
  EXPECT_EQ(update_item_title("mods/A.JAR.DISABLED", std::nullopt), "A.JAR.DISABLED");
  EXPECT_EQ(update_item_title("mods/a.jar.disabled.disabled", "  "), "a.jar");
  EXPECT_EQ(update_item_title("x.jar", " Sodium "), " Sodium ");
  // The flag weighs more than the title: both items with true come first, in order of title, and
  // "Alpha" without it comes last.
  std::vector<UpdateItemKey> items = {{"beta", true}, {"Alpha", false}, {"alpha", true}};
  std::stable_sort(items.begin(), items.end(), update_item_order);
  EXPECT_EQ(items[0].title, "alpha");
  EXPECT_EQ(items[1].title, "beta");
  EXPECT_EQ(items[2].title, "Alpha");
  // EACCES has a text of its own that tells the player to close the game; ENOENT gets the general
  // text for its code.
  EXPECT_EQ(file_busy_message(EACCES), "Файл занят — закрой игру и попробуй ещё раз");
  EXPECT_EQ(file_busy_message(ENOENT), io_error_text(ENOENT).text());
}

TEST(FileBytesCache, KeepsTheNewestWithinItsBounds) {
  std::vector<CachedBytes> cache;
  auto bytes = [](std::size_t n) { return std::make_shared<const std::string>(n, 'x'); };
  // Seven entries go into a cache that keeps six, so the oldest, h0, is dropped from the front.
  for (int i = 0; i < 7; ++i) store_file_bytes(cache, {"h" + std::to_string(i), bytes(10)});
  ASSERT_EQ(cache.size(), 6u);
  EXPECT_EQ(cache.front().sha1, "h1");
  store_file_bytes(cache, {"H6", bytes(10)});  // the same hash in other letters replaces it
  EXPECT_EQ(cache.size(), 6u);
  EXPECT_EQ(cache.back().sha1, "H6");

  std::vector<CachedBytes> big;
  // 200u << 20 is 209,715,200 bytes, or 200 MiB: enough to break the size bound with one entry.
  const auto huge = bytes(200u << 20);
  store_file_bytes(big, {"big", huge});
  ASSERT_EQ(big.size(), 1u);  // alone, whatever its size
  // The total is over the bound again, and this time there is an older entry to drop. The newest
  // one stays, so "small" pushes "big" out.
  store_file_bytes(big, {"small", bytes(10)});
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big.front().sha1, "small");
}

TEST_F(ContentUpdates, ApplyReplacesRecordsAndReports) {
  const auto a = installed_mod("A", "old.jar", "new.jar", 1);
  const auto b = installed_mod("B", "b-1.jar.disabled", "b-2.jar", 2);
  // The switched-off file is on disk under its switched-off name; the record names it plainly.
  fs::rename(game() / "mods/b-1.jar.disabled", game() / "mods/b-1.jar.disabled");
  // installed_mod recorded the name with ".disabled" on it. The record is changed to the plain
  // name, so the apply has to match b-1.jar with the file b-1.jar.disabled.
  ASSERT_TRUE(change_installed_content(game(), [](InstalledContent& c) {
    c["B"].file_name = "b-1.jar";
    return true;
  }));
  modrinth.add_project({{"id", "A"}, {"title", "Mod A"}});

  auto result =
      apply({" mods/old.jar ", "mods\\old.jar", "mods/b-1.jar.disabled", "", "config/x.jar"});
  ASSERT_TRUE(result) << result.error();
  // Only two of the five paths are used: the first once its spaces are cut, and the third. The
  // backslash path, the empty one and the one outside the content folders are passed over and not
  // counted as failed.
  EXPECT_EQ(result->dump(), R"({"updated":2,"blocked":[],"failed":[]})");
  EXPECT_EQ(read_text(game() / "mods/new.jar"), a.fresh.bytes);
  // The new file takes over the switched-off state of the old one: the catalogue's name b-2.jar
  // gets ".disabled" on disk, while the record keeps the plain name.
  EXPECT_EQ(read_text(game() / "mods/b-2.jar.disabled"), b.fresh.bytes);
  EXPECT_FALSE(fs::exists(game() / "mods/old.jar"));
  // The backup folder itself stays, but a successful update leaves no copy of the old file in it.
  EXPECT_TRUE(fs::is_empty(game() / ".vorn/update-backup"));
  for (const auto& e : fs::directory_iterator(game() / "mods")) {
    EXPECT_FALSE(e.path().string().ends_with(".vorn-part")) << e.path();
    EXPECT_FALSE(e.path().string().ends_with(".replaced")) << e.path();
  }
  const auto content = load_installed_content(game());
  EXPECT_EQ(content.at("A").file_name, "new.jar");
  EXPECT_EQ(content.at("A").version_id, "A2");
  EXPECT_EQ(content.at("B").file_name, "b-2.jar");
  // In path order: B's file sorts first.
  const auto reports = progress_reports(app, "content");
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0]["key"], "progress.updatingName");
  EXPECT_EQ(reports[0]["params"], json({{"name", "Project B"}}));
  EXPECT_EQ(reports[1]["params"], json({{"name", "Mod A"}}));
  // done counts the files finished before this one, so the second report says 1 of 2.
  EXPECT_EQ(reports[1]["done"], 1);
  EXPECT_EQ(reports[1]["total"], 2);
  EXPECT_EQ(reports.back()["key"], "progress.updatesDone");
  EXPECT_EQ(reports.back()["params"], json({{"n", 2}}));

  // Nothing left to update: no catalogue call for an empty list, "none" at the end.
  modrinth.server.clear_requests();
  result = apply({});
  EXPECT_EQ(result->dump(), R"({"updated":0,"blocked":[],"failed":[]})");
  EXPECT_EQ(modrinth.server.requests().size(), 0u);
  EXPECT_EQ(progress_reports(app, "content").back()["key"], "progress.updatesNone");
}

TEST_F(ContentUpdates, AFailedMoveRollsBackEveryFile) {
  const auto a = installed_mod("A", "old.jar", "new.jar", 1);
  // The new version's name is already taken by a file that is not part of the update. It has to be
  // moved aside first, and must come back when the update fails.
  write_text(game() / "mods/new.jar", "someone else's file");
  // Only the move of the finished download into its place fails; all other moves are really made.
  // The failure thus comes after the old file has been moved away, when there is something to
  // undo. The function returns 0 or an errno value.
  set_update_file_move_for_tests([](const fs::path& from, const fs::path& to) {
    if (from.string().ends_with(".vorn-part")) return EACCES;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  });
  auto result = apply({"mods/old.jar"});
  // A file that cannot be replaced does not fail the whole command. The call succeeds, and the
  // file is listed under "failed" with its own text.
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["updated"], 0);
  ASSERT_EQ((*result)["failed"].size(), 1u);
  EXPECT_EQ((*result)["failed"][0]["error"], "Файл занят — закрой игру и попробуй ещё раз");
  EXPECT_EQ((*result)["failed"][0]["path"], "mods/old.jar");
  EXPECT_EQ(read_text(game() / "mods/old.jar"), a.old.bytes);
  EXPECT_EQ(read_text(game() / "mods/new.jar"), "someone else's file");
  EXPECT_FALSE(fs::exists(game() / "mods/new.jar.vorn-part"));
  EXPECT_FALSE(fs::exists(game() / "mods/new.jar.replaced"));
  // The record still names A1: it must go on describing the file that is really on disk.
  EXPECT_EQ(load_installed_content(game()).at("A").version_id, "A1");
  const auto last = progress_reports(app, "content").back();
  EXPECT_EQ(last["key"], "progress.updatesFailed");
  EXPECT_EQ(last["params"], json({{"error", "Файл занят — закрой игру и попробуй ещё раз"}}));

  // The parking move failing leaves everything as it was too.
  set_update_file_move_for_tests([](const fs::path&, const fs::path&) { return EIO; });
  result = apply({"mods/old.jar"});
  EXPECT_EQ((*result)["failed"][0]["error"], io_error_text(EIO).text());
  EXPECT_EQ(read_text(game() / "mods/old.jar"), a.old.bytes);
}

// When the new file cannot be moved in, the old one comes back to its place under its own
// name, whether the new file takes another name, the same one, or stays switched off.
TEST_F(ContentUpdates, TheOldFileComesBackWhenTheNewOneCannotMoveIn) {
  struct Case {
    const char* name;
    std::string project, old_name, new_name;
  };
  // Each case has its own project and file names, so what one leaves in the catalogue, the mods
  // folder and the record does not touch the next.
  const Case cases[] = {{"a new name", "A", "a-1.jar", "a-2.jar"},
                        {"the same name", "S", "s.jar", "s.jar"},
                        {"switched off", "D", "d-1.jar.disabled", "d-2.jar"}};
  // The moves that put the old file back are real ones, so the test sees an actual return and not
  // just a report of failure.
  set_update_file_move_for_tests([](const fs::path& from, const fs::path& to) {
    if (from.string().ends_with(".vorn-part")) return EACCES;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  });
  std::uint32_t seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seed goes 20, 30, 40, and the new version adds 1000 to it, so no two jars in this test
    // are made from the same seed.
    const auto p = installed_mod(c.project, c.old_name, c.new_name, seed += 10);
    auto result = apply({"mods/" + c.old_name});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["updated"], 0);
    ASSERT_EQ((*result)["failed"].size(), 1u);
    EXPECT_EQ((*result)["failed"][0]["error"], "Файл занят — закрой игру и попробуй ещё раз");
    EXPECT_EQ(read_text(game() / "mods" / c.old_name), p.old.bytes);
    // The old file was moved back out of the backup folder, not copied from it, so nothing is left
    // there.
    EXPECT_FALSE(fs::exists(game() / ".vorn/update-backup" / c.old_name));
    EXPECT_EQ(load_installed_content(game()).at(c.project).version_id, c.project + "1");
  }
}

TEST_F(ContentUpdates, AModNeedingANewerLoaderIsHeldBack) {
  const std::string needy = mod_jar("needy", 1024, ">=0.15.0", 9);
  // Makes sure that this jar does ask for more than 0.14.21. If it did not, the test below would
  // fail for a reason that has nothing to do with the apply.
  ASSERT_TRUE(update_loader_requirement(LoaderKind::Fabric, needy, "0.14.21"));
  // This adds N1 and N2, neither of which asks for a loader version. N3, a month newer than N2,
  // does. The mod is then held back at N1: the apply does not fall back to N2.
  auto p = installed_mod("N", "needy-1.jar", "needy-2.jar", 5);
  CatalogVersion newest{.id = "N3", .project = "N", .file_name = "needy-3.jar", .bytes = needy};
  newest.date = "2024-07-01T10:00:00Z";
  modrinth.add(newest);
  auto result = apply({"mods/needy-1.jar"});
  ASSERT_TRUE(result) << result.error();
  // The condition ">=0.15.0" is told as the plain version 0.15.0. A held-back mod is listed under
  // "blocked" and its file is not touched.
  EXPECT_EQ((*result)["blocked"].dump(),
            R"([{"path":"mods/needy-1.jar","title":"Project N",)"
            R"("need":{"loader":"fabric","required":"0.15.0","installed":"0.14.21"}}])");
  EXPECT_EQ(read_text(game() / "mods/needy-1.jar"), p.old.bytes);
  EXPECT_EQ(progress_reports(app, "content").back()["key"], "progress.updatesNone");

  // With the loader upgraded the bytes come from the cache: nothing is downloaded again.
  write_text(lib.games / "versions" / kFabric / (std::string(kFabric) + ".json"),
             json{{"libraries", {{{"name", "net.fabricmc:fabric-loader:0.15.0"}}}}}.dump());
  // Counted after the first apply, which had to download the jar to read its metadata. The count
  // must stay the same while the second apply installs those bytes.
  const auto downloads = modrinth.server.hits(ModrinthFixture::file_path(newest));
  result = apply({"mods/needy-1.jar"});
  EXPECT_EQ((*result)["updated"], 1);
  EXPECT_EQ(modrinth.server.hits(ModrinthFixture::file_path(newest)), downloads);
}

TEST_F(ContentUpdates, TheChangelogListsWhatIsNewerThanTheInstalledFile) {
  // The installed A1 is from 1 May and the update A2 from 1 June. The version of 15 May added
  // below lies between them, the one of 1 January before both.
  auto p = installed_mod("A", "a-1.jar", "a-3.jar", 1);
  CatalogVersion middle{.id = "A1b", .project = "A", .file_name = "a-2.jar", .bytes = "middle"};
  middle.date = "2024-05-15T00:00:00Z";
  middle.changelog = "* fixed <script>x</script>";
  modrinth.add(middle);
  CatalogVersion older{.id = "A0", .project = "A", .file_name = "a-0.jar", .bytes = "older"};
  older.date = "2024-01-01T00:00:00Z";
  modrinth.add(older);
  auto page = content_update_changelog(kFabric, "mods/a-1.jar");
  ASSERT_TRUE(page) << page.error();
  // A2 and A1b, newest first. The installed version is not in the list, nor is the older A0.
  ASSERT_EQ((*page)["entries"].size(), 2u);
  EXPECT_EQ((*page)["entries"][0]["number"], "A2");
  // The script element is removed together with its text, which leaves "fixed " with the space
  // that stood before it.
  EXPECT_EQ((*page)["entries"][1]["html"], "<ul>\n<li>fixed </li>\n</ul>\n");
  EXPECT_EQ((*page)["more"], false);
  // A mod without a loader need answers null (its metadata asks for nothing).
  auto need = content_update_requirement(kFabric, "mods/a-1.jar");
  ASSERT_TRUE(need) << need.error();
  EXPECT_TRUE(need->is_null());
  // To answer about the requirement the update had to be downloaded. It is the only entry, so the
  // changelog did not fetch the file of any version.
  EXPECT_EQ(file_bytes_cache_keys(), std::vector<std::string>{core::sha1_hex(p.fresh.bytes)});
  EXPECT_EQ(error_of(content_update_changelog(kFabric, "mods/none.jar")),
            "Файл не найден — возможно, его уже обновили или удалили");
}

TEST_F(ContentUpdates, TheGuardAndTheRunningGameComeFirst) {
  const auto a = installed_mod("A", "old.jar", "new.jar", 1);
  RunningGame g;
  g.row_id = kFabric;
  g.game_dir = game();
  const auto id = running_games_add(g);
  EXPECT_EQ(error_of(apply({"mods/old.jar"})), kGameRunningText);
  running_games_remove(id);
  // The refusal came before the job reported anything, so no progress message was sent.
  EXPECT_TRUE(progress_reports(app, "content").empty());

  // A slow download holds the row; a second apply of it is refused meanwhile.
  modrinth.server.delay(ModrinthFixture::file_path(a.fresh), 800);
  auto first = std::async(std::launch::async, [&] { return apply({"mods/old.jar"}); });
  // Waits up to two seconds (200 times 10 ms) for the first job to have a request under way. The
  // row is taken before the catalogue is asked, so from then on the second apply must be refused.
  for (int i = 0; i < 200 && modrinth.server.in_flight() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(error_of(apply({"mods/old.jar"})), "Эта сборка уже обновляется — подожди немного");
  // Waits for the first apply to end before the routes are changed, so the failures set up below
  // hit only the next job.
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["updated"], 1);
  // Released after a failure too: the next job of the row starts.
  modrinth.server.fail_next(ModrinthFixture::api("/version_files"), 1, 500);
  modrinth.server.serve(ModrinthFixture::mirror_api("/version_files"), "", 503);
  EXPECT_EQ(error_of(apply({"mods/new.jar"})), "Modrinth ответил 503");
  // Without the failing mirror route the catalogue can be asked again. The next apply works only
  // if the failed one gave the row back. Its path is new.jar, the name the file has since the
  // first update.
  modrinth.server.remove(ModrinthFixture::mirror_api("/version_files"));
  EXPECT_TRUE(apply({"mods/new.jar"}));
  EXPECT_EQ(error_of(content_updates_apply(app, "c0000000000000000", {})), "Сборка не найдена");
  EXPECT_EQ(progress_reports(app, "content").back()["params"],
            json({{"error", "Сборка не найдена"}}));
}

TEST_F(ContentUpdates, TheCheckCoversEveryContentFolder) {
  // The seeds differ from version to version, so each file has a hash of its own and is matched to
  // just one of them.
  auto version = [&](const std::string& id, const std::string& project, const std::string& file,
                     std::vector<std::string> loaders, std::uint32_t seed) {
    CatalogVersion v{.id = id, .project = project, .file_name = file};
    v.bytes = pack_zip(id, 300, seed);
    v.loaders = std::move(loaders);
    modrinth.add(v);
    return v;
  };
  const auto a = version("VA1", "A", "a.jar", {"fabric"}, 1);
  // A copy of a with another id, other bytes and a later date, in the same project. It makes a.jar
  // the only file with an update.
  auto a2 = a;
  a2.id = "VA2";
  a2.bytes = pack_zip("VA2", 300, 2);
  a2.date = "2024-07-01T00:00:00Z";
  modrinth.add(a2);
  const auto b = version("VB1", "B", "b.jar", {"fabric"}, 3);
  const auto r = version("VR1", "R", "r.zip", {"minecraft"}, 4);
  const auto p = version("VP1", "P", "p.zip", {"datapack"}, 5);
  modrinth.add_project({{"id", "A"}, {"title", "Zeta"}, {"slug", "zeta"}, {"project_type", "mod"}});
  modrinth.add_project({{"id", "B"}, {"title", "beta"}});
  modrinth.add_project({{"id", "R"}, {"title", "Alpha"}, {"icon_url", "https://i/r.png"}});
  // A title of only spaces counts as missing, so this item is shown under its file name, p.zip.
  modrinth.add_project({{"id", "P"}, {"title", " "}});

  write_text(game() / "mods/a.jar", a.bytes);
  write_text(game() / "mods/b.jar.disabled", b.bytes);
  write_text(game() / "mods/readme.txt", "read me");
  // These are the bytes of a known version, so if the scan went into subfolders this file would
  // show up as one more item.
  write_text(game() / "mods/sub/x.jar", a.bytes);
  write_text(game() / "resourcepacks/r.zip", r.bytes);
  write_text(game() / "shaderpacks/s.zip", "a shader nobody knows");
  write_text(game() / "saves/World 1/datapacks/p.zip", p.bytes);
  write_text(game() / "saves/Empty/level.dat", "x");

  auto report = ask("content_updates_check", {{"rowId", " " + std::string(kFabric) + " "}});
  ASSERT_TRUE(report) << report.error();
  std::vector<std::string> titles;
  for (const auto& item : (*report)["items"]) titles.push_back(item["title"]);
  // Zeta is first because it alone has an update; the rest follow by title.
  EXPECT_EQ(titles, (std::vector<std::string>{"Zeta", "Alpha", "beta", "p.zip"}));
  EXPECT_EQ((*report)["unknown"], 1);  // s.zip; not readme.txt, not sub/
  EXPECT_EQ((*report)["gameVersion"], "1.20.1");
  EXPECT_EQ((*report)["loader"].dump(), R"({"loader":"fabric","installed":"0.14.21"})");
  EXPECT_EQ((*report)["items"][0]["update"]["id"], "VA2");
  // Compared as whole text, so the order of the keys counts too. B was given no type, slug or
  // icon: the first two come out as empty text, the icon as null.
  EXPECT_EQ((*report)["items"][2].dump(),
            R"({"path":"mods/b.jar.disabled","fileName":"b.jar.disabled","kind":"mod",)"
            R"("world":null,"enabled":false,"projectId":"B","projectType":"","slug":"",)"
            R"("title":"beta","iconUrl":null,"health":"fine","current":{"id":"VB1",)"
            R"("number":"VB1","name":"b.jar","published":"2024-05-01T10:00:00Z",)"
            R"("channel":"release"},"update":null})");
  EXPECT_EQ((*report)["items"][1]["iconUrl"], "https://i/r.png");
  EXPECT_EQ((*report)["items"][3]["world"], "World 1");
  EXPECT_EQ((*report)["items"][3]["kind"], "datapack");

  // Gives the paths in the cache, sorted so that they can be compared with a fixed list. A cache
  // that cannot be read gives an empty list, which fails the comparison instead of ending the
  // test.
  auto cached = [&] {
    std::vector<std::string> paths;
    const auto entries = read_hash_entries(read_text(game() / ".vorn/hashes.json"));
    for (const auto& [path, entry] : entries.value_or(HashEntries{})) paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  // The unknown shader is there as well: a hash is kept whether or not the catalogue knows the
  // file.
  EXPECT_EQ(cached(),
            (std::vector<std::string>{"mods/a.jar", "mods/b.jar.disabled", "resourcepacks/r.zip",
                                      "saves/World 1/datapacks/p.zip", "shaderpacks/s.zip"}));
  fs::rename(game() / "mods/a.jar", game() / "mods/a-renamed.jar");
  ASSERT_TRUE(content_updates_check(kFabric));
  // The old name has gone and the new one is in. Entries go by path, so a renamed file is hashed
  // again even though its bytes are the same.
  EXPECT_EQ(cached(), (std::vector<std::string>{
                          "mods/a-renamed.jar", "mods/b.jar.disabled", "resourcepacks/r.zip",
                          "saves/World 1/datapacks/p.zip", "shaderpacks/s.zip"}));

  // An instance without content or loader asks nothing.
  lib.install("1.20.1");
  modrinth.server.clear_requests();
  report = content_updates_check("1.20.1");
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->dump(), R"({"items":[],"unknown":0,"gameVersion":"1.20.1","loader":null})");
  EXPECT_TRUE(modrinth.server.requests().empty());
}

TEST_F(ContentUpdates, TheCheckReusesAHashWhileSizeAndTimeStay) {
  // Two contents of equal size, so that only the time can tell them apart without reading the
  // file. Each belongs to a version of its own, and the version reported shows which hash was
  // used.
  const std::string first(4096, 'A'), second(4096, 'B');
  modrinth.add({.id = "V1", .project = "P", .file_name = "m.jar", .bytes = first});
  modrinth.add({.id = "V2", .project = "Q", .file_name = "m.jar", .bytes = second});
  const fs::path jar = write_text(game() / "mods/m.jar", first);
  const auto when = fs::last_write_time(jar);
  auto current = [&] {
    auto report = content_updates_check(kFabric);
    EXPECT_TRUE(report) << error_of(report);
    return report ? (*report)["items"][0]["current"]["id"].get<std::string>() : "";
  };
  EXPECT_EQ(current(), "V1");
  write_text(jar, second);
  // Writing moved the time; with the old one put back, size and time again match the cached entry
  // although the bytes are new.
  fs::last_write_time(jar, when);
  EXPECT_EQ(current(), "V1");  // the cached hash answered
  fs::last_write_time(jar, when + std::chrono::seconds(10));
  EXPECT_EQ(current(), "V2");
}

TEST_F(ContentUpdates, TheChangelogRunsFromTheInstalledVersionToTheUpdate) {
  CatalogVersion installed{.id = "A0", .project = "A", .file_name = "a.jar", .bytes = "zero"};
  installed.date = "2024-01-01T00:00:00Z";
  CatalogVersion update{.id = "AU", .project = "A", .file_name = "au.jar", .bytes = "update"};
  update.date = "2024-12-01T00:00:00Z";
  update.changelog = "**new** <img src=x onerror=alert(1)>";
  modrinth.add(installed);
  modrinth.add(update);
  write_text(game() / "mods/a.jar", installed.bytes);

  // The catalogue's list, in no order: 25 versions between the two, the two themselves, one
  // newer than the update, one as old as the installed one and one without a date.
  json list = json::array();
  // Adds to the served list only, not to the catalogue, so these versions can appear in the
  // changelog but are not found by hash or offered as the update.
  auto listed = [&](const std::string& id, const std::string& date) {
    CatalogVersion v{.id = id, .project = "A", .file_name = id + ".jar", .bytes = id};
    v.date = date;
    v.changelog = "- " + id;
    list.push_back(ModrinthFixture::version_json(v));
  };
  // middle(1) is M101 at 10:11 and middle(25) is M125 at 10:35, so a higher number means a later
  // version.
  auto middle = [&](int i) {
    listed("M" + std::to_string(100 + i), "2024-03-01T10:" + std::to_string(10 + i) + ":00Z");
  };
  // The odd numbers go in downwards here and the even ones upwards at the end, so the order of the
  // answer has to come from the dates.
  for (int i = 25; i >= 1; i -= 2) middle(i);
  listed("N", "2025-01-01T00:00:00Z");
  list.push_back(ModrinthFixture::version_json(update));
  list.push_back(ModrinthFixture::version_json(installed));
  // The same moment as the installed version, written in another way. Compared as a time it is not
  // newer, so it stays out.
  listed("E", "2024-01-01T00:00:00+00:00");
  listed("X", "yesterday");
  for (int i = 2; i <= 24; i += 2) middle(i);
  const std::string route = ModrinthFixture::api("/project/A/version");
  modrinth.server.serve_json(route, list);

  auto page = ask("content_update_changelog", {{"rowId", kFabric}, {"path", " mods/a.jar "}});
  ASSERT_TRUE(page) << page.error();
  std::vector<std::string> numbers;
  for (const auto& e : (*page)["entries"]) numbers.push_back(e["number"]);
  std::vector<std::string> expected = {"AU"};
  // The page holds 20 entries: the update and the 19 newest of the 25 between, M125 down to M107.
  // Six are left over, which is why "more" is true.
  for (int i = 25; i >= 7; --i) expected.push_back("M" + std::to_string(100 + i));
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ((*page)["more"], true);
  // The markdown is turned into HTML and the image stays, but its onerror attribute is removed.
  EXPECT_EQ((*page)["entries"][0]["html"], "<p><strong>new</strong> <img src=\"x\"></p>\n");
  // Decoded, the query asks for ["1.20.1"] and ["fabric"]: the list is narrowed to the row's game
  // version and loader.
  EXPECT_EQ(modrinth.server.requests(route).back().target,
            route + "?game_versions=%5B%221.20.1%22%5D&loaders=%5B%22fabric%22%5D");

  // Without the list the update alone is told.
  modrinth.server.serve(route, "fail", 500);
  // The mirror has to fail too, or it would supply the list in place of the main address.
  modrinth.server.serve(ModrinthFixture::mirror_api("/project/A/version"), "fail", 500);
  page = content_update_changelog(kFabric, "mods/a.jar");
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ((*page)["entries"].size(), 1u);
  EXPECT_EQ((*page)["entries"][0]["number"], "AU");
  EXPECT_EQ((*page)["more"], false);

  // A file without an update has no changelog and no requirement.
  write_text(game() / "mods/a.jar", update.bytes);
  page = content_update_changelog(kFabric, "mods/a.jar");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->dump(), R"({"entries":[],"more":false})");
  auto need = content_update_requirement(kFabric, "mods/a.jar");
  ASSERT_TRUE(need) << need.error();
  EXPECT_TRUE(need->is_null());
}

TEST_F(ContentUpdates, TheRequirementComesFromTheUpdatesOwnMetadata) {
  // Replaces the loader version from SetUp. 0.15.7 is below the 0.16.0 that the update asks for.
  write_text(lib.games / "versions" / kFabric / (std::string(kFabric) + ".json"),
             json{{"libraries", {{{"name", "net.fabricmc:fabric-loader:0.15.7"}}}}}.dump());
  CatalogVersion old{.id = "N1", .project = "N", .file_name = "needy.jar"};
  old.bytes = mod_jar("needy", 512, std::nullopt, 1);
  CatalogVersion fresh{.id = "N2", .project = "N", .file_name = "needy-2.jar"};
  fresh.bytes = mod_jar("needy", 512, ">=0.16.0", 2);
  fresh.date = "2024-08-01T00:00:00Z";
  CatalogVersion pack{.id = "R1", .project = "R", .file_name = "r.zip", .bytes = pack_zip("r")};
  pack.loaders = {"minecraft"};
  // Gives the resource pack a real update, so the null expected for it below does not come from
  // having nothing to update to.
  CatalogVersion pack2 = pack;
  pack2.id = "R2";
  pack2.bytes = pack_zip("r", 256, 9);
  pack2.date = "2024-08-01T00:00:00Z";
  for (const auto& v : {old, fresh, pack, pack2}) modrinth.add(v);
  write_text(game() / "mods/needy.jar", old.bytes);
  write_text(game() / "resourcepacks/r.zip", pack.bytes);

  auto need = ask("content_update_requirement", {{"rowId", kFabric}, {"path", " mods/needy.jar "}});
  ASSERT_TRUE(need) << need.error();
  EXPECT_EQ(need->dump(), R"({"loader":"fabric","required":"0.16.0","installed":"0.15.7"})");
  need = content_update_requirement(kFabric, "resourcepacks/r.zip");
  ASSERT_TRUE(need) << need.error();
  EXPECT_TRUE(need->is_null());
  // A backslash, a folder that is not for content and a missing file all get the same text, so a
  // path that is not allowed looks like a file that is gone.
  for (const char* path : {"mods\\needy.jar", "config/needy.jar", "mods/none.jar"})
    EXPECT_EQ(error_of(content_update_requirement(kFabric, path)),
              "Файл не найден — возможно, его уже обновили или удалили")
        << path;
  // Without a loader the answer is null, once the file has been looked up.
  lib.install("1.20.1");
  // The bytes are known to the catalogue, so the look-up succeeds and the null that follows comes
  // from the row having no loader.
  write_text(lib.home_of("1.20.1") / "mods/needy.jar", old.bytes);
  need = content_update_requirement("1.20.1", "mods/needy.jar");
  ASSERT_TRUE(need) << need.error();
  EXPECT_TRUE(need->is_null());
  // Even in a row without a loader a missing file is an error, not null: the file is looked up
  // before the loader matters.
  EXPECT_EQ(error_of(content_update_requirement("1.20.1", "mods/none.jar")),
            "Файл не найден — возможно, его уже обновили или удалили");
}

}  // namespace
}  // namespace vorn
