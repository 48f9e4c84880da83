// A Forge and a NeoForge version installed from the fixture services and started through the
// command harness (build/vorn-cmd), the way the interface asks for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "launcher/loaders/forge_maven.h"
#include "support/loader_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LoaderFixture;
using test::read_text;
using test::write_text;

// What one started game left on disk, split by played(): props holds the key=value lines, argv the
// remaining lines in order, and loader the whole text of the second file.
struct Played {
  std::vector<std::string> argv;
  std::map<std::string, std::string> props;
  std::string loader;  // fakeloader.txt
};

class LoaderHarness : public ::testing::Test {
 protected:
  // vorn-cmd runs as a separate process and cannot see f.settings in memory, so the settings are
  // saved before a test body starts. A failed save ends the test here.
  void SetUp() override {
    f.settings.memory_mb = 512;
    ASSERT_TRUE(save_launcher_settings(f.settings));
  }

  // Runs the script through vorn-cmd; answers its standard output.
  std::string vorn_cmd(const std::string& script) {
    const fs::path file = f.home.root() / "script.txt";
    write_text(file, script);
    // The single quotes keep a path with spaces in one shell word. Standard error is dropped so
    // that tests can compare the answers exactly; the log text is printed on failure instead.
    const std::string command =
        std::string(VORN_BINARY_DIR) + "/vorn-cmd --script '" + file.string() + "' 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
  }
  // Both calls go into one script, install first, since the launch needs what it put in place.
  // Each call answers one line, so a good run gives "ok null" and then the started status.
  std::string install_and_play(const std::string& id) {
    return vorn_cmd("call minecraft_install_vanilla {\"versionId\":\"" + id + "\"}\n" +
                    "call minecraft_launch_vanilla {\"versionId\":\"" + id +
                    "\",\"nick\":\"Steve\"}\n");
  }
  Played played(const std::string& id) const {
    Played out;
    std::ifstream in(f.home_of(id) / "fakegame-argv.txt");
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find('=');
      // Splits at the first '=', so a value may hold more of them. A line such as "-Dx=y" starts
      // with a dash and stays in argv, and "--username" followed by "Steve" stays a neighbouring
      // pair for after(). A repeated key keeps its last value.
      if (eq != std::string::npos && !line.starts_with("-"))
        out.props[line.substr(0, eq)] = line.substr(eq + 1);
      else
        out.argv.push_back(line);
    }
    out.loader = read_text(f.home_of(id) / "fakeloader.txt");
    return out;
  }
  // Takes the first occurrence; a missing option and one with nothing behind it both give an empty
  // string.
  static std::string after(const std::vector<std::string>& v, const std::string& option) {
    auto it = std::find(v.begin(), v.end(), option);
    return it == v.end() || it + 1 == v.end() ? "" : *(it + 1);
  }
  // fs::canonical throws for a path that does not exist, so this may be used only after the
  // install has created the jar.
  static std::string canonical(const fs::path& p) { return fs::canonical(p).string(); }

  // The game ran through the loader's main class with this class path; answers its arguments.
  std::vector<std::string> started_with(const std::string& id, const std::string& classpath) {
    const Played game = played(id);
    EXPECT_EQ(game.loader, "main=cpw.mods.bootstraplauncher.BootstrapLauncher\nlibraryDirectory=" +
                               (f.home_of(id) / "libraries").string() + "\n");
    // The count check keeps at() from throwing when the game wrote no class path; the comparison
    // then fails with an empty string and the remaining checks still run.
    EXPECT_EQ(game.props.count("java.class.path") ? game.props.at("java.class.path") : "",
              classpath);
    EXPECT_EQ(after(game.argv, "--username"), "Steve");
    return game.argv;
  }
  // A second install asks only what the flow must ask every time.
  void second_install_asks_only(const std::string& id, const std::string& path) {
    f.server.clear_requests();
    EXPECT_EQ(vorn_cmd("call minecraft_install_vanilla {\"versionId\":\"" + id + "\"}\n"),
              "ok null\n");
    // The whole list is compared, so one repeated download of a jar or profile would fail it, as
    // would asking the same path twice.
    EXPECT_EQ(f.request_paths(), std::vector<std::string>{path});
  }

  LoaderFixture f;
};

TEST_F(LoaderHarness, ForgeInstallsAndStartsWithItsMergedProfile) {
  const std::string full = "1.20.1-47.3.0", id = "1.20.1-forge";
  f.seed_base("1.20.1");
  f.serve_promotions({{"1.20.1-latest", "47.3.0"}});
  // With the catalogue index answering 404, the version document has to come from the Maven path
  // served next; the log line expected below confirms that route.
  f.server.serve(LoaderFixture::kCatalogIndex, "none", 404);
  f.server.serve_json(LoaderFixture::forge_path(full, "forge-" + full + ".json"),
                      f.forge_document());
  f.serve_forge_installer(full, f.forge_installer(full, f.forge_document()));

  EXPECT_EQ(install_and_play(id), "ok null\nok {\"status\":\"started\"}\n") << f.log_text();
  EXPECT_TRUE(f.logged("Forge version.json с Maven: https://maven.minecraftforge.net/"));

  const fs::path home = f.home_of(id);
  // Order matters in this comparison: bootstrap launcher, Forge library, then the version's own
  // jar. The arguments are evaluated after the install, when canonical() can resolve them.
  const auto argv = started_with(
      id,
      canonical(home / "libraries/cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar") +
          ":" + canonical(forge_library_path(home, full)) + ":" +
          canonical(f.games() / "versions" / id / (id + ".jar")));
  EXPECT_EQ(after(argv, "--version"), id);
  EXPECT_EQ(after(argv, "--launchTarget"), "forgeclient");
  EXPECT_EQ(after(argv, "--fml.forgeVersion"), "47.3.0");
  second_install_asks_only(id, LoaderFixture::kPromotions);
}

TEST_F(LoaderHarness, NeoForgeInstallsAndStartsWithItsMergedProfile) {
  const std::string id = "1.21.1-neoforge";
  f.seed_base("1.21.1");
  // 21.1.200 must win: as numbers 200 is above 77, though as text "77" would sort higher, and the
  // beta is passed over despite its larger 300. Only the winner's installer is served.
  f.serve_neoforge_versions({"21.1.77", "21.1.200", "21.1.300-beta"});
  f.server.serve(LoaderFixture::neoforge_path("21.1.200"), f.neoforge_installer("21.1.200"));

  EXPECT_EQ(install_and_play(id), "ok null\nok {\"status\":\"started\"}\n") << f.log_text();
  const fs::path home = f.home_of(id);
  // Unlike the Forge class path, this one has two entries, with no separate loader library between
  // the bootstrap launcher and the version jar.
  const auto argv = started_with(
      id,
      (home / "libraries/cpw/mods/bootstraplauncher/2.0.2/bootstraplauncher-2.0.2.jar").string() +
          ":" + (f.games() / "versions" / id / (id + ".jar")).string());
  EXPECT_EQ(after(argv, "--fml.neoForgeVersion"), "21.1.200");
  EXPECT_EQ(after(argv, "--launchTarget"), "forgeclient");
  second_install_asks_only(id, LoaderFixture::kNeoForgeMetadata);
}

}  // namespace
}  // namespace vorn
