/*
 * Runs Forge installs against a test server with a fake installer jar and checks the profile, the
 * files, the log and the requests. The build comes from the promotions; its profile then comes
 * from the catalogue, or else from Maven, or else from the version.json inside the installer.
 * After that the installer is run to make the client jar, unless the Forge jar is the universal
 * kind. The modern tests share one fixture, and the last test takes the older 1.12.2 form through
 * to a started game.
 */
#include "launcher/loaders/forge_install.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/hash.h"
#include "core/json.h"
#include "launcher/base/operation_cancel.h"
#include "launcher/commands/dispatch.h"
#include "launcher/loaders/forge_client_jar.h"
#include "launcher/loaders/forge_maven.h"
#include "support/commands.h"
#include "support/harness.h"
#include "support/loader_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LoaderFixture;
using test::read_text;
using test::write_text;

constexpr const char* kFull = "1.20.1-47.3.0";
constexpr const char* kId = "1.20.1-forge";

class ForgeInstall : public ::testing::Test {
 protected:
  // Latest is ahead of recommended here, and the tests expect 47.3.0, so latest wins. The
  // catalogue index answers 404 by default, which sends an install down the Maven road unless a
  // test serves an index.
  void SetUp() override {
    f.seed_base("1.20.1");
    f.serve_promotions({{"1.20.1-latest", "47.3.0"}, {"1.20.1-recommended", "47.2.0"}});
    f.server.serve(LoaderFixture::kCatalogIndex, "none", 404);
  }

  fs::path home() const { return f.home_of(kId); }
  fs::path profile() const { return f.games() / "versions" / kId / (std::string(kId) + ".json"); }
  fs::path client_jar() const { return forge_library_path(home(), kFull); }
  std::string installer_route() const {
    return LoaderFixture::forge_path(kFull, "forge-" + std::string(kFull) + "-installer.jar");
  }
  std::string json_route() const {
    return LoaderFixture::forge_path(kFull, "forge-" + std::string(kFull) + ".json");
  }

  json forge_document() { return f.forge_document(); }
  // A null version stands for the default Forge document. The properties steer the fake installer;
  // for example, exit set to 3 makes it end with code 3.
  std::string modern_installer(json version = nullptr,
                               std::map<std::string, std::string> props = {}) {
    return f.forge_installer(kFull, version.is_null() ? forge_document() : version, props);
  }

  LoaderFixture f;
};

