// Browsing the catalogue: the search request and page, categories, game versions and the
// lenient record readers.
#include "launcher/content/content_catalog.h"

#include <gtest/gtest.h>

#include "launcher/content/catalog_query.h"
#include "launcher/content/modrinth.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/library_home.h"
#include "support/modrinth_fixture.h"

namespace vorn {
namespace {

using nlohmann::json;
using namespace test;

// Checks how requests to the catalogue are built and how its answers are read. The search tests
// turn JSON into a SearchQuery with query(), which records a failure and carries on with an empty
// query if the JSON is refused, then compare the resulting path or page. Network tests serve
// canned answers from ModrinthFixture, on the main host and on a mirror, and count hits to tell a
// fetch from a cached answer. The category and game version lists outlive a single test, so the
// tests that fill them reset them before and after. The reader tests work on plain JSON without a
// server.
SearchQuery query(const json& request) {
  auto q = read_search_query(request);
  EXPECT_TRUE(q) << q.error();
  return q.value_or(SearchQuery{});
}

// Cuts the facets value out of a search path and undoes its percent-encoding, so that expectations
// can be written as readable JSON. The value ends at the next raw '&', because an ampersand inside
// it would arrive as %26.
std::string decoded_facets(const std::string& path) {
  const auto start = path.find("&facets=") + 8;
  const std::string encoded = path.substr(start, path.find('&', start) - start);
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i)
    if (encoded[i] == '%') {
      // Two hex digits make one byte: "%5B" becomes 0x5B, which is '['. The extra step of 2 plus
      // the loop's own ++i moves past all three characters.
      out += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += encoded[i];
    }
  return out;
}

// Two rows are installed because matching depends on the instance: one has a loader, the other is
// the plain game.
TEST(ContentSearch, BuildsTheCatalogueRequest) {
  LibraryHome lib;
  lib.install("1.20.1-quilt");
  lib.install("1.20.1");
  // With matchInstance the row's game version is used, and its loader replaces the requested ones:
  // the quilt row turns "forge" into quilt or fabric. A plain row has no loader to impose, so the
  // requested fabric stays. For the modpack the row is left out and the requested 1.18 counts, and
  // an empty rowId matches nothing, so the shader keeps its own 1.21.
  struct Case {
    json request;
    // Inner lists mean "or" and the outer list means "and". Loaders therefore share one group,
    // while adventure and magic get a group each and must both apply.
    std::string facets;  // decoded
    // Pages count from 1 with 20 hits each, so page 3 gives offset (3 - 1) * 20 = 40.
    std::string tail;    // "&index=...&limit=20&offset=..."
  };
  // Without a usable sort the index follows the text: relevance when there is some, downloads when
  // it is blank. "Newest" with a capital is not passed on. Of the five game versions in the second
  // case, " 1.19.2 " is trimmed, while the empty one, the one with a space inside and the one of
  // 65 characters are dropped. The environment "both" adds no facet.
  const Case cases[] = {
      {{{"query", "sodium"},
        {"projectType", "mod"},
        {"rowId", "1.20.1-quilt"},
        {"matchInstance", true},
        {"loaders", {"forge"}},
        {"excludeLoaders", {"neoforge"}}},
       R"([["project_type:mod"],["versions:1.20.1"],["categories:quilt","categories:fabric"],["categories!=neoforge"]])",
       "&index=relevance&limit=20&offset=0"},
      {{{"query", "  "},
        {"projectType", "mod"},
        {"page", 3},
        {"sort", "Newest"},
        {"gameVersions", {"1.20.1", " 1.19.2 ", "", "1.20 beta", std::string(65, 'a')}},
        {"loaders", {"fabric", "quilt"}},
        {"categories", {"adventure", "magic"}},
        {"environment", "both"},
        {"openSource", true},
        {"excludeDisclosures", {"ads"}}},
       R"([["project_type:mod"],["versions:1.20.1","versions:1.19.2"],["categories:fabric","categories:quilt"],["categories:adventure"],["categories:magic"],["open_source:true"],["disclosure_types!=ads"]])",
       "&index=downloads&limit=20&offset=40"},
      {{{"query", "x"},
        {"projectType", "modpack"},
        {"rowId", "1.20.1-quilt"},
        {"matchInstance", true},
        {"gameVersions", {"1.18"}},
        {"environment", "client"},
        {"sort", "follows"}},
       R"([["project_type:modpack"],["versions:1.18"],["client_side:required"]])",
       "&index=follows&limit=20&offset=0"},
      {{{"query", ""},
        {"projectType", "mod"},
        {"rowId", "1.20.1"},
        {"matchInstance", true},
        {"loaders", {"fabric"}},
        {"environment", "server"}},
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"],["server_side:required"]])",
       "&index=downloads&limit=20&offset=0"},
      {{{"query", ""},
        {"projectType", "shader"},
        {"rowId", ""},
        {"matchInstance", true},
        {"gameVersions", {"1.21"}}},
       R"([["project_type:shader"],["versions:1.21"]])",
       "&index=downloads&limit=20&offset=0"},
  };
  for (const Case& c : cases) {
    // Names the failing request in the output, since the assertions below are shared by the whole
    // table.
    SCOPED_TRACE(c.request.dump());
    auto path = search_path(query(c.request));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(decoded_facets(*path), c.facets);
    EXPECT_TRUE(path->ends_with(c.tail)) << *path;
  }
  // The whole path is compared once, undecoded, to pin the parameter order and the encoding: the
  // outer blanks of the query go and the inner one becomes %20.
  EXPECT_EQ(*search_path(query({{"query", " a b "}, {"projectType", "datapack"}})),
            "/search?query=a%20b&facets=%5B%5B%22project_type%3Adatapack%22%5D%5D&index=relevance"
            "&limit=20&offset=0");
  // An unknown type is still a well-formed request. It passes read_search_query and is refused
  // when the path is built.
  EXPECT_EQ(error_of(search_path(query({{"query", ""}, {"projectType", "plugin"}}))),
            "Такой тип пока не ставится: plugin");
  // A row that does not exist is an error, because dropping the filter silently would show results
  // for the wrong game.
  EXPECT_EQ(
      error_of(search_path(query(
          {{"query", ""}, {"projectType", "mod"}, {"rowId", "nope"}, {"matchInstance", true}}))),
      "Сборка не найдена");

  // Wrong shapes are refused instead of defaulted: a missing query, a number as the type, null for
  // a flag, a negative page and a number among the loaders.
  for (const json& bad : {json{{"projectType", "mod"}},
                          json{{
                                   "query",
                                   "",
                               },
                               {"projectType", 1}},
                          json{{"query", ""}, {"projectType", "mod"}, {"matchInstance", nullptr}},
                          json{{"query", ""}, {"projectType", "mod"}, {"page", -1}},
                          json{{"query", ""}, {"projectType", "mod"}, {"loaders", {1}}}})
    EXPECT_FALSE(read_search_query(bad)) << bad.dump();
}

TEST(ContentSearch, ReadsThePage) {
  TempHome home;
  ModrinthFixture modrinth(home);
  // The odd values show the lenient reading. A hit without project_id and the bare 5 are dropped,
  // but total_hits stays 21. The color 4294967297 is 2^32 + 1, so its low 32 bits leave 1.
  modrinth.server.serve_json(ModrinthFixture::api("/search"), json::parse(R"({"hits": [
      {"project_id": "A", "slug": "a", "title": "A", "icon_url": "", "downloads": 12.0,
       "follows": -1, "display_categories": ["x", 1], "gallery": ["g1", "g2"], "color": 4294967297},
      {"slug": "no-id"}, 5,
      {"project_id": "B", "featured_gallery": "f", "gallery": ["g"], "downloads": 7}],
      "total_hits": 21})"));
  auto page = content_search(query({{"query", ""}, {"projectType", "mod"}, {"page", 0}}));
  ASSERT_TRUE(page) << page.error();
  // 12.0 is not an integer and -1 is negative, so both counts read as 0. An empty icon becomes
  // null, the number among the categories is skipped, and featured_gallery wins over the first
  // gallery picture. The requested page 0 comes back as page 1.
  EXPECT_EQ(to_json(*page).dump(),
            R"({"hits":[{"projectId":"A","slug":"a","title":"A","description":"","author":"",)"
            R"("iconUrl":null,"downloads":0,"follows":0,"categories":["x"],"updated":"",)"
            R"("gallery":"g1","color":1},{"projectId":"B","slug":"","title":"","description":"",)"
            R"("author":"","iconUrl":null,"downloads":7,"follows":0,"categories":[],"updated":"",)"
            R"("gallery":"f","color":null}],"total":21,"page":1,"pages":2})");
  // Pages are the total divided by 20, rounded up, and at least 1 so that an empty result still
  // has a page.
  for (auto [total, pages] : {std::pair{0, 1}, {20, 1}, {21, 2}, {41, 3}})
    EXPECT_EQ(catalog_pages(total), static_cast<std::uint32_t>(pages)) << total;
}

