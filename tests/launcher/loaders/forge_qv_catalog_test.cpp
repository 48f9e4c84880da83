/*
 * Checks the lookup of a Forge profile in a remote catalog: find_catalog_profile searches an index
 * by build and game version, and fetch_catalog_profile loads that index, then the profile it
 * points to. The index is kept in memory between fetches, so tests that change it must call
 * reset_catalog_index_cache_for_tests first. A fetch that fails at some step gives no value, and
 * the tests tell the reasons apart by log lines and request counts.
 */
#include "launcher/loaders/forge_qv_catalog.h"

#include <gtest/gtest.h>

#include "core/hash.h"
#include "support/loader_fixture.h"

namespace vorn {
namespace {

using nlohmann::json;
using test::LoaderFixture;

// A null digest leaves the sha256 key out altogether, which is how an entry without a checksum
// looks in the index.
json entry(const std::string& build, json requires_list, json sha256 = nullptr) {
  json e = {{"version", build}, {"requires", std::move(requires_list)}};
  if (!sha256.is_null()) e["sha256"] = std::move(sha256);
  return e;
}
json mc(const std::string& v) {
  return {{"uid", "net.minecraft"}, {"equals", v}};
}

TEST(ForgeCatalog, FindsTheEntryByBuildAndFirstGameRequirement) {
  const json forge_req = {{"uid", "net.minecraftforge"}, {"equals", "47.3.0"}};
  struct Case {
    const char* name;
    json versions;
    bool found;
  };
  // Unfitting entries fall into two groups. An item that is no object, one without a version text,
  // or a matching build without requires ends the search, even with a good entry behind it.
  // Another build, another game or a requires that is no list only moves on to the next entry.
  // Within requires the first net.minecraft item decides, so 1.20 followed by 1.20.1 does not fit
  // 1.20.1.
  const Case cases[] = {
      {"loader requirement first, then the game",
       {entry("47.3.0", {forge_req, mc("1.20.1")})},
       true},
      {"the first game requirement decides", {entry("47.3.0", {mc("1.20"), mc("1.20.1")})}, false},
      {"a text first ends the search", {"x", entry("47.3.0", {mc("1.20.1")})}, false},
      {"an entry without a version text ends it",
       {{{"version", 1}}, entry("47.3.0", {mc("1.20.1")})},
       false},
      {"a matching entry without requires ends it",
       {{{"version", "47.3.0"}}, entry("47.3.0", {mc("1.20.1")})},
       false},
      {"requires that is no list moves on",
       {{{"version", "47.3.0"}, {"requires", "x"}}, entry("47.3.0", {mc("1.20.1")})},
       true},
      {"other builds and games move on",
       {entry("47.2.0", {mc("1.20.1")}), entry("47.3.0", {mc("1.20")}),
        entry("47.3.0", {"x", {{"uid", 5}}, mc("1.20.1")})},
       true},
      {"no game requirement moves on", {entry("47.3.0", {forge_req})}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = find_catalog_profile({{"versions", c.versions}}, "47.3.0", "1.20.1");
    EXPECT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ((*found)["version"], "47.3.0");
    }
  }
  // A catalog with no versions to search, or one that is not even an object, gives no profile and
  // no exception.
  EXPECT_FALSE(find_catalog_profile({{"versions", {}}}, "47.3.0", "1.20.1"));
  EXPECT_FALSE(find_catalog_profile(json::array(), "47.3.0", "1.20.1"));
}

class CatalogFetch : public ::testing::Test {
 protected:
  // The fixture's server takes the upstream host name as the first path segment.
  static std::string profile_path(const std::string& build) {
    return "/update.deradarede.org/launcher/v1/net.minecraftforge/" + build + ".json";
  }
  void serve(json index) { f.server.serve_json(LoaderFixture::kCatalogIndex, index); }
  // The game version is fixed, so each index entry served has to require 1.20.1 to be found.
  std::optional<json> fetch(const std::string& build) {
    return fetch_catalog_profile(client, build, "1.20.1");
  }