TEST_F(ForgeInstall, CatalogueRoadWritesTheMergedProfileAndRunsTheInstallerForTheClient) {
  const std::string body = json{{"requires", {{{"uid", "net.minecraft"}, {"equals", "1.20.1"}}}},
                                {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                                {"minecraftArguments", "--a b"},
                                {"+tweakers", {"T"}},
                                {"libraries", forge_document()["libraries"]}}
                               .dump();
  // The digest is upper-cased here and padded with spaces in the index. The profile is still
  // accepted, so the comparison must ignore both.
  std::string digest = core::hash_hex(core::HashKind::Sha256, body);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The Forge requirement stands before the game one, so a lookup that read just the first entry
  // would miss 1.20.1.
  f.server.serve_json(LoaderFixture::kCatalogIndex,
                      {{"formatVersion", 1},
                       {"versions",
                        {{{"version", "47.3.0"},
                          {"requires",
                           {{{"uid", "net.minecraftforge"}, {"equals", "47.3.0"}},
                            {{"uid", "net.minecraft"}, {"equals", "1.20.1"}}}},
                          {"sha256", " " + digest + " "}}}}});
  f.server.serve("/update.deradarede.org/launcher/v1/net.minecraftforge/47.3.0.json", body);
  // Served although it must not be fetched: the zero hits checked below then mean that the
  // catalogue was preferred, not that Maven had nothing.
  f.server.serve_json(json_route(), forge_document());
  f.server.serve(installer_route(), modern_installer());

  ASSERT_TRUE(f.install(kId)) << f.log_text();

  const std::string text = read_text(profile());
  const json doc = json::parse(text);
  EXPECT_EQ(text, core::dump_pretty(doc));  // two spaces, keys in byte order
  EXPECT_EQ(doc["id"], kId);
  EXPECT_FALSE(doc.contains("inheritsFrom"));
  EXPECT_FALSE(doc.contains("minecraftArguments"));
  // The string "--a b" is split at the space into two arguments, and tweaker T follows as
  // --tweakClass T.
  EXPECT_EQ(doc["arguments"]["game"], json::array({"--a", "b", "--tweakClass", "T"}));
  // The client jar is entered as a library with an empty address and no digest, because the
  // installer makes it on this machine and there is nothing to download.
  EXPECT_EQ(doc["libraries"].back(),
            json::parse(R"({"name":"net.minecraftforge:forge:1.20.1-47.3.0:client","downloads":
              {"artifact":{"path":"net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-client.jar",
              "url":"","sha1":"","size":0}}})"));
  EXPECT_EQ(read_text(f.games() / "versions" / kId / (std::string(kId) + ".jar")),
            read_text(f.games() / "versions/1.20.1/1.20.1.jar"));
  EXPECT_EQ(f.server.hits(json_route()), 0u);
  EXPECT_EQ(f.server.hits(installer_route()), 1u);
  // The fake installer records its arguments and working directory. Both point to the version's
  // own home, so relative paths inside the installer stay there.
  EXPECT_EQ(read_text(home() / "args.txt"),
            "--installClient\n" + home().string() + "\nuser.dir=" + home().string() + "\n");
  EXPECT_TRUE(f.logged("Forge 47.3.0 (профиль launcher meta)"));
  EXPECT_TRUE(f.logged("] Processors done"));
  EXPECT_EQ(read_text(forgewrapper_installer_path(home() / "libraries", kFull)),
            read_text(f.games() / "versions/.forge-cache/forge-1.20.1-47.3.0-installer.jar"));
}

// The index may list a build for this game while the profile it serves is for another: such a
// profile is never installed under this version; the install takes the Maven road instead.
TEST_F(ForgeInstall, ACatalogueProfileForAnotherGameIsNotInstalled) {
  const json forge_req = {{"uid", "net.minecraftforge"}, {"equals", "47.3.0"}};
  auto game = [](const char* v) { return json{{"uid", "net.minecraft"}, {"equals", v}}; };
  struct Case {
    const char* name;
    json requires_list;
  };
  // In the second case the right game is listed too, but behind 1.19.2, and the profile is still
  // refused. A profile that names no game is refused as well.
  const Case cases[] = {
      {"another game version", {forge_req, game("1.19.2")}},
      {"another game first", {game("1.19.2"), game("1.20.1")}},
      {"no game at all", {forge_req}},
  };
  f.server.serve_json(LoaderFixture::kCatalogIndex,
                      {{"formatVersion", 1},
                       {"versions", {{{"version", "47.3.0"}, {"requires", {game("1.20.1")}}}}}});
  f.server.serve_json(json_route(), forge_document());
  f.server.serve(installer_route(), modern_installer());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The main class marks the source: catalogue.Main in the written profile would mean that the
    // refused profile got through.
    f.server.serve("/update.deradarede.org/launcher/v1/net.minecraftforge/47.3.0.json",
                   json{{"requires", c.requires_list},
                        {"mainClass", "catalogue.Main"},
                        {"libraries", forge_document()["libraries"]}}
                       .dump());
    // Without this the later cases would find the profile of the one before and need no new one.
    fs::remove(profile());
    const std::size_t maven_road = f.log_count("Скачиваем профиль Forge 1.20.1-47.3.0");
    ASSERT_TRUE(f.install(kId)) << f.log_text();
    EXPECT_EQ(f.log_count("Скачиваем профиль Forge 1.20.1-47.3.0"), maven_road + 1);
    EXPECT_EQ(json::parse(read_text(profile()))["mainClass"],
              "cpw.mods.bootstraplauncher.BootstrapLauncher");
  }
  EXPECT_FALSE(f.logged("Forge 47.3.0 (профиль launcher meta)"));
}

