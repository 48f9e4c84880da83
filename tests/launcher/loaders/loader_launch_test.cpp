/*
 * Checks the last changes made to a loader's profile document and class path before the game
 * command is built. ensure_legacy_jvm_arguments edits the document in place so that its JVM list
 * names the class path, and build_launch_command then turns the document into arguments.
 * prepare_loader_launch edits both the document and the class path, choosing for Forge between
 * ForgeWrapper and Forge's own bootstrap by what lies in the libraries folder. Tests therefore
 * write the files first, call once, and compare what the two in-out values have become.
 */
#include "launcher/loaders/loader_launch.h"

#include <gtest/gtest.h>

#include "launcher/launch/launch_args.h"
#include "launcher/loaders/forge_maven.h"
#include "support/loader_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LoaderFixture;
using test::read_text;
using test::write_text;

// The expected order when nothing else is in the list; "${classpath}" must directly follow "-cp",
// which takes the next argument as its value.
const json kLegacyDefaults = {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"};

TEST(LoaderLaunch, ALegacyProfileInTheListFormKeepsItsClassPath) {
  struct Case {
    const char* name;
    json doc, jvm;  // jvm: null when "arguments" must stay absent
  };
  // Missing defaults go in front of the arguments already there, as with "-Dfml.x=true". In the
  // modern case "-cp" sits inside a rule object's value and still counts, so nothing is added
  // twice. Empty lists are spelled json::array() because {} would make a null.
  const Case cases[] = {
      {"catalogue merge of a legacy profile: empty JVM list",
       {{"arguments", {{"game", {"--a"}}, {"jvm", json::array()}}}, {"minecraftArguments", "--a"}},
       kLegacyDefaults},
      {"JVM arguments that never name the class path",
       {{"arguments", {{"game", json::array()}, {"jvm", {"-Dfml.x=true"}}}}},
       {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}", "-Dfml.x=true"}},
      {"no JVM list at all", {{"arguments", {{"game", json::array()}}}}, kLegacyDefaults},
      {"a modern list is left alone",
       {{"arguments", {{"jvm", {{{"rules", json::array()}, {"value", {"-cp", "${classpath}"}}}}}}}},
       {{{"rules", json::array()}, {"value", {"-cp", "${classpath}"}}}}},
      {"the plain legacy form is the command line's business",
       {{"minecraftArguments", "--a"}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since the function edits its argument and the first case is used again after the
    // loop.
    json doc = c.doc;
    ensure_legacy_jvm_arguments(doc);
    // contains() leaves the document as it is, whereas operator[] would create the very key whose
    // absence is checked.
    if (c.jvm.is_null())
      EXPECT_FALSE(doc.contains("arguments"));
    else
      EXPECT_EQ(doc["arguments"]["jvm"], c.jvm);
  }

  // The command line built from the mended document carries the class path.
  json doc = cases[0].doc;
  doc["mainClass"] = "net.minecraft.launchwrapper.Launch";
  ensure_legacy_jvm_arguments(doc);
  LaunchArgsInput in;
  in.classpath = {"/a.jar", "/b.jar"};
  auto command = build_launch_command(doc, in);
  ASSERT_TRUE(command);
  const auto cp = std::find(command->jvm_args.begin(), command->jvm_args.end(), "-cp");
  // Stops the test before cp + 1 is read from a list without "-cp".
  ASSERT_NE(cp, command->jvm_args.end());
  EXPECT_EQ(*(cp + 1), "/a.jar:/b.jar");
}

class ForgeLaunchStep : public ::testing::Test {
 protected:
  // Both references are changed by the call, so a test passes named variables and looks at them
  // afterwards.
  Result<void> prepare(json& doc, std::vector<fs::path>& classpath) {
    return prepare_loader_launch(f.app, client, f.games(), kId, doc, classpath, {});
  }
  fs::path home() const { return f.home_of(kId); }
  // The library name carries the full version 1.20.1-47.3.0, the same one the tests use for the
  // installer and client jar paths.
  json forgewrapper_profile() const {
    return {{"mainClass", "io.github.zekerzhayard.forgewrapper.installer.Main"},
            {"arguments", {{"jvm", {"-cp", "${classpath}"}}}},
            {"libraries", {{{"name", "net.minecraftforge:forge:1.20.1-47.3.0:client"}}}}};
  }

  static constexpr const char* kId = "1.20.1-forge";
  LoaderFixture f;
  core::http::Client client{std::chrono::seconds(10), "test"};
  // Uses home(), which reads f, so this and fw_jar must be declared after f.
  const fs::path jopt =
      home() / "libraries/net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar";
  const fs::path fw_jar =
      home() / "libraries/io/github/zekerzhayard/ForgeWrapper/1.6.0/ForgeWrapper-1.6.0.jar";
};

TEST_F(ForgeLaunchStep, ForgeWrapperGetsItsInstallerAndProperties) {
  // No client jar is written in this test, so the ForgeWrapper route is kept and its installer has
  // to be fetched from the server.
  f.serve_forge_installer("1.20.1-47.3.0", test::zip_bytes({{"version.json", "{}"}}));
  write_text(jopt, "jopt");
  json doc = forgewrapper_profile();
  std::vector<fs::path> classpath = {fw_jar, jopt, f.games() / "versions" / kId / "x.jar"};
  ASSERT_TRUE(prepare(doc, classpath)) << f.log_text();

  const fs::path place = forgewrapper_installer_path(home() / "libraries", "1.20.1-47.3.0");
  EXPECT_TRUE(fs::exists(place));
  // The three properties are appended behind the existing arguments. The minecraft one points at
  // the base version's jar, versions/1.20.1/1.20.1.jar, and not at a jar of the 1.20.1-forge
  // profile.
  EXPECT_EQ(doc["arguments"]["jvm"],
            json::array(
                {"-cp", "${classpath}", "-Dforgewrapper.installer=" + place.string(),
                 "-Dforgewrapper.minecraft=" + (f.games() / "versions/1.20.1/1.20.1.jar").string(),
                 "-Dforgewrapper.librariesDir=" + (home() / "libraries").string()}));
  EXPECT_EQ(doc["mainClass"], "io.github.zekerzhayard.forgewrapper.installer.Main");
  EXPECT_NE(std::find(classpath.begin(), classpath.end(), fw_jar), classpath.end());
}

TEST_F(ForgeLaunchStep, AFullClientAndTheBootstrapStartForgeItselfWithoutForgeWrapper) {
  write_text(jopt, "jopt");
  const fs::path client_jar = forge_library_path(home(), "1.20.1-47.3.0");
  // Together with the bootstrap jar below, this full client is what switches the main class; the
  // profile itself still asks for ForgeWrapper.
  write_text(client_jar, test::full_client_jar_bytes());
  write_text(home() / "libraries/net/minecraftforge/bootstrap/2.1/bootstrap-2.1.jar", "b");
  // A thin client of another build goes first, and with it its class-path entry.
  const fs::path thin = forge_library_path(home(), "1.20.1-47.1.0");
  write_text(thin, "thin");
  json doc = forgewrapper_profile();
  std::vector<fs::path> classpath = {fw_jar, thin, jopt, client_jar};
  ASSERT_TRUE(prepare(doc, classpath)) << f.log_text();

  EXPECT_EQ(doc["mainClass"], "net.minecraftforge.bootstrap.ForgeBootstrap");
  EXPECT_TRUE(f.logged("Forge: client.jar + bootstrap — ForgeBootstrap"));
  EXPECT_FALSE(fs::exists(thin));
  // Of four entries one is left: the wrapper, the thin jar and jopt are all gone, and the client
  // is listed by its canonical path.
  EXPECT_EQ(classpath, (std::vector<fs::path>{fs::canonical(client_jar)}));
  // Everything needed was on disk, so no installer may be requested.
  EXPECT_TRUE(f.request_paths().empty());
}

TEST_F(ForgeLaunchStep, OtherLoadersGetTheDuplicateRules) {
  json doc = {{"arguments", {{"jvm", {"-cp", "${classpath}"}}}}};
  // These files need not exist: the two gson entries are told apart by their paths. Version 2.10
  // beats 2.8 because 10 is compared with 8 as a number.
  std::vector<fs::path> classpath = {"/l/com/google/code/gson/gson/2.10/g.jar", "/l/c.jar",
                                     "/l/com/google/code/gson/gson/2.8/g.jar"};
  ASSERT_TRUE(
      prepare_loader_launch(f.app, client, f.games(), "1.21.1-neoforge", doc, classpath, {}));
  // The surviving 2.10 entry ends up behind c.jar, where the 2.8 duplicate stood, although it came
  // first in the input.
  EXPECT_EQ(classpath,
            (std::vector<fs::path>{"/l/c.jar", "/l/com/google/code/gson/gson/2.10/g.jar"}));
}

}  // namespace
}  // namespace vorn