  LoaderFixture f;
  core::http::Client client{std::chrono::seconds(10), "test"};
  const std::string body = R"({"requires":[{"uid":"net.minecraft","equals":"1.20.1"}]})";
};

TEST_F(CatalogFetch, DigestCheckedWhenGivenAndTheIndexKept) {
  const std::string digest = core::hash_hex(core::HashKind::Sha256, body);
  std::string upper = digest;
  // The cast is needed because toupper is undefined for a negative char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Three digests: the right one in upper case with blanks around it, which must still match; none
  // at all; and a wrong one of full length, 56 + 8 = 64 hex digits, whose last eight reappear in
  // the log message.
  serve({{"formatVersion", 1},
         {"versions",
          {entry("47.3.0", {mc("1.20.1")}, "  " + upper + " "), entry("47.2.0", {mc("1.20.1")}),
           entry("47.1.0", {mc("1.20.1")}, std::string(56, '0') + "deadbeef")}}});
  f.server.serve(profile_path("47.3.0"), body);
  f.server.serve(profile_path("47.2.0"), "[1]");
  f.server.serve(profile_path("47.1.0"), body);

  auto right = fetch("47.3.0");
  ASSERT_TRUE(right);
  EXPECT_EQ((*right)["requires"][0]["equals"], "1.20.1");
  EXPECT_TRUE(
      f.logged("Forge meta: загружен профиль https://update.deradarede.org/launcher/v1/"
               "net.minecraftforge/47.3.0.json"));
  EXPECT_EQ(fetch("47.2.0"), json::array({1}));  // no digest: any body, whatever its type
  EXPECT_FALSE(fetch("47.1.0"));
  EXPECT_TRUE(
      f.logged("Forge meta: sha256 не совпал для https://update.deradarede.org/launcher/"
               "v1/net.minecraftforge/47.1.0.json (ожидалось …deadbeef)"));
  // Three builds within the lifetime of the kept index: one index request.
  EXPECT_EQ(f.server.hits(LoaderFixture::kCatalogIndex), 1u);

  // Without the reset the kept index would answer and the 503 would go unnoticed.
  reset_catalog_index_cache_for_tests();
  f.server.serve(LoaderFixture::kCatalogIndex, "down", 503);
  EXPECT_FALSE(fetch("47.3.0"));
  EXPECT_FALSE(fetch(""));
}

TEST_F(CatalogFetch, OnlyFormatOneIsRead) {
  const std::string kUnknown = "Forge meta: неизвестный formatVersion в каталоге";
  struct Case {
    json format;
    bool logged;
  };
  // The number has to be an integer as well as equal to one: 1.0 keeps its fraction in the JSON
  // text and is read as a float, so it is refused. Only another non-negative integer, here 2, is
  // reported as an unknown format; the rest are refused silently.
  for (const Case& c : {Case{2, true}, Case{1.0, false}, Case{-1, false}, Case{"1", false}}) {
    SCOPED_TRACE(c.format.dump());
    // Each round serves a different index, which a kept one would hide.
    reset_catalog_index_cache_for_tests();
    // The log grows over the rounds, so only the difference belongs to this one.
    const std::size_t before = f.log_count(kUnknown);
    serve({{"formatVersion", c.format}, {"versions", {entry("47.3.0", {mc("1.20.1")})}}});
    f.server.serve(profile_path("47.3.0"), body);
    EXPECT_FALSE(fetch("47.3.0"));
    EXPECT_EQ(f.log_count(kUnknown) - before, c.logged ? 1u : 0u);
  }
  // The format is judged before any profile is requested, although one was on offer in each round.
  EXPECT_EQ(f.server.hits(profile_path("47.3.0")), 0u);
}

}  // namespace
}  // namespace vorn