TEST_F(ForgeInstall,
       MavenRoadFallsBackToTheInstallersDocumentAndASecondInstallAsksOnlyThePromotions) {
  // A 404 is what opens the way to the installer's own version.json; a broken body does not, as
  // the next test shows.
  f.server.serve(json_route(), "missing", 404);
  f.server.serve(installer_route(), modern_installer());
  ASSERT_TRUE(f.install(kId)) << f.log_text();
  EXPECT_TRUE(f.logged("Скачиваем профиль Forge 1.20.1-47.3.0"));
  EXPECT_TRUE(
      f.logged("Forge JSON на Maven недоступен (404 Not Found), читаем version.json из installer"));
  const json doc = json::parse(read_text(profile()));
  EXPECT_EQ(doc["id"], kId);
  EXPECT_EQ(doc["mainClass"], "cpw.mods.bootstraplauncher.BootstrapLauncher");
  EXPECT_FALSE(doc.contains("inheritsFrom"));  // merged with its parent once written
  EXPECT_EQ(doc["arguments"]["game"][0], "--username");
  EXPECT_TRUE(is_full_client_jar(client_jar()));

  // Removed so that its return would give away a second installer run.
  fs::remove(home() / "args.txt");
  f.server.clear_requests();
  ASSERT_TRUE(f.install(kId)) << f.log_text();
  // The promotions are read again because they name the current build; the installer, the Maven
  // document and the catalogue index are not.
  EXPECT_EQ(f.request_paths(), std::vector<std::string>{LoaderFixture::kPromotions});
  EXPECT_FALSE(fs::exists(home() / "args.txt"));
  EXPECT_TRUE(f.logged("Установка Forge 1.20.1-forge (ассеты и библиотеки)"));
}

TEST_F(ForgeInstall, MavenAnswersDecideWhereTheDocumentComesFrom) {
  test::FakeInstallerSpec bare;  // an installer without version.json
  bare.install_profile = {{"processors", json::array()}};
  f.server.serve(installer_route(), test::fake_installer_jar(bare));

  // An answer that arrives but does not parse ends the install. It does not fall back, or the
  // error would be the one about version.json.
  f.server.serve(json_route(), "oops");
  auto broken = f.install(kId);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();

  f.server.serve(json_route(), "missing", 404);
  EXPECT_EQ(f.install(kId).error().text(), "В Forge installer нет version.json");

  // A dropped connection is handled like a 404: the installer is tried next, and the log keeps the
  // reason.
  f.server.drop_connection(json_route());
  EXPECT_EQ(f.install(kId).error().text(), "В Forge installer нет version.json");
  EXPECT_TRUE(f.logged("Forge JSON на Maven: запрос не удался ("));
}

TEST_F(ForgeInstall, AnInstallerThatInstallsNothingIsAFailure) {
  f.server.serve(json_route(), "missing", 404);
  // With create empty the fake installer makes no client jar and reports no error, so the failure
  // is found by looking for that file.
  f.server.serve(installer_route(), modern_installer(nullptr, {{"create", ""}}));
  EXPECT_EQ(f.install(kId).error().text(), "Forge: установщик не создал " + client_jar().string());
  f.server.serve(installer_route(), modern_installer(nullptr, {{"exit", "3"}}));
  // The cached installer would otherwise be used again, and the new one with exit code 3 would not
  // be fetched.
  fs::remove(f.games() / "versions/.forge-cache/forge-1.20.1-47.3.0-installer.jar");
  EXPECT_EQ(f.install(kId).error().text(), "Forge installer --installClient завершился с кодом 3");
}

TEST_F(ForgeInstall, InstalledProfiles) {
  const core::http::Client client(std::chrono::seconds(10), "test");
  const VersionRoad road = *open_version_road(JobContext{f.app, {}, "install"}, f.settings);
  auto flow = [&] { return install_forge_profile(road, client, kId); };
  // No installer route is served in this test, so the cached file is the one source for it.
  write_text(f.games() / "versions/.forge-cache/forge-1.20.1-47.3.0-installer.jar",
             modern_installer());
  write_text(f.games() / "versions" / kId / (std::string(kId) + ".jar"), "jar");

  // A universal profile is kept: one request, no Java check, no installer run, file completed.
  const json universal = {{"id", kId},
                          {"libraries",
                           {{{"name", "net.minecraftforge:forge:1.20.1-47.3.0:universal"}},
                            {{"name", "net.minecraftforge:forge:1.20.1-47.2.0:client"}}}}};
  write_text(profile(), universal.dump());
  ASSERT_EQ(flow(), profile());
  EXPECT_EQ(f.request_paths(), std::vector<std::string>{LoaderFixture::kPromotions});
  EXPECT_TRUE(f.app.events_named("console-progress").empty());
  EXPECT_FALSE(fs::exists(home() / "args.txt"));
  EXPECT_EQ(read_text(profile()),
            core::dump_pretty(json{
                {"id", kId},
                {"libraries", {{{"name", "net.minecraftforge:forge:1.20.1-47.3.0:universal"}}}}}));
  EXPECT_TRUE(fs::exists(forgewrapper_installer_path(home() / "libraries", kFull)));

  // A ForgeWrapper profile without its gson is stale and rebuilt.
  write_text(client_jar(), test::full_client_jar_bytes());
  // The client jar just written is full, so the rebuild can come from the profile's contents
  // alone. With Maven answering 404 below, the new document is read from the cached installer.
  write_text(profile(), json{{"mainClass", "io.github.zekerzhayard.forgewrapper.installer.Main"},
                             {"libraries", {{{"name", "com.google.code.gson:gson:2.10"}}}}}
                            .dump());
  f.server.serve(json_route(), "missing", 404);
  ASSERT_EQ(flow(), profile());
  EXPECT_TRUE(f.logged("Forge: профиль устарел (Prism/зависимости), переустановка…"));
  EXPECT_EQ(json::parse(read_text(profile()))["mainClass"],
            "cpw.mods.bootstraplauncher.BootstrapLauncher");

  // A damaged profile ends the install and stays as it is.
  write_text(profile(), "{not json");
  // An unreadable profile is not taken for a missing one: the error is returned and no new profile
  // is written over it.
  auto damaged = flow();
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().find("syntax error"), std::string::npos) << damaged.error();
  EXPECT_EQ(read_text(profile()), "{not json");
}

