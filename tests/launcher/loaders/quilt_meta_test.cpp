/*
 * Covers reading the Quilt and Fabric metadata services: which Quilt loader is picked from a list
 * of entries, and which game versions each service names. The loader choice and its digit helper
 * are called directly with built JSON, while the game version lists are fetched from a mirror
 * server. Quilt's list may come in two shapes and Fabric's in one, and the failure cases pin down
 * the error texts or at least the refusal.
 */
#include "launcher/loaders/quilt_meta.h"

#include <gtest/gtest.h>

#include "launcher/loaders/fabric_meta.h"
#include "support/loader_meta_mirror.h"

namespace vorn {
namespace {

using nlohmann::json;
using test::LoaderMetaMirror;

// Builds one loader entry. Without a mixin version there is no launcherMeta at all; with one,
// another library stands first, so the reader has to search the list by name.
json entry(const std::string& loader, const std::string& mixin = "") {
  json e = {{"loader", {{"version", loader}}}};
  if (!mixin.empty())
    e["launcherMeta"] = {
        {"libraries",
         {{"common", json::array({{{"name", "org.ow2.asm:asm:9.6"}},
                                  {{"name", "net.fabricmc:sponge-mixin:" + mixin}}})}}}};
  return e;
}

// An entry whose sponge-mixin is 0.15.0 or newer wins, even a beta behind a stable one. Otherwise
// the first name without beta or alpha is taken, in whatever case those words are written, and if
// there is none, the first entry. The 0.26.4-Beta.1 list therefore gives 0.26.2.
TEST(QuiltMeta, LoaderChoiceTable) {
  struct Case {
    const char* name;
    json entries;
    // Holds either the chosen version or the expected failure, so one comparison covers both
    // outcomes.
    Result<std::string> expected;
  };
  const Case cases[] = {
      {"new sponge-mixin in the third entry wins over a stable second",
       json::array({entry("0.26.4-beta.1", "0.12.5"), entry("0.26.3", "0.12.5"),
                    entry("0.26.0-beta.2", "0.15.3+mixin.0.8.7")}),
       "0.26.0-beta.2"},
      {"0.15.0 in the second entry, whatever its name",
       json::array({entry("0.27.0-beta.1", "0.14.0"), entry("0.26.9-alpha.3", "0.15.0+mixin")}),
       "0.26.9-alpha.3"},
      {"a major above 0 counts as new",
       json::array({entry("0.20.0", "0.14.0"), entry("0.21.0-beta", "1.0.0")}), "0.21.0-beta"},
      {"all 0.14, first beta: the first stable name",
       json::array({entry("0.26.4-Beta.1", "0.14.0"), entry("0.26.3-ALPHA", "0.14.0"),
                    entry("0.26.2", "0.14.0"), entry("0.26.1", "0.14.0")}),
       "0.26.2"},
      {"only beta and alpha: the first entry",
       json::array({entry("0.26.4-beta.1"), entry("0.26.3-alpha.1")}), "0.26.4-beta.1"},
      {"a top-level version when loader is a plain text",
       json::array({{{"loader", "x"}, {"version", "0.19.0"}}}), "0.19.0"},
      {"new mixin without a loader version",
       json::array({entry("0.26.3"), {{"launcherMeta", entry("", "0.15.1")["launcherMeta"]}}}),
       fail("Quilt meta: combo с новым sponge-mixin без loader.version")},
      {"no entry has a version", json::array({json::object(), "text"}),
       fail("Quilt meta loader: ни у одной записи нет version")},
      {"only the first sponge-mixin library of an entry counts",
       json::array(
           {entry("0.26.4-beta.1"),
            {{"loader", {{"version", "0.25.0-beta"}}},
             {"launcherMeta",
              {{"libraries",
                {{"common", json::array({{{"name", "net.fabricmc:sponge-mixin:0.14.0"}},
                                         {{"name", "net.fabricmc:sponge-mixin:0.15.0"}}})}}}}}}}),
       "0.26.4-beta.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pick_quilt_loader(c.entries), c.expected);
  }
}

// Digits are gathered across the whole text and read as one number: "x1y4" gives 14 and "0-rc1"
// gives 01, which is 1. No digits, or a number beyond 32 bits, gives 0.
TEST(QuiltMeta, DigitsOnly) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"0-rc1", 1},     {"", 0}, {"15", 15}, {"x1y4", 14}, {"4294967295", 4294967295u},
      {"4294967296", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(digits_only(c.text), c.value);
  }
}

TEST(QuiltMeta, GameVersionsFromAnObjectOrARootArray) {
  LoaderMetaMirror m;
  // Only entries that are objects with a non-empty text as version count. The empty text, the
  // number and the bare "1.20" are passed over without failing the whole list.
  const json games = json::array({{{"version", "1.21"}},
                                  {{"version", ""}},
                                  {{"version", 5}},
                                  "1.20",
                                  {{"version", "1.20.1"}}});
  const std::set<std::string> expected = {"1.21", "1.20.1"};

  m.server.serve_json(LoaderMetaMirror::kQuiltVersions,
                      {{"game", games}, {"loader", json::array()}});
  EXPECT_EQ(fetch_quilt_versions(m.client), expected);
  // The same array without the object around it must give the same set.
  m.server.serve_json(LoaderMetaMirror::kQuiltVersions, games);
  EXPECT_EQ(fetch_quilt_versions(m.client), expected);

  // A game field that isn't an array and a root that is neither object nor array share one error
  // text.
  const std::string invalid = "Quilt meta: ожидался объект с game[] или корневой массив";
  m.server.serve_json(LoaderMetaMirror::kQuiltVersions, {{"game", "1.21"}});
  EXPECT_EQ(fetch_quilt_versions(m.client).error().text(), invalid);
  m.server.serve_json(LoaderMetaMirror::kQuiltVersions, "text");
  EXPECT_EQ(fetch_quilt_versions(m.client).error().text(), invalid);
  m.server.fail_next(LoaderMetaMirror::kQuiltVersions, 1, 503);
  EXPECT_EQ(fetch_quilt_versions(m.client).error().text(), "HTTP 503");
}

TEST(FabricMeta, GameVersionsNeedAnObjectWithAGameArray) {
  LoaderMetaMirror m;
  m.server.serve_json(
      LoaderMetaMirror::kFabricVersions,
      {{"game", json::array({{{"version", "1.21"}, {"stable", true}}, {{"version", ""}}, 7})}});
  EXPECT_EQ(fetch_fabric_game_versions(m.client), (std::set<std::string>{"1.21"}));
  // The root array that Quilt's reader accepts is refused here.
  m.server.serve_json(LoaderMetaMirror::kFabricVersions, json::array({{{"version", "1.21"}}}));
  EXPECT_FALSE(fetch_fabric_game_versions(m.client));
  m.server.fail_next(LoaderMetaMirror::kFabricVersions, 1, 404);
  EXPECT_EQ(fetch_fabric_game_versions(m.client).error().text(), "HTTP 404");
}

}  // namespace
}  // namespace vorn
