/*
 * Follows the road from a game version to an installed NeoForge build: choosing a build from the
 * version list, turning the installer profile's coordinate into a library path, and running whole
 * installs against the fixture's server. The fixture seeds Minecraft 1.21.1 and a version list,
 * while the tests serve the installers they need. An install leaves a cached installer, a version
 * document and a patched client, and later installs in the same test build on them, so the order
 * of steps matters.
 */
#include "launcher/loaders/neoforge_maven.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "launcher/base/operation_cancel.h"
#include "support/loader_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LoaderFixture;
using test::read_text;
using test::write_text;

// Game 1.21.1 takes builds that start with 21.1, and 1.21 those that start with 21.0. A stable
// build beats a higher test build, and builds compare as numbers: 200 wins over 77, which a
// comparison by text would turn round.
TEST(NeoForgeBuild, ChoiceForAGameVersion) {
  using V = std::vector<std::string>;
  struct Case {
    V listed;
    const char* base;
    std::optional<std::string> chosen;
  };
  // A build with a "+" is no candidate even when its number is higher, so 21.1.9 is chosen over
  // 21.1.77+x.
  const Case cases[] = {
      {{"21.1.77", "21.1.200", "21.1.300-beta", "20.4.80-beta"}, "1.21.1", "21.1.200"},
      {{"21.1.1-beta", "21.1.2-beta"}, "1.21.1", "21.1.2-beta"},
      {{"21.0.167", "21.1.77"}, "1.21", "21.0.167"},
      {{"21.1.77+x", "21.1.9"}, "1.21.1", "21.1.9"},
      {{"21.1.77", "21.1.77-/../../x"}, "1.21.1", "21.1.77"},  // never a path
      // Nor when only test builds are listed, or nothing else.
      {{"21.1.300-/../../x", "21.1.2-beta"}, "1.21.1", "21.1.2-beta"},
      {{"21.1.300-/../../x"}, "1.21.1", std::nullopt},
      {{"21.1.77"}, "1.20.4", std::nullopt},
      {{"21.1.5-beta", "21.1.5-alpha"}, "1.21.1", "21.1.5-beta"},  // equal numbers: by text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(choose_neoforge_build(c.listed, c.base), c.chosen);
  }
}

// The dots of the group become folders, a classifier follows the version in the file name, and the
// extension is jar unless "@" names another. The square brackets around the coordinate are
// optional.
TEST(NeoForgeBuild, PatchedClientPath) {
  const fs::path libs = "/h/libraries";
  auto path = [&](const char* client) {
    return neoforge_patched_client({{"data", {{"PATCHED", {{"client", client}}}}}}, libs);
  };
  EXPECT_EQ(
      *path("[net.neoforged:minecraft-client-patched:21.1.77]"),
      libs / "net/neoforged/minecraft-client-patched/21.1.77/minecraft-client-patched-21.1.77.jar");
  EXPECT_EQ(*path("[net.neoforged:neoforge:21.1.219:client]"),
            libs / "net/neoforged/neoforge/21.1.219/neoforge-21.1.219-client.jar");
  EXPECT_EQ(*path("net.neoforged:neoforge:21.1.219:client@zip"),
            libs / "net/neoforged/neoforge/21.1.219/neoforge-21.1.219-client.zip");
  // Two parts are too few, and ".." as a part would step up a folder inside the built path. Both
  // are refused, with the coordinate quoted as it was given.
  EXPECT_EQ(path("[a:b]").error().text(), "install_profile.json: странная координата [a:b]");
  EXPECT_EQ(path("[a:..:1]").error().text(), "install_profile.json: странная координата [a:..:1]");
  EXPECT_EQ(neoforge_patched_client({{"data", json::object()}}, libs).error().text(),
            "install_profile.json: нет data.PATCHED.client");
}

class NeoForgeInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    f.seed_base("1.21.1");
    // From this list 1.21.1 gets 21.1.200: the higher 21.1.300 is a beta, and 20.4.80 belongs to
    // another game version.
    f.serve_neoforge_versions({"21.1.77", "21.1.200", "21.1.300-beta", "20.4.80-beta"});
  }
  fs::path document() const { return f.games() / "versions" / kId / (std::string(kId) + ".json"); }
  // The place that the coordinate net.neoforged:neoforge with this build and the classifier client
  // stands for, under the version's own home.
  fs::path patched(const std::string& b = "21.1.200") const {
    return f.home_of(kId) / "libraries/net/neoforged/neoforge" / b /
           ("neoforge-" + b + "-client.jar");
  }
  std::string installer(const std::string& b = "21.1.200",
                        std::map<std::string, std::string> props = {}, std::string client = "") {
    return f.neoforge_installer(b, props, client);
  }

  static constexpr const char* kId = "1.21.1-neoforge";
  LoaderFixture f;
};

TEST_F(NeoForgeInstall, InstallsTheChosenBuildWithItsInstaller) {
  f.server.serve(LoaderFixture::neoforge_path("21.1.200"), installer());
  ASSERT_TRUE(f.install(kId)) << f.log_text();

  const fs::path cache = f.games() / "versions/.neoforge-cache/neoforge-21.1.200-installer.jar";
  EXPECT_TRUE(fs::exists(cache));
  EXPECT_FALSE(fs::exists(cache.string() + ".part"));
  const std::string text = read_text(document());
  const json doc = json::parse(text);
  // The document must be byte for byte what dump_pretty makes of its parsed form, so layout counts
  // as well as values.
  EXPECT_EQ(text, core::dump_pretty(doc));
  EXPECT_EQ(doc["id"], kId);
  EXPECT_EQ(doc["inheritsFrom"], "1.21.1");
  EXPECT_TRUE(fs::exists(f.home_of(kId) / "args.txt"));  // its inputs were in place (require)
  // The base game jar lies in the version's home under the same relative path as in the games
  // folder, with the same bytes.
  EXPECT_EQ(read_text(f.home_of(kId) / "versions/1.21.1/1.21.1.jar"),
            read_text(f.games() / "versions/1.21.1/1.21.1.jar"));
  EXPECT_TRUE(f.logged("NeoForge: ищем сборку для Minecraft 1.21.1"));
  EXPECT_TRUE(f.logged("NeoForge: версия 21.1.200"));
  EXPECT_TRUE(f.logged("Установщик NeoForge записан: " + cache.string()));
  bool downloading = false;
  for (const auto& e : f.app.events_named("console-progress"))
    downloading = downloading || e.payload["key"] == "progress.neoforgeInstaller";
  EXPECT_TRUE(downloading);

  // The same build again: only the list is asked, the installer neither fetched nor run.
  fs::remove(f.home_of(kId) / "args.txt");
  // With args.txt removed and the request list emptied, whatever shows up from here on comes from
  // the second install.
  f.server.clear_requests();
  ASSERT_TRUE(f.install(kId)) << f.log_text();
  EXPECT_EQ(f.request_paths(), std::vector<std::string>{LoaderFixture::kNeoForgeMetadata});
  EXPECT_FALSE(fs::exists(f.home_of(kId) / "args.txt"));
  EXPECT_TRUE(f.logged("Установка NeoForge 1.21.1-neoforge (ассеты и библиотеки)"));
}

// The cases run in order on one instance. The wanted 21.1.77 is installed although the list would
// choose 21.1.200; then 21.1.200 replaces it; then a wish for 21.1.77 leaves the newer 21.1.200 in
// place.
TEST_F(NeoForgeInstall, AWantedBuildReplacesAnOlderOneAndLeavesANewerOne) {
  f.server.serve(LoaderFixture::neoforge_path("21.1.77"), installer("21.1.77"));
  f.server.serve(LoaderFixture::neoforge_path("21.1.200"), installer());
  struct Case {
    std::string wanted, built;
  };
  // The list would choose 21.1.200; a modpack's own build comes first.
  const Case cases[] = {{"21.1.77", "21.1.77"}, {"21.1.200", "21.1.200"}, {"21.1.77", "21.1.200"}};
  // The build the last install settled on, as its log line says.
  auto last_build = [&] {
    // The log still holds the lines of earlier installs, so the search goes from the end. Without
    // such a line the result is empty and the comparison fails.
    const std::string log = f.log_text(), line = "NeoForge: версия ";
    const auto at = log.rfind(line);
    if (at == std::string::npos) return std::string();
    const auto from = at + line.size();
    return log.substr(from, log.find('\n', from) - from);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    ASSERT_TRUE(install_version_under(f.app, kId, f.settings, InstallRequest{{}, c.wanted}))
        << f.log_text();
    EXPECT_EQ(last_build(), c.built);
    EXPECT_TRUE(fs::exists(patched(c.built)));
  }
}

