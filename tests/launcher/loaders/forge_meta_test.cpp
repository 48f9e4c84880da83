/*
 * Checks how a Forge build is chosen and how its profile is joined to the official version
 * document. Promotions are fetched from a mirrored server and searched for the build of one game
 * version; the merge then combines main class, libraries and arguments of both documents.
 * Arguments given as one text are split into words, so the merged document carries lists only. The
 * table cases fix which source wins when several are present.
 */
#include "launcher/loaders/forge_meta.h"

#include <gtest/gtest.h>

#include "support/loader_meta_mirror.h"

namespace vorn {
namespace {

using test::LoaderMetaMirror;

TEST(ForgeMeta, PromotionsAreFetchedAsJsonOrFailWithTheClientsText) {
  LoaderMetaMirror m;
  const nlohmann::json promos = {{"homepage", "x"}, {"promos", {{"1.20.1-latest", "47.3.0"}}}};
  m.server.serve_json(LoaderMetaMirror::kForgePromotions, promos);
  EXPECT_EQ(forge_meta_fetch_promotions(m.client), promos);
  // One plain GET is enough; a retry or a probe before it would show up in this count.
  ASSERT_EQ(m.server.requests(LoaderMetaMirror::kForgePromotions).size(), 1u);
  EXPECT_EQ(m.server.requests(LoaderMetaMirror::kForgePromotions)[0].method, "GET");

  m.server.fail_next(LoaderMetaMirror::kForgePromotions, 1, 500);
  EXPECT_EQ(forge_meta_fetch_promotions(m.client).error().text(), "HTTP 500");

  // The request succeeds but the body is no JSON, so the parser's message has to come back as an
  // error instead of an exception.
  m.server.serve(LoaderMetaMirror::kForgePromotions, "<html>");
  auto bad = forge_meta_fetch_promotions(m.client);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}

TEST(ForgeMeta, PromotionPick) {
  struct Case {
    const char* name;
    nlohmann::json promotions;
    // The full build name, or nothing when no promotion fits.
    std::optional<std::string> full;
  };
  // The result is the game version, a hyphen and the promoted build: 1.20.1 and 47.3.0 give
  // 1.20.1-47.3.0. A value that already starts with the game version and a hyphen is kept. 1.20-1
  // does not start with 1.20.1-, so it is prefixed all the same and becomes 1.20.1-1.20-1.
  const Case cases[] = {
      {"latest beats recommended",
       {{"promos", {{"1.20.1-latest", "47.3.0"}, {"1.20.1-recommended", "47.2.0"}}}},
       "1.20.1-47.3.0"},
      {"a latest that is no text does not stop the search",
       {{"promos", {{"1.20.1-latest", 47}, {"1.20.1-recommended", "47.2.0"}}}},
       "1.20.1-47.2.0"},
      {"a full value stays as it is",
       {{"promos", {{"1.20.1-recommended", "1.20.1-47.2.0"}}}},
       "1.20.1-47.2.0"},
      {"another game version's prefix is not the game's",
       {{"promos", {{"1.20.1-latest", "1.20-1"}}}},
       "1.20.1-1.20-1"},
      {"game version absent", {{"promos", {{"1.20-latest", "46.0.1"}}}}, std::nullopt},
      {"promos not an object", {{"promos", nlohmann::json::array()}}, std::nullopt},
      {"no document", nlohmann::json("x"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pick_forge_promotion(c.promotions, "1.20.1"), c.full);
  }
}

TEST(ForgeMeta, ArgumentWordsSplitAtAnyUnicodeSpace) {
  // The no-break space U+00A0 and the em space U+2003 separate words just as tabs do, and runs of
  // spaces yield no empty words.
  EXPECT_EQ(split_argument_words("  --a\tb\u00a0c\u2003 d  "),
            nlohmann::json::array({"--a", "b", "c", "d"}));
  // Blank text gives an empty list, not null, so callers can append to it.
  EXPECT_EQ(split_argument_words(" \n "), nlohmann::json::array());
}

TEST(ForgeMeta, ProfileMerge) {
  using nlohmann::json;
  // Carries inheritsFrom so that the loop below can see it disappear from the merged document.
  const json modern = {
      {"id", "1.20.1"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"inheritsFrom", "x"},
      {"libraries", json::array({{{"name", "a:b:1"}}, {{"name", "c:d:1"}}})},
      {"arguments", {{"game", {"--username", "u"}}, {"jvm", {"-cp", "${classpath}"}}}}};
  // The older form: one argument text with uneven spacing and no arguments object.
  const json legacy = {{"id", "1.12.2"},
                       {"minecraftArguments", " --username  u --version v "},
                       {"libraries", json::array()}};
  struct Case {
    const char* name;
    json official, profile;
    json game, jvm;
    json libraries = nullptr;  // checked when given
  };
  // Game arguments come from the first source present: the profile's text, then the official game
  // list, then the official text split into words. The profile's text replaces the list, so
  // --username is gone in the first case, and a blank text still counts as present. Each usable
  // tweaker is trimmed and appended as a --tweakClass pair. Libraries match on group and artifact:
  // a:b:2 takes the place of a:b:1, and the new e:f:1 goes to the end.
  const Case cases[] = {
      {"profile text and a tweaker",
       modern,
       {{"minecraftArguments", "--a b"}, {"+tweakers", {"T"}}},
       {"--a", "b", "--tweakClass", "T"},
       {"-cp", "${classpath}"}},
      {"no profile arguments over a modern game list keeps it",
       modern,
       {{"+tweakers", {" T "}}},
       {"--username", "u", "--tweakClass", "T"},
       {"-cp", "${classpath}"}},
      {"no profile arguments over a legacy text converts it",
       legacy,
       json::object(),
       {"--username", "u", "--version", "v"},
       json::array()},
      {"profile jvm over an official document without arguments",
       legacy,
       {{"arguments", {{"jvm", {"-Dx=1"}}}}},
       {"--username", "u", "--version", "v"},
       {"-Dx=1"}},
      {"empty, blank and number tweakers add nothing",
       modern,
       {{"+tweakers", {"", "  ", 3, "T"}}},
       {"--username", "u", "--tweakClass", "T"},
       {"-cp", "${classpath}"}},
      {"a blank profile text wins over the official list",
       modern,
       {{"minecraftArguments", " \t "}, {"+tweakers", {"T"}}},
       {"--tweakClass", "T"},
       {"-cp", "${classpath}"}},
      {"a library with the same key replaces the official one in place",
       modern,
       {{"libraries", {{{"name", "a:b:2"}}, {{"name", "e:f:1"}}}}},
       {"--username", "u"},
       {"-cp", "${classpath}"},
       json::array({{{"name", "a:b:2"}}, {{"name", "c:d:1"}}, {{"name", "e:f:1"}}})},
      {"a profile that is no object contributes nothing",
       legacy,
       json::array({1}),
       {"--username", "u", "--version", "v"},
       json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto merged = merge_forge_profile(c.official, c.profile);
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ((*merged)["arguments"]["game"], c.game);
    EXPECT_EQ((*merged)["arguments"]["jvm"], c.jvm);
    // The text form must not survive next to the lists, or the same arguments would be stated
    // twice.
    EXPECT_FALSE(merged->contains("minecraftArguments"));
    EXPECT_FALSE(merged->contains("inheritsFrom"));
    EXPECT_EQ((*merged)["id"], c.official["id"]);
    if (!c.libraries.is_null()) {
      EXPECT_EQ((*merged)["libraries"], c.libraries);
    }
  }

  // The profile's main class wins over the official one, and mavenFiles, which the official
  // document lacks, is carried over.
  json with_main = modern;
  auto merged =
      merge_forge_profile(with_main, {{"mainClass", "M"}, {"mavenFiles", {{{"name", "m:f:1"}}}}});
  EXPECT_EQ((*merged)["mainClass"], "M");
  EXPECT_EQ((*merged)["mavenFiles"], json::array({{{"name", "m:f:1"}}}));

  // The official document has to be an object, whereas a profile of another type is merely
  // ignored, as the last table case shows.
  EXPECT_EQ(merge_forge_profile(json::array(), json::object()).error().text(),
            "vanilla: не объект");
  // Neither document offers game arguments here. That is an error, not an empty list, since the
  // game could not be started with it.
  EXPECT_EQ(merge_forge_profile({{"id", "x"}}, json::object()).error().text(),
            "Forge meta: нужны minecraftArguments, arguments.game или ванильные game-аргументы");
}

}  // namespace
}  // namespace vorn
