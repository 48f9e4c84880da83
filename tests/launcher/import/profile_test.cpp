// A found instance's profile: the small version readers, and the guesses from the game's log
// and the mods' metadata when the other launcher does not say which version an instance plays.
#include "launcher/import/profile.h"

#include <gtest/gtest.h>

#include "core/unicode_text.h"
#include "support/import_fixtures.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;

TEST(FoundProfile, VersionReaders) {
  struct Case {
    std::string text;
    std::optional<std::string> release;
  };
  for (const Case& c : std::vector<Case>{{">=1.20.1", "1.20.1"},
                                         {"[1.20,1.21)", "1.20"},
                                         {"1.20.x", "1.20"},
                                         {"1.2.3.4 or 1.19", "1.19"},
                                         {"12.0", std::nullopt},
                                         {"1.", std::nullopt},
                                         {"v21.1.20", std::nullopt},
                                         {"forge 1.20.1-47.2.0", "1.20.1"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_release_version(c.text), c.release);
  }

  // A requirement gives the version it starts from, so an upper bound such as <=1.20 or a bare *
  // gives none.
  EXPECT_EQ(game_version_from_requirement(" ~1.19.2 "), "1.19.2");
  EXPECT_EQ(game_version_from_requirement("*"), std::nullopt);
  EXPECT_EQ(game_version_from_requirement("<=1.20"), std::nullopt);
  // NeoForge numbers leave out the leading 1 of the game version: 20.4.80 is 1.20.4, and a second
  // number of 0 is dropped, so 21.0.14 is 1.21. At least two numbers are needed, and one as large
  // as 99999999999 gives nothing instead of a wrapped value.
  EXPECT_EQ(game_version_from_neoforge("20.4.80"), "1.20.4");
  EXPECT_EQ(game_version_from_neoforge("21.0.14"), "1.21");
  EXPECT_EQ(game_version_from_neoforge("+21.1.3"), "1.21.1");
  EXPECT_EQ(game_version_from_neoforge("21"), std::nullopt);
  EXPECT_EQ(game_version_from_neoforge("x.1.2"), std::nullopt);
  EXPECT_EQ(game_version_from_neoforge("99999999999.1"), std::nullopt);

  // The bytes C2 A0 are a no-break space in UTF-8, and it is skipped with the plain blanks around
  // it; the tab ends the word.
  EXPECT_EQ(word_after("Loading Minecraft \xC2\xA0 1.20.1\twith", "Loading Minecraft "), "1.20.1");
  EXPECT_EQ(word_after("Loading Minecraft    ", "Loading Minecraft "), std::nullopt);
  EXPECT_EQ(argument_after("[--fml.mcVersion, 1.20.1, --x]", "--fml.mcVersion"), "1.20.1");
  EXPECT_EQ(argument_after("--fml.forgeVersion=47.2.0]", "--fml.forgeVersion"), "47.2.0");
  EXPECT_EQ(argument_after("--fml.forgeVersion, ]", "--fml.forgeVersion"), std::nullopt);

  struct LoaderCase {
    std::string text;
    FoundLoader loader;
  };
  // NeoForge has forge in its name and must not be taken for Forge. Case, outer blanks and the
  // underscore do not matter, and a text that names no loader gives None.
  for (const LoaderCase& c : std::vector<LoaderCase>{{" NeoForge ", FoundLoader::NeoForge},
                                                     {"Neo_Forge", FoundLoader::NeoForge},
                                                     {"fabric-loader", FoundLoader::Fabric},
                                                     {"QUILT", FoundLoader::Quilt},
                                                     {"forge", FoundLoader::Forge},
                                                     {"vanilla", FoundLoader::None}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_found_loader(c.text), c.loader);
  }
}

class Describe : public ::testing::Test {
 protected:
  // With the defaults nothing is known about the version, so the result comes from the log and the
  // mods under game.
  FoundInstance describe(const FoundVersion& v = empty_found_version(), std::string name = "") {
    return describe_found_instance(LauncherKind::Prism, "key", name, game, v);
  }
  TempHome home;
  fs::path game = home.root() / "Pack";
};

TEST_F(Describe, LogGuesses) {
  struct Case {
    std::string name;
    std::string log;
    std::optional<std::string> game_version;
    FoundLoader loader;
    std::optional<std::string> loader_version;
  };
  // A Loading Minecraft line is taken before the FML arguments. With no fml.mcVersion the game
  // version is worked out from NeoForge's own, 20.4.80 to 1.20.4; an fml.mcVersion without a
  // loader's version is ignored.
  const std::vector<Case> cases = {
      {"fabric line wins over the FML arguments",
       "[12:00:00] [main/INFO]: Loading Minecraft 1.20.1 with Fabric Loader 0.15.7\r\n"
       "--fml.neoForgeVersion, 20.4.80\n",
       "1.20.1", FoundLoader::Fabric, "0.15.7"},
      {"quilt line", "[12:00:00] [main/INFO]: Loading Minecraft 1.19.2 with Quilt Loader 0.20.2\n",
       "1.19.2", FoundLoader::Quilt, "0.20.2"},
      {"neoforge without the game version",
       "Launching target 'forgeclient' with arguments [--fml.neoForgeVersion, 20.4.80, --x]",
       "1.20.4", FoundLoader::NeoForge, "20.4.80"},
      {"forge with the game version",
       "with arguments [--fml.forgeVersion, 47.2.0, --fml.mcVersion, 1.20.1]", "1.20.1",
       FoundLoader::Forge, "47.2.0"},
      {"the game version alone is not used", "[--fml.mcVersion, 1.20.1]", std::nullopt,
       FoundLoader::None, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(game / "logs/latest.log", c.log);
    FoundInstance f = describe();
    EXPECT_EQ(f.game_version, c.game_version);
    EXPECT_EQ(f.loader, c.loader);
    EXPECT_EQ(f.loader_version, c.loader_version);
    EXPECT_EQ(f.version_guessed, c.game_version.has_value());
  }
}

TEST_F(Describe, ModVotesAndCounts) {
  // A forge log without the game version: the mods give it; the log's loader stays.
  write_text(game / "logs/latest.log", "[--fml.forgeVersion, 47.2.0]");
  write_jar(
      game / "mods/a.jar",
      {{"META-INF/mods.toml",
        "[[dependencies.a]]\n  modId = \"minecraft\"\n  versionRange = \"[1.20.1,1.21)\"\n"}});
  // Both ranges give their lower end, so the two jars agree on 1.20.1.
  write_jar(game / "mods/b.jar",
            {{"META-INF/mods.toml",
              "[[dependencies.b]]\nmodId=\"minecraft\"\nversionRange=\"[1.20.1,)\"\n"}});
  FoundInstance f = describe();
  EXPECT_EQ(f.game_version, "1.20.1");
  EXPECT_EQ(f.loader, FoundLoader::Forge);
  EXPECT_EQ(f.loader_version, "47.2.0");
  EXPECT_TRUE(f.version_guessed);
  // Clears the log as well as the mods, or its Forge would decide the next part.
  fs::remove_all(game);

  // Votes alone: quilt beats the fabric json of the same jar; neoforge named in mods.toml.
  write_jar(game / "mods/q.jar",
            {{"fabric.mod.json", R"({"depends":{"minecraft":"1.18"}})"}, {"quilt.mod.json", "{}"}});
  write_jar(game / "mods/q2.jar", {{"quilt.mod.json", "{}"}});
  write_jar(game / "mods/q3.jar", {{"quilt.mod.json", "{}"}});
  write_jar(game / "mods/n.jar",
            {{"META-INF/mods.toml",
              "modId = \"neoforge\"\nmodId=\"minecraft\" versionRange=\"[1.20.4]\""}});
  write_fabric_mod(game / "mods/f.jar", "*");
  write_jar(game / "mods/f2.jar",
            {{"fabric.mod.json", R"({"depends":{"minecraft":["1.20.1","1.20.2"]}})"}});
  f = describe();
  // Three jars vote Quilt, two Fabric and one NeoForge. Were q.jar counted by its fabric.mod.json
  // instead, Fabric would win 3 to 2.
  EXPECT_EQ(f.loader, FoundLoader::Quilt);
  // n.jar gives 1.20.4, f2.jar gives 1.20.1, the first of its list, and the * of f.jar gives none.
  // That is a tie of one vote each, so either may win, but not the 1.18 in q.jar's
  // fabric.mod.json.
  EXPECT_TRUE(f.game_version == "1.20.4" || f.game_version == "1.20.1") << *f.game_version;
  EXPECT_EQ(f.mods, 6u);
  fs::remove_all(game);

  // 60 jars: all counted, only the first 48 looked into. Names that are no jars are not counted.
  for (int i = 0; i < 60; ++i)
    write_fabric_mod(game / "mods" / ("m" + std::to_string(i) + ".jar"), "~1.19.2");
  // The ending counts in either case and the contents do not matter for the count: 60 jars and
  // Big.JAR make 61.
  write_text(game / "mods/Big.JAR", "not a zip");
  write_text(game / "mods/x.jar.disabled", "");
  write_text(game / "mods/.jar", "");
  write_world(game / "saves", "World");
  write_text(game / "saves/NoLevel/region/r.0.0.mca", "");
  fs::create_directories(game / "saves/LevelIsAFolder/level.dat");
  f = describe();
  EXPECT_EQ(f.mods, 61u);
  // A world is a folder whose level.dat is a file, so NoLevel and LevelIsAFolder do not count.
  EXPECT_EQ(f.worlds, 1u);
  EXPECT_EQ(f.game_version, "1.19.2");
  EXPECT_EQ(f.loader, FoundLoader::Fabric);
  EXPECT_EQ(f.install_version_id, "1.19.2-fabric");
}

TEST_F(Describe, KnownVersionsAreNotGuessedAndNamesAreCut) {
  write_text(game / "logs/latest.log", "Loading Minecraft 1.20.1 with Fabric Loader 0.15.7\n");
  // A known game version stops the guess altogether: the Fabric in the log is not added to 1.19.4.
  FoundInstance f = describe(found_version("1.19.4", FoundLoader::None, std::nullopt), "  ");
  EXPECT_EQ(f.game_version, "1.19.4");
  EXPECT_EQ(f.loader, FoundLoader::None);
  EXPECT_FALSE(f.version_guessed);
  EXPECT_EQ(f.install_version_id, "1.19.4");
  EXPECT_EQ(f.name, "Pack");  // a blank name gives the folder's own
  EXPECT_EQ(f.id, "prism:key");

  f = describe(found_version("1.20.1", FoundLoader::NeoForge, std::nullopt), std::string(150, 'x'));
  EXPECT_EQ(f.name, std::string(100, 'x'));
  EXPECT_EQ(f.install_version_id, "1.20.1-neoforge");
  fs::remove(game / "logs/latest.log");
  std::string cyrillic;
  for (int i = 0; i < 120; ++i) cyrillic += "ж";
  f = describe(empty_found_version(), cyrillic);
  // The cut goes by characters, not bytes: 100 of these letters take 200 bytes, and a cut at 100
  // bytes would leave 50.
  EXPECT_EQ(core::utf8_char_count(f.name), 100u);
  EXPECT_EQ(f.install_version_id, std::nullopt);

  // A loader the source knows keeps its version; the guess adds only the game version.
  write_fabric_mod(game / "mods/a.jar", ">=1.20.1");
  f = describe(found_version(std::nullopt, FoundLoader::Quilt, "0.23"));
  EXPECT_EQ(f.game_version, "1.20.1");
  EXPECT_EQ(f.loader, FoundLoader::Quilt);
  EXPECT_EQ(f.loader_version, "0.23");
  // The root folder has no name of its own, so a fixed one takes its place.
  EXPECT_EQ(describe_found_instance(LauncherKind::Folder, "k", "", "/", empty_found_version()).name,
            "Minecraft");
}

TEST_F(Describe, JsonForm) {
  write_fabric_mod(game / "mods/a.jar");
  FoundInstance f = describe(found_version("1.20.1", FoundLoader::Fabric, "0.15.7"), "My Pack");
  // The text comparison fixes the key order, and shows that install_version_id is not part of this
  // form.
  EXPECT_EQ(to_json(f).dump(),
            R"({"id":"prism:key","launcher":"prism","name":"My Pack","gameVersion":"1.20.1",)"
            R"("loader":"fabric","loaderVersion":"0.15.7","versionGuessed":false,"mods":1,)"
            R"("worlds":0,"path":")" +
                game.string() + R"(","imported":false})");
  // A folder that does not exist is described all the same; what is unknown is written as null and
  // its key stays, FoundLoader::None included.
  const auto empty = describe_found_instance(LauncherKind::Folder, "k", "", home.root() / "none",
                                             empty_found_version());
  EXPECT_NE(to_json(empty).dump().find(R"("gameVersion":null,"loader":null,"loaderVersion":null)"),
            std::string::npos);
}

}  // namespace
}  // namespace vorn
