/*
 * Checks how the Minecraft version list is put together: four loader services are asked which game
 * versions they support, then the list comes from the manifest or from a cache file, and loader
 * entries such as 1.21-fabric are added behind their base version. The fixture serves all five
 * answers from a local mirror, and its tests drive the code through the minecraft_fetch_versions
 * command, fetch_version_catalogue or load_versions_cache. They compare the resulting ids, the
 * requests the mirror counted and the bytes left on disk. Two plain tests at the end call the list
 * functions directly, without a server. Expected results rest on the fixture's data, so changing a
 * served version or date changes full_ids and the literal cache text too.
 */
#include "launcher/install/versions_manifest.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "launcher/commands/dispatch.h"
#include "support/commands.h"
#include "support/loader_meta_mirror.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LoaderMetaMirror;
using test::read_text;
using test::write_text;
using V = MinecraftVersionBrief;

// The manifest and the four loader services, shaped like the real ones.
class CatalogueTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture with a whole, healthy set of answers; a test then breaks
  // or replaces the one route it is about.
  void SetUp() override {
    // The versions stand out of date order, so a right answer has to come from sorting. The second
    // 1.20.1 is dated 2030: if it won over the first, or if repeats were dropped after sorting,
    // 1.20.1 would lead the list as a snapshot. c0.30_01c is served here but must be absent from
    // full_ids.
    manifest = {
        {"latest", {{"release", "1.21"}, {"snapshot", "24w14a"}}},
        {"versions",
         json::array({
             {{"id", "1.20.1"}, {"type", "release"}, {"releaseTime", "2023-06-12T13:25:51+00:00"}},
             {{"id", "1.21"}, {"type", "release"}, {"releaseTime", "2024-06-13T08:24:03+00:00"}},
             {{"id", "c0.30_01c"},
              {"type", "old_alpha"},
              {"releaseTime", "2009-12-22T00:00:00+00:00"}},
             {{"id", "24w14a"}, {"type", "snapshot"}, {"releaseTime", "2024-04-03T12:00:00+00:00"}},
             {{"id", "1.20.1"}, {"type", "snapshot"}, {"releaseTime", "2030-01-01T00:00:00+00:00"}},
         })}};
    m.server.serve_json(LoaderMetaMirror::kManifest, manifest);
    // Fabric lists the snapshot 24w14a as well, yet full_ids has no 24w14a-fabric.
    m.server.serve_json(LoaderMetaMirror::kFabricVersions,
                        {{"game", json::array({{{"version", "1.21"}, {"stable", true}},
                                               {{"version", "24w14a"}}})}});
    m.server.serve_json(LoaderMetaMirror::kQuiltVersions, json::array({{{"version", "1.21"}}}));
    // The two 1.20.1 keys must fold into one 1.20.1-forge entry, and a key with neither ending,
    // like bogus, adds nothing.
    m.server.serve_json(
        LoaderMetaMirror::kForgePromotions,
        {{"promos",
          {{"1.20.1-latest", "47.3.0"}, {"1.20.1-recommended", "47.2.0"}, {"bogus", "x"}}}});
    // NeoForge numbers its builds after the game version without the leading 1, so 21.0.167
    // belongs to 1.21 and gives 1.21-neoforge. 20.4.237 belongs to 1.20.4, which the manifest does
    // not list, so it must add no entry.
    m.server.serve(LoaderMetaMirror::kNeoForgeMetadata,
                   LoaderMetaMirror::neoforge_xml({"21.0.167", "20.4.237", "21.1.77+x"}));
    // The tests that go through test::answer_of need the commands registered. This runs again for
    // the next test in the same process, so registration has to bear being repeated.
    cmd::register_all_commands();
  }

  fs::path cache_file() const { return *versions_cache_path(); }
  std::size_t manifest_hits() const { return m.server.hits(LoaderMetaMirror::kManifest); }

  static std::vector<std::string> ids(const VersionCatalogue& c) {
    std::vector<std::string> out;
    for (const auto& v : c.versions) out.push_back(v.id);
    return out;
  }

  // The age is carried by the file's modification time, not by anything in the text. The time is
  // set after the write, because writing would stamp the file with the present moment again. A
  // negative age puts the file in the future.
  void write_cache(const std::string& text, std::chrono::seconds age) {
    write_text(cache_file(), text);
    fs::last_write_time(cache_file(), fs::file_time_type::clock::now() - age);
  }

  // Newest base version first, with its loader entries directly behind it; 24w14a, of April 2024,
  // falls between 1.21 of June 2024 and 1.20.1 of 2023. This is the answer when the manifest and
  // all four loader services reply.
  const std::vector<std::string> full_ids = {
      "1.21", "1.21-fabric", "1.21-quilt", "1.21-neoforge", "24w14a", "1.20.1", "1.20.1-forge"};
  LoaderMetaMirror m;
  // Kept as a member so that a test can change one part and serve it again, or compare the saved
  // copy with what was served.
  json manifest;
};