TEST(ContentCategories, ComeFromOneListFetchedOnce) {
  TempHome home;
  ModrinthFixture modrinth(home);
  // An earlier test in the same process may have filled the list, and then nothing below would be
  // fetched.
  reset_category_cache_for_tests();
  const std::string path = ModrinthFixture::api("/tag/category");
  modrinth.server.serve_json(path, json::array());
  modrinth.server.fail_next(path, 1, 500);
  modrinth.server.serve_json(ModrinthFixture::mirror_api("/tag/category"), json::array());
  modrinth.server.fail_next(ModrinthFixture::mirror_api("/tag/category"), 1, 503);
  // Both hosts fail once, the main one with 500 and the mirror with 503. The error reported is
  // that of the last host asked.
  EXPECT_EQ(error_of(content_categories("mod")), "Modrinth ответил 503");
  // An answer that is not a list is answered as empty and not kept.
  modrinth.server.serve_json(path, {{"error", "proxy"}});
  EXPECT_EQ(content_categories("mod")->dump(), "[]");
  // This list is seen only because neither the failure nor the object before it was cached.
  modrinth.server.serve_json(path, json::parse(R"([
      {"name": "magic", "header": "categories", "icon": "<svg/>", "project_type": "mod"},
      {"name": "", "header": "categories", "project_type": "mod"},
      {"name": "tech", "project_type": "mod"},
      {"name": "realistic", "header": "style", "icon": "", "project_type": "shader"}])"));
  // The command trims the type it is given.
  FakeApp app;
  // Data packs are offered the categories of mods. The entry without a name is dropped, and a
  // missing header or icon becomes an empty string.
  EXPECT_EQ(call(app, "content_categories", R"({"projectType": " datapack "})").text,
            R"([{"name":"magic","header":"categories","icon":"<svg/>"},)"
            R"({"name":"tech","header":"","icon":""}])");
  // The count is taken after the list was fetched. Other types are then filtered from the kept
  // list, so it must not grow.
  const auto asked = modrinth.server.hits(path);
  EXPECT_EQ(content_categories("shader")->dump(),
            R"([{"name":"realistic","header":"style","icon":""}])");
  EXPECT_EQ(content_categories("")->dump(), "[]");
  EXPECT_EQ(modrinth.server.hits(path), asked);
  reset_category_cache_for_tests();
}