TEST_F(ForgeInstall, CancelAndMissingForge) {
  const core::http::Client client(std::chrono::seconds(10), "test");
  // The flag is raised before the flow starts, and no request is made at all. It is shared by the
  // whole process, so it has to be lowered before the installs below.
  operation_cancel_requested.store(true);
  const VersionRoad road =
      *open_version_road(JobContext{f.app, operation_cancel_token(), "install"}, f.settings);
  EXPECT_EQ(install_forge_profile(road, client, kId).error().text(), "Отменено");
  operation_cancel_requested.store(false);
  EXPECT_TRUE(f.request_paths().empty());

  f.serve_promotions({{"1.19.2-latest", "43.2.0"}});
  EXPECT_EQ(f.install(kId).error().text(),
            "Для Minecraft 1.20.1 нет Forge в promotions_slim (нет recommended/latest)");
  EXPECT_FALSE(fs::exists(profile()));
  // The build is joined to the game before the check, hence 1.20.1-../../x in the text. Such a
  // name would otherwise end up in file paths and request paths.
  f.serve_promotions({{"1.20.1-latest", "../../x"}});
  EXPECT_EQ(f.install(kId).error().text(), "Forge: недопустимая версия «1.20.1-../../x»");
  f.server.serve(LoaderFixture::kPromotions, "down", 500);
  EXPECT_EQ(f.install(kId).error().text(), "HTTP 500");
}