TEST_F(CatalogueTest, CommandAnswersTheJoinedListInItsKeyOrder) {
  auto answer = test::answer_of(m.app, "minecraft_fetch_versions", json{{"forceRefresh", true}});
  ASSERT_TRUE(answer.ok) << answer.text;
  // An ordered parse keeps the keys as they were sent. Plain json sorts them, which would put
  // versions last and hide the order this test checks.
  const auto out = nlohmann::ordered_json::parse(answer.text);

  std::vector<std::string> keys;
  for (const auto& [k, v] : out.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"versions", "latestRelease", "latestSnapshot"}));
  EXPECT_EQ(out["latestRelease"], "1.21");
  EXPECT_EQ(out["latestSnapshot"], "24w14a");

  std::vector<std::string> got;
  for (const auto& v : out["versions"]) got.push_back(v["id"]);
  EXPECT_EQ(got, full_ids);
  // A loader entry takes its base's release time unchanged and adds the loader's name to both the
  // id and the type.
  EXPECT_EQ(
      out["versions"][1].dump(),
      R"({"id":"1.21-fabric","versionType":"release-fabric","releaseTime":"2024-06-13T08:24:03+00:00"})");
  EXPECT_EQ(out["versions"][3]["versionType"], "release-neoforge");
  EXPECT_EQ(out["versions"][5]["versionType"], "release")
      << "the first 1.20.1 of the manifest wins";
  EXPECT_EQ(out["versions"][6]["versionType"], "release-forge");

  // The cache holds the expanded list, compact, keys ascending; the manifest its indented copy.
  EXPECT_EQ(
      read_text(cache_file()),
      R"({"lastUpdate":"","latestRelease":"1.21","latestSnapshot":"24w14a","versions":[)"
      R"({"id":"1.21","releaseTime":"2024-06-13T08:24:03+00:00","versionType":"release"},)"
      R"({"id":"1.21-fabric","releaseTime":"2024-06-13T08:24:03+00:00","versionType":"release-fabric"},)"
      R"({"id":"1.21-quilt","releaseTime":"2024-06-13T08:24:03+00:00","versionType":"release-quilt"},)"
      R"({"id":"1.21-neoforge","releaseTime":"2024-06-13T08:24:03+00:00","versionType":"release-neoforge"},)"
      R"({"id":"24w14a","releaseTime":"2024-04-03T12:00:00+00:00","versionType":"snapshot"},)"
      R"({"id":"1.20.1","releaseTime":"2023-06-12T13:25:51+00:00","versionType":"release"},)"
      R"({"id":"1.20.1-forge","releaseTime":"2023-06-12T13:25:51+00:00","versionType":"release-forge"}]})");
  // The saved copy is the manifest as served, with the repeated 1.20.1 and c0.30_01c still in it;
  // the filtering shows in the answer and the cache, not here.
  EXPECT_EQ(read_text(*launcher_versions_dir() / "version_manifest_v2.json"),
            core::dump_pretty(manifest));

  for (const char* path : {LoaderMetaMirror::kFabricVersions, LoaderMetaMirror::kQuiltVersions,
                           LoaderMetaMirror::kForgePromotions, LoaderMetaMirror::kNeoForgeMetadata})
    EXPECT_EQ(m.server.hits(path), 1u) << path;
}

// The first four requests are compared as a set, since their order among themselves is left open.
// Five requests in all, the manifest last and four distinct paths before it, also mean that none
// was asked twice.
TEST_F(CatalogueTest, TheManifestIsAskedOnlyAfterTheFourLoaderServicesAnswered) {
  ASSERT_TRUE(fetch_version_catalogue(true));
  std::vector<std::string> paths;
  for (const auto& r : m.server.requests()) paths.push_back(r.path);
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths.back(), LoaderMetaMirror::kManifest);
  const std::set<std::string> loaders(paths.begin(), paths.end() - 1);
  EXPECT_EQ(loaders, (std::set<std::string>{
                         LoaderMetaMirror::kFabricVersions, LoaderMetaMirror::kQuiltVersions,
                         LoaderMetaMirror::kForgePromotions, LoaderMetaMirror::kNeoForgeMetadata}));
}