// The cached installer is removed before another one is served; otherwise an install could use the
// copy from the step before and never meet the new fault.
TEST_F(NeoForgeInstall, InstallerFaults) {
  const fs::path cache = f.games() / "versions/.neoforge-cache/neoforge-21.1.200-installer.jar";
  f.server.serve(LoaderFixture::neoforge_path("21.1.200"), installer("21.1.200", {{"create", ""}}));
  EXPECT_EQ(f.install(kId).error().text(), "NeoForge: установщик не создал " + patched().string());

  fs::remove(cache);
  f.server.serve(LoaderFixture::neoforge_path("21.1.200"), installer("21.1.200", {}, "[a:b]"));
  EXPECT_EQ(f.install(kId).error().text(), "install_profile.json: странная координата [a:b]");

  fs::remove(cache);
  f.server.serve(LoaderFixture::neoforge_path("21.1.200"), "gone", 404);
  EXPECT_EQ(f.install(kId).error().text(), "Установщик NeoForge HTTP: HTTP 404");

  // The list answers this time, but 21.0.167 belongs to 1.21, so nothing in it fits 1.21.1.
  f.serve_neoforge_versions({"21.0.167"});
  EXPECT_EQ(f.install(kId).error().text(), "Для Minecraft 1.21.1 нет NeoForge");
  fs::remove(document());  // no installed build to fall back on
  f.server.serve(LoaderFixture::kNeoForgeMetadata, "down", 500);
  EXPECT_EQ(f.install(kId).error().text(), "NeoForge: не удалось получить список версий: HTTP 500");
}

TEST_F(NeoForgeInstall, OfflineTheInstalledBuildIsKept) {
  f.server.serve(LoaderFixture::neoforge_path("21.1.77"), installer("21.1.77"));
  // Narrowing the list to one build makes the first install settle on 21.1.77, the number the
  // offline install has to find again without a list.
  f.serve_neoforge_versions({"21.1.77"});
  ASSERT_TRUE(f.install(kId)) << f.log_text();

  f.server.serve(LoaderFixture::kNeoForgeMetadata, "down", 500);
  f.server.clear_requests();
  ASSERT_TRUE(f.install(kId)) << f.log_text();
  EXPECT_TRUE(
      f.logged("NeoForge: список версий недоступен (HTTP 500), берём установленную 21.1.77"));
  EXPECT_TRUE(f.logged("NeoForge: версия 21.1.77"));
  // The failed request for the list is the only traffic: the installer isn't downloaded again.
  EXPECT_EQ(f.request_paths(), std::vector<std::string>{LoaderFixture::kNeoForgeMetadata});
}

TEST_F(NeoForgeInstall, CancelBeforeAnyRequest) {
  const core::http::Client client(std::chrono::seconds(10), "test");
  // The flag is shared by the whole process, so it has to be lowered again below, or later
  // installs would stop as cancelled.
  operation_cancel_requested.store(true);
  const VersionRoad road =
      *open_version_road(JobContext{f.app, operation_cancel_token(), "install"}, f.settings);
  EXPECT_EQ(install_neoforge_profile(road, client, kId, "1.21.1").error().text(), "Отменено");
  operation_cancel_requested.store(false);
  EXPECT_TRUE(f.request_paths().empty());
}

}  // namespace
}  // namespace vorn