TEST(CatalogueReaders, DefaultOrDropByTheirRules) {
  // A missing version drops the tag, while an empty one is kept.
  EXPECT_FALSE(read_game_version_tag(json{{"version_type", "release"}}));
  EXPECT_TRUE(read_game_version_tag(json{{"version", ""}}));
  EXPECT_FALSE(
      read_game_version_tag(json{{"version", "23w51b"}, {"version_type", "snapshot"}})->release);

  // The file marked primary describes the row even when it is not the first.
  auto row = read_project_version_row(json::parse(R"({"id": "V", "files": [
      {"filename": "a.jar", "size": 1}, {"filename": "b.jar", "size": 2, "primary": true}]})"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->file_name, "b.jar");
  EXPECT_EQ(row->size, 2u);
  // A blank file name reads as none, but the row itself survives.
  row = read_project_version_row(json::parse(R"({"id": "V", "files": [{"filename": "  "}]})"));
  EXPECT_FALSE(row->file_name);
  // Only the id is required. The other fields fall back to empty values, and the file name to
  // null.
  EXPECT_EQ(to_json(*read_project_version_row(json{{"id", "V"}, {"files", json::array()}})).dump(),
            R"({"id":"V","name":"","versionNumber":"","versionType":"","gameVersions":[],)"
            R"("loaders":[],"published":"","downloads":0,"fileName":null,"size":0})");
  EXPECT_FALSE(read_project_version_row(json{{"name", "x"}}));

  // Membership counts as accepted unless it is explicitly false, and a member without a username
  // is dropped.
  EXPECT_FALSE(read_team_member(json::parse(R"({"accepted": false, "user": {"username": "a"}})")));
  EXPECT_TRUE(read_team_member(json::parse(R"({"user": {"username": "a"}})")));
  EXPECT_FALSE(read_team_member(json::parse(R"({"user": {}})")));
  EXPECT_FALSE(read_team_member(json::parse(R"({"user": {"username": "a", "avatar_url": " "}})"))
                   ->avatar_url);

  // The empty raw_url falls through to url. When both are blank, as in the last check, the image
  // is dropped.
  auto image = read_gallery_image(json::parse(R"({"raw_url": "", "url": "u", "title": " "})"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->url, "u");
  EXPECT_FALSE(image->title);
  EXPECT_FALSE(read_gallery_image(json::parse(R"({"raw_url": " ", "url": ""})")));
}