// Forge 1.12.2's current builds: no processors, Forge's jar inside the installer with an empty
// address. It is taken from the installer, counts as the universal jar, and the game starts.
TEST(ForgeLegacyInstall, TheJarTheInstallerCarriesIsTakenAndTheGameStarts) {
  LoaderFixture f;
  const std::string full = "1.12.2-14.23.5.2864";
  const std::string id = "1.12.2-forge";
  f.seed_base("1.12.2", true);
  f.serve_promotions({{"1.12.2-latest", "14.23.5.2864"}, {"1.12.2-recommended", "14.23.5.2859"}});
  f.server.serve(LoaderFixture::kCatalogIndex, "none", 404);
  f.server.serve(LoaderFixture::forge_path(full, "forge-" + full + ".json"), "missing", 404);

  const std::string forge_jar =
      test::zip_bytes({{"net/minecraftforge/fml/common/Loader.class", "x"}});
  const std::string forge_path = "net/minecraftforge/forge/" + full + "/forge-" + full + ".jar";
  // The address is empty but digest and size are computed from the jar, so the entry describes
  // exactly the bytes that the installer carries.
  const json forge_library = {{"name", "net.minecraftforge:forge:" + full},
                              {"downloads",
                               {{"artifact",
                                 {{"path", forge_path},
                                  {"url", ""},
                                  {"sha1", core::sha1_hex(forge_jar)},
                                  {"size", forge_jar.size()}}}}}};
  test::FakeInstallerSpec spec;
  spec.version_json = {
      {"id", "1.12.2-forge-14.23.5.2864"},
      {"inheritsFrom", "1.12.2"},
      {"type", "release"},
      {"mainClass", "net.minecraft.launchwrapper.Launch"},
      {"minecraftArguments",
       "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} "
       "--assetsDir ${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} "
       "--accessToken ${auth_access_token} --userType ${user_type} "
       "--tweakClass net.minecraftforge.fml.common.launcher.FMLTweaker --versionType Forge"},
      {"libraries",
       {forge_library,
        f.library("net.minecraft:launchwrapper:1.12", "libraries.minecraft.net",
                  "net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar",
                  test::fake_loader_main_jar("net.minecraft.launchwrapper.Launch")),
        f.library("net.sf.jopt-simple:jopt-simple:5.0.3", "libraries.minecraft.net",
                  "net/sf/jopt-simple/jopt-simple/5.0.3/jopt-simple-5.0.3.jar", "jopt-5.0.3")}}};
  spec.install_profile = {{"spec", 0},
                          {"profile", "forge"},
                          {"version", "1.12.2-forge-14.23.5.2864"},
                          {"path", "net.minecraftforge:forge:" + full},
                          {"processors", json::array()},
                          {"libraries", {forge_library}}};
  // Makes the fake installer write args.txt when run, which gives the later check that this file
  // is absent its meaning.
  spec.properties = {{"record", "args.txt"}};
  spec.extra = {{"maven/" + forge_path, forge_jar}};
  f.serve_forge_installer(full, test::fake_installer_jar(spec));
  // The profile asks for jopt-simple 5.0.3, while 5.0.4 is served here because the launch is
  // expected to use that one instead.
  f.serve_central("net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar", "jopt-5.0.4");

  ASSERT_TRUE(f.install(id)) << f.log_text();
  const fs::path home = f.home_of(id);
  EXPECT_EQ(read_text(home / "libraries" / forge_path), forge_jar);
  EXPECT_FALSE(fs::exists(home / "args.txt"));  // nothing to patch: the installer never runs
  const json doc = json::parse(read_text(f.games() / "versions" / id / (id + ".json")));
  // The Forge library has no classifier, neither universal nor client, and still counts as
  // universal. A client entry added as for 1.20.1 would point to a jar that nothing here makes.
  EXPECT_TRUE(has_universal_forge_library(doc));
  for (const auto& lib : doc["libraries"])
    EXPECT_FALSE(lib["name"].get<std::string>().ends_with(":client"));
  EXPECT_TRUE(f.logged("Forge: " + forge_path + " взят из установщика"));

  // The launch: jopt-simple 5.0.4 first, Forge's jar and the launch wrapper, then the game.
  f.settings.memory_mb = 512;
  ASSERT_TRUE(save_launcher_settings(f.settings));
  test::harness_start(f.app);
  auto answer = test::answer_of(f.app, "minecraft_launch_vanilla",
                                json{{"versionId", id}, {"nick", "Steve"}});
  test::harness_finish(f.app);
  ASSERT_TRUE(answer.ok) << answer.text << f.log_text();
  // The fake main class writes its own name, so this proves which class was started.
  EXPECT_EQ(read_text(home / "fakeloader.txt"), "main=net.minecraft.launchwrapper.Launch\n");
  std::map<std::string, std::string> props;
  std::vector<std::string> argv;
  // The file mixes key=value properties with plain arguments. A line with a leading dash counts as
  // an argument even if it holds an equals sign, and a property is split at its first one, so
  // later ones stay in the value.
  std::ifstream in(home / "fakegame-argv.txt");
  for (std::string line; std::getline(in, line);) {
    if (auto eq = line.find('='); eq != std::string::npos && !line.starts_with("-"))
      props[line.substr(0, eq)] = line.substr(eq + 1);
    else
      argv.push_back(line);
  }
  const fs::path libs = home / "libraries";
  // The whole string is compared, so a leftover jopt-simple 5.0.3 or another order would fail.
  // This canonical overload throws when a file does not exist, so the files are checked too.
  EXPECT_EQ(
      props["java.class.path"],
      (fs::canonical(libs / "net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar").string() +
       ":" + fs::canonical(libs / forge_path).string() + ":" +
       fs::canonical(libs / "net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar").string() +
       ":" + fs::canonical(f.games() / "versions" / id / (id + ".jar")).string()));
  const auto tweak = std::find(argv.begin(), argv.end(), "--tweakClass");
  ASSERT_NE(tweak, argv.end());
  EXPECT_EQ(*(tweak + 1), "net.minecraftforge.fml.common.launcher.FMLTweaker");
}

}  // namespace
}  // namespace vorn