TEST_F(CatalogueTest, ManifestElementsAreReadLeniently) {
  // A type that is missing or not a string becomes "unknown", while an empty one stays empty; a
  // missing or numeric time becomes "". Elements that are not objects, or whose id is missing,
  // empty or a number, are skipped without failing the rest. Two of the skipped ones are dated
  // 2099, so they would top the list if they were kept.
  json versions = json::array({
      {{"id", "1.21"}, {"type", "release"}, {"releaseTime", "2024-06-13"}},
      {{"id", "no-type"}, {"releaseTime", "2024-01-01"}},
      {{"id", "empty-type"}, {"type", ""}, {"releaseTime", "2023-01-01"}},
      {{"id", "no-time"}, {"type", "old_beta"}},
      {{"id", "number-time"}, {"type", 5}, {"releaseTime", 7}},
      "not an object",
      {{"id", 121}, {"type", "release"}},
      {{"id", ""}, {"type", "release"}, {"releaseTime", "2099"}},
      {{"type", "release"}, {"releaseTime", "2099"}},
  });
  // Dated 2010, a blocked id that slipped through would show up between empty-type and the undated
  // entries.
  for (const auto id : kBlockedVersionIds)
    versions.push_back({{"id", std::string(id)}, {"type", "old_alpha"}, {"releaseTime", "2010"}});
  m.server.serve_json(LoaderMetaMirror::kManifest, {{"versions", versions}});

  auto got = fetch_version_catalogue(true);
  ASSERT_TRUE(got) << got.error();
  // Undated entries sort after every dated one and keep their document order.
  EXPECT_EQ(got->versions, (std::vector<V>{{"1.21", "release", "2024-06-13"},
                                           {"1.21-fabric", "release-fabric", "2024-06-13"},
                                           {"1.21-quilt", "release-quilt", "2024-06-13"},
                                           {"1.21-neoforge", "release-neoforge", "2024-06-13"},
                                           {"no-type", "unknown", "2024-01-01"},
                                           {"empty-type", "", "2023-01-01"},
                                           {"no-time", "old_beta", ""},
                                           {"number-time", "unknown", ""}}));
  // This manifest has no "latest" object, which leaves both ids unset and is no error.
  EXPECT_EQ(got->latest_release, std::nullopt);
  EXPECT_EQ(got->latest_snapshot, std::nullopt);
  // The quotes around the id keep a longer id that merely contains it from matching. Blocked ids
  // must be gone before the cache is written, not just from the answer.
  for (const auto id : kBlockedVersionIds)
    EXPECT_EQ(read_text(cache_file()).find("\"" + std::string(id) + "\""), std::string::npos) << id;
}