TEST(CatalogueLists, GameVersionsAndProjectVersions) {
  TempHome home;
  ModrinthFixture modrinth(home);
  reset_game_version_cache_for_tests();
  const std::string tags = ModrinthFixture::api("/tag/game_version");
  // A failed call leaves nothing behind: the next one asks again.
  modrinth.server.serve(tags, "fail", 500);
  // The mirror has to fail as well, or its answer would hide the failure of the main host.
  modrinth.server.serve(ModrinthFixture::mirror_api("/tag/game_version"), "fail", 500);
  EXPECT_EQ(error_of(content_game_versions()), "Modrinth ответил 500");
  modrinth.server.serve_json(tags, json::parse(R"([{"version": "1.20.4", "version_type": "release"},
                                                   {"version": "23w51b", "version_type": "snapshot"},
                                                   {"version": "", "version_type": "Release"},
                                                   {"version_type": "release"}])"));
  // "Release" with a capital does not count as a release, the empty version stays, and the entry
  // without one is gone.
  const std::string listed =
      R"([{"version":"1.20.4","release":true},)"
      R"({"version":"23w51b","release":false},{"version":"","release":false}])";
  EXPECT_EQ(content_game_versions()->dump(), listed);
  // One hit for the failed call and one for the successful one.
  EXPECT_EQ(modrinth.server.hits(tags), 2u);
  // Kept for the run, whatever the catalogue says later.
  modrinth.server.serve_json(tags, json::array());
  EXPECT_EQ(content_game_versions()->dump(), listed);
  EXPECT_EQ(modrinth.server.hits(tags), 2u);
  reset_game_version_cache_for_tests();
  modrinth.add({.id = "V1", .project = "P", .file_name = "p.jar", .bytes = "x"});
  FakeApp app;
  const cmd::Answer versions = call(app, "content_project_versions", R"({"projectId": " P "})");
  ASSERT_TRUE(versions.ok) << versions.text;
  EXPECT_EQ(json::parse(versions.text)[0]["fileName"], "p.jar");
  // The project id becomes part of the request path, so one that could climb out of it is refused.
  EXPECT_EQ(error_of(content_project_versions("../x")), "Не похоже на проект Modrinth");
}

}  // namespace
}  // namespace vorn