TEST_F(CatalogueTest, AbsentLatestIdsAreLeftOutOfTheAnswerAndNullInTheCache) {
  // An empty string and a number both count as no id.
  manifest["latest"] = {{"release", ""}, {"snapshot", 3}};
  m.server.serve_json(LoaderMetaMirror::kManifest, manifest);
  // A null forceRefresh is accepted. The fixture starts without a cache file, so the manifest is
  // asked whatever the flag says.
  auto answer = test::answer_of(m.app, "minecraft_fetch_versions", json{{"forceRefresh", nullptr}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto out = json::parse(answer.text);
  EXPECT_FALSE(out.contains("latestRelease"));
  EXPECT_FALSE(out.contains("latestSnapshot"));
  // In the cache the two keys stay, holding null, whereas the answer leaves them out.
  EXPECT_TRUE(read_text(cache_file())
                  .starts_with(R"({"lastUpdate":"","latestRelease":null,"latestSnapshot":null,)"));
}

TEST_F(CatalogueTest, TwoHourCache) {
  // The id 9.9 exists nowhere but here, so it tells a cache answer from a network one. 1.21-forge
  // is stored although the Forge service lists 1.20.1 alone, so it has to vanish from the answer.
  const std::string cached =
      R"({"latestRelease":"9.9","versions":[{"id":"9.9","versionType":"release","releaseTime":"2099"},)"
      R"({"id":"1.21","versionType":"release","releaseTime":"2024"},{"id":"1.21-forge","versionType":"release-forge","releaseTime":"2024"}]})";
  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool force;
    bool uses_cache;
  };
  // A cache of exactly 7200 seconds is already too old. The fresh case stops two seconds short of
  // that, which leaves room for the time that passes between writing the file and reading it.
  const Case cases[] = {
      {"fresh", std::chrono::seconds(7198), false, true},
      {"two hours old", std::chrono::seconds(7200), false, false},
      {"modified in the future", std::chrono::seconds(-3600), false, false},
      {"fresh but forced", std::chrono::seconds(10), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew each round, because a round that goes to the network replaces the file.
    write_cache(cached, c.age);
    const auto before = manifest_hits();
    auto got = fetch_version_catalogue(c.force);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(manifest_hits() - before, c.uses_cache ? 0u : 1u);
    // The four loader services are asked even when the cache answers; the manifest is the fifth
    // request. The record is cleared below so that the next round counts from zero.
    EXPECT_EQ(m.server.requests().size(), c.uses_cache ? 4u : 5u);
    m.server.clear_requests();
    if (c.uses_cache) {
      // Stored loader entries are dropped and re-made from this call's sets.
      EXPECT_EQ(ids(*got), (std::vector<std::string>{"9.9", "1.21", "1.21-fabric", "1.21-quilt",
                                                     "1.21-neoforge"}));
      EXPECT_EQ(got->latest_release, "9.9");
      EXPECT_EQ(got->latest_snapshot, std::nullopt);
      EXPECT_EQ(read_text(cache_file()), cached) << "a cache answer never rewrites the file";
    } else {
      EXPECT_EQ(ids(*got), full_ids);
    }
  }
}

TEST_F(CatalogueTest, AFreshButEmptyCacheIsIgnored) {
  // At five seconds old this file passes the age check, so it is the empty list that sends the
  // call to the manifest.
  write_cache(R"({"versions":[]})", std::chrono::seconds(5));
  auto got = fetch_version_catalogue(false);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(manifest_hits(), 1u);
  EXPECT_EQ(ids(*got), full_ids);
}

TEST_F(CatalogueTest, OfflineFallsBackToTheCacheAtAnyAgeEvenWhenForced) {
  // Just the manifest's route goes away; the loader services still answer, which is why the
  // expected list has loader entries that the cache does not store.
  m.server.remove(LoaderMetaMirror::kManifest);
  // A bare array, oldest first and 30 days old. The answer is still sorted newest first, drops
  // inf-20100618, ignores the unknown "extra" key, and has no latest ids, as this form has no
  // place for them.
  write_cache(R"([{"id":"1.20.1","versionType":"release","releaseTime":"2023"},)"
              R"({"id":"inf-20100618","versionType":"old","releaseTime":"2010"},)"
              R"({"id":"1.21","versionType":"release","releaseTime":"2024","extra":1}])",
              std::chrono::hours(24 * 30));
  auto got = fetch_version_catalogue(true);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"1.21", "1.21-fabric", "1.21-quilt",
                                                 "1.21-neoforge", "1.20.1", "1.20.1-forge"}));
  EXPECT_EQ(got->latest_release, std::nullopt);
}

TEST_F(CatalogueTest, ErrorTexts) {
  // Neither network nor cache.
  m.server.fail_next(LoaderMetaMirror::kManifest, 1, 503);
  // With no cache file either, the message joins both causes, the network's first. Error 2 is the
  // system's code for a file that does not exist.
  auto answer = test::answer_of(m.app, "minecraft_fetch_versions", json{{"forceRefresh", false}});
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(answer.text.starts_with("Сеть: Manifest HTTP 503. Кеш versions_cache.json: "))
      << answer.text;
  EXPECT_TRUE(answer.text.ends_with("(os error 2)")) << answer.text;

  // A transport failure and a body that is not JSON.
  m.server.drop_connection(LoaderMetaMirror::kManifest, 1);
  auto dropped = fetch_version_catalogue(true);
  ASSERT_FALSE(dropped);
  // The check stops at the prefix, since what follows is the transport's own wording.
  EXPECT_TRUE(dropped.error().starts_with("Сеть: Manifest request failed: ")) << dropped.error();
  m.server.serve(LoaderMetaMirror::kManifest, "{not json");
  auto garbled = fetch_version_catalogue(true);
  ASSERT_FALSE(garbled);
  EXPECT_TRUE(garbled.error().starts_with("Сеть: [json.exception.parse_error")) << garbled.error();

  // A damaged cache names the decoder's place.
  write_cache("{\n  \"versions\": [", std::chrono::seconds(5));
  EXPECT_NE(fetch_version_catalogue(true).error().find(". Кеш versions_cache.json: "),
            std::string::npos);
  EXPECT_NE(fetch_version_catalogue(true).error().find(" at line 2 column "), std::string::npos);

  // A manifest without versions fails even with a cache, and is still saved.
  write_cache(R"({"versions":[{"id":"1.21","versionType":"release","releaseTime":"2024"}]})",
              std::chrono::seconds(5));
  m.server.serve_json(LoaderMetaMirror::kManifest, {{"latest", json::object()}});
  answer = test::answer_of(m.app, "minecraft_fetch_versions", json{{"forceRefresh", true}});
  EXPECT_FALSE(answer.ok);
  // The text has no network prefix and no cache part: the manifest did arrive, so the usable cache
  // with 1.21 is not taken in its place.
  EXPECT_EQ(answer.text, "Invalid manifest: versions");
  EXPECT_EQ(read_text(*launcher_versions_dir() / "version_manifest_v2.json"),
            "{\n  \"latest\": {}\n}");
}

TEST_F(CatalogueTest, ALoaderServiceDownRemovesOnlyItsEntries) {
  struct Case {
    const char* path;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {LoaderMetaMirror::kFabricVersions,
       {"1.21", "1.21-quilt", "1.21-neoforge", "24w14a", "1.20.1", "1.20.1-forge"}},
      {LoaderMetaMirror::kQuiltVersions,
       {"1.21", "1.21-fabric", "1.21-neoforge", "24w14a", "1.20.1", "1.20.1-forge"}},
      {LoaderMetaMirror::kForgePromotions,
       {"1.21", "1.21-fabric", "1.21-quilt", "1.21-neoforge", "24w14a", "1.20.1"}},
      {LoaderMetaMirror::kNeoForgeMetadata,
       {"1.21", "1.21-fabric", "1.21-quilt", "24w14a", "1.20.1", "1.20.1-forge"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The service fails for one request and then recovers, so a round does not spoil the next. A
    // failed loader service must not fail the fetch; its entries are simply missing, and a second
    // try within the call would bring them back and break the expected list.
    m.server.fail_next(c.path, 1, 500);
    auto got = fetch_version_catalogue(true);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(ids(*got), c.ids);
  }
}

TEST_F(CatalogueTest, CacheReaderRules) {
  struct Case {
    const char* name;
    std::string text;
    // Holds either the ids expected from the read or the error whose text is expected.
    Result<std::vector<std::string>> ids;
  };
  // In the repeats case the first "a", of time 1, wins, so "b" of time 2 comes before it; had the
  // later "a" of time 9 won, the order would be a, b. The blocked c0.011a would have led with time
  // 3.
  const Case cases[] = {
      {"object",
       R"({"versions":[{"id":"a","versionType":"t","releaseTime":"1"}],"latestRelease":""})",
       std::vector<std::string>{"a"}},
      {"bare array, repeats and blocked ids dropped",
       R"([{"id":"a","versionType":"t","releaseTime":"1"},{"id":"c0.011a","versionType":"t","releaseTime":"3"},)"
       R"({"id":"b","versionType":"t","releaseTime":"2"},{"id":"a","versionType":"u","releaseTime":"9"}])",
       std::vector<std::string>{"b", "a"}},
      {"no versions", R"({"latestRelease":"1.21"})", fail("versions_cache: missing versions")},
      {"other root", R"("text")", fail("versions_cache: invalid root")},
      // A hostile or broken cache is refused by the parse, never read by recursion.
      {"nested 100000 deep",
       R"({"versions":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       fail(core::json_too_deep_text())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(cache_file(), c.text);
    auto got = load_versions_cache();
    if (!c.ids) {
      EXPECT_EQ(got.error().text(), c.ids.error().text());
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(ids(*got), *c.ids);
      // The object case stores an empty latestRelease, which reads back as no id.
      EXPECT_EQ(got->latest_release, std::nullopt);
    }
  }
  // An entry without one of its three texts fails the whole read with the decoder's text.
  write_text(
      cache_file(),
      R"([{"id":"a","versionType":"t","releaseTime":"1"},{"id":"b","versionType":7,"releaseTime":"1"}])");
  // The first entry is sound, but the numeric versionType of the second fails the read as a whole.
  // This is stricter than the manifest, where a numeric type turns into "unknown".
  auto typed = load_versions_cache();
  ASSERT_FALSE(typed);
  EXPECT_NE(typed.error().find("type must be string"), std::string::npos) << typed.error();
  write_text(cache_file(), R"({"versions":[{"id":"a","releaseTime":"1"}]})");
  EXPECT_NE(load_versions_cache().error().find("versionType"), std::string::npos);
}

TEST(CatalogueLists, ExpandDropAndSort) {
  LoaderVersionSets sets;
  // 24w14a is in the Fabric set but is a snapshot, and gets no entry. The ready-made 1.21-fabric
  // in the set must not lead to a doubled suffix.
  sets.fabric = {"1.21", "24w14a", "1.21-fabric"};
  sets.forge = {"1.21", "1.20.1"};
  const std::vector<V> list = {{"1.21", "release", "2024"},
                               {"24w14a", "snapshot", "2024-04"},
                               {"1.20.1", "release", "2023"}};
  // The input order is kept: 1.21 with "2024" stays ahead of 24w14a with "2024-04", which sorting
  // by time would reverse. Sorting is a separate step.
  EXPECT_EQ(expand_loader_versions(list, sets),
            (std::vector<V>{{"1.21", "release", "2024"},
                            {"1.21-fabric", "release-fabric", "2024"},
                            {"1.21-forge", "release-forge", "2024"},
                            {"24w14a", "snapshot", "2024-04"},
                            {"1.20.1", "release", "2023"},
                            {"1.20.1-forge", "release-forge", "2023"}}));

  // Stored loader entries come back only when the current sets still list their version.
  sets.forge = {"1.20.1"};
  const std::vector<V> cached = {{"1.21-forge", "release-forge", "2024"},
                                 {"1.21", "release", "2024"},
                                 {"1.21-fabric", "release-fabric", "2024"},
                                 {"1.20.1", "release", "2023"},
                                 {"x-neoforge", "r", "2025"},
                                 {"y-quilt", "r", "2025"}};
  // Stored loader entries are recognised by their suffix and removed, then the remaining versions
  // are expanded again. So 1.21-forge goes, 1.21-fabric is remade behind its base, and
  // 1.20.1-forge appears though it was never stored. x-neoforge and y-quilt have no base in the
  // list and are lost.
  EXPECT_EQ(drop_loader_profiles(cached, sets),
            (std::vector<V>{{"1.21", "release", "2024"},
                            {"1.21-fabric", "release-fabric", "2024"},
                            {"1.20.1", "release", "2023"},
                            {"1.20.1-forge", "release-forge", "2023"}}));

  // Newest first by bytes, a prefix is smaller, equal times keep their order, "" sorts last.
  std::vector<V> s = {{"a", "", ""},
                      {"b", "", "2024-01"},
                      {"c", "", "2024"},
                      {"d", "", "2024-01"},
                      {"e", "", "2025"}};
  // Comparing bytes gives date order as long as the times share one layout and offset, as the
  // fixture's +00:00 stamps do.
  sort_versions_newest_first(s);
  EXPECT_EQ(s, (std::vector<V>{{"e", "", "2025"},
                               {"b", "", "2024-01"},
                               {"d", "", "2024-01"},
                               {"c", "", "2024"},
                               {"a", "", ""}}));
}

TEST(CatalogueLists, ForgeGameVersionsFromPromotionKeys) {
  // The game version is what stands before a closing -latest or -recommended, and the promoted
  // value is not looked at, so the number 3 does no harm. "-latest" yields an empty version, which
  // no manifest entry can match because empty ids are skipped there.
  EXPECT_EQ(forge_game_versions({{"promos",
                                  {{"1.20.1-latest", "47.3.0"},
                                   {"1.20.1-recommended", "47.2.0"},
                                   {"1.19-latest", 3},
                                   {"-latest", "x"},
                                   {"bogus", "x"},
                                   {"1.8-recommended-not", "x"}}}}),
            (std::set<std::string>{"1.20.1", "1.19", ""}));
  // A "promos" that is not an object, or a document that is not one, gives an empty set and no
  // exception.
  EXPECT_TRUE(forge_game_versions({{"promos", json::array({"1.20.1-latest"})}}).empty());
  EXPECT_TRUE(forge_game_versions(json::array()).empty());
}

}  // namespace
}  // namespace vorn
