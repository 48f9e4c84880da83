// The loader upgrade of an instance against the loopback loader services: the profile kept
// until the new one has installed, put back byte for byte after a failure or an interrupted
// run, one upgrade per row, and the refusals.
#include "launcher/content/loader_upgrade.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "launcher/content/content_updates.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instance_library.h"
#include "support/cmd_runner.h"
#include "support/commands.h"
#include "support/fake_installer.h"
#include "support/loader_fixture.h"
#include "support/modrinth_fixture.h"
#include "support/running_game.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace test;

constexpr const char* kRow = "1.20.1-fabric";
constexpr const char* kKnot = "net.fabricmc.loader.impl.launch.knot.KnotClient";
constexpr const char* kLoaders = "/meta.fabricmc.net/v2/versions/loader/1.20.1";

std::string library_route(const std::string& v) {
  return "/maven.fabricmc.net/net/fabricmc/fabric-loader/" + v + "/fabric-loader-" + v + ".jar";
}

// The Fabric meta service answering `v` as the loader build to take.
void serve_fabric_loader(FixtureServer& server, const std::string& v) {
  server.serve_json(kLoaders, json::array({{{"loader", {{"version", v}, {"stable", true}}}}}));
  server.serve_json(std::string(kLoaders) + "/" + v + "/profile/json",
                    {{"id", "fabric-loader-" + v + "-1.20.1"},
                     {"inheritsFrom", "1.20.1"},
                     {"type", "release"},
                     {"mainClass", kKnot},
                     {"arguments", {{"game", json::array()}, {"jvm", json::array()}}},
                     {"libraries", json::array({{{"name", "net.fabricmc:fabric-loader:" + v},
                                                 {"url", "https://maven.fabricmc.net/"}}})}});
  server.serve(library_route(v), fake_loader_main_jar(kKnot));
}

TEST(ProfileBackup, KeepsTheOldDocumentAsideUntilToldWhatBecameOfIt) {
  TempHome home;
  const fs::path profile = home.root() / "versions/1.20.1-forge/1.20.1-forge.json";
  const fs::path aside = profile_aside_path(profile);

  auto none = backup_and_remove_profile(profile, true);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->bytes);
  restore_profile_backup(*none);
  EXPECT_FALSE(fs::exists(profile));

  write_text(profile, "{\"id\":1}");
  auto kept = backup_and_remove_profile(profile, false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->bytes, "{\"id\":1}");
  EXPECT_TRUE(fs::exists(profile));
  EXPECT_FALSE(fs::exists(aside));
  write_text(profile, "{\"id\":2}");
  restore_profile_backup(*kept);  // the bytes held in memory go back
  EXPECT_EQ(read_text(profile), "{\"id\":1}");

  auto removed = backup_and_remove_profile(profile, true);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->bytes, "{\"id\":1}");
  EXPECT_EQ(removed->path, profile);
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_EQ(read_text(aside), "{\"id\":1}");
  write_text(profile, "{\"half\":true}");
  restore_profile_backup(*removed);
  EXPECT_EQ(read_text(profile), "{\"id\":1}");
  EXPECT_FALSE(fs::exists(aside));

  removed = backup_and_remove_profile(profile, true);
  write_text(profile, "{\"id\":3}");
  discard_profile_backup(*removed);
  EXPECT_EQ(read_text(profile), "{\"id\":3}");
  EXPECT_FALSE(fs::exists(aside));

  // A document that cannot be taken from its place stays there.
  write_text(aside / "in-the-way", "x");
  EXPECT_EQ(error_of(backup_and_remove_profile(profile, true)), io_error_text(EISDIR).text());
  EXPECT_EQ(read_text(profile), "{\"id\":3}");
}

class LoaderUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    f.seed_base("1.20.1");
    serve_fabric_loader(f.server, "0.15.7");
    ASSERT_TRUE(f.install(kRow)) << f.log_text();
    old_bytes = read_text(profile());
    serve_fabric_loader(f.server, "0.16.0");
  }

  fs::path profile() const { return f.games() / "versions" / kRow / (std::string(kRow) + ".json"); }
  // Through the command, which trims the row it is given.
  Result<nlohmann::ordered_json> upgrade(const std::string& row = kRow) {
    return result_of(call(f.app, "instance_loader_upgrade", json{{"rowId", row}}.dump()));
  }

  LoaderFixture f;
  std::string old_bytes;
};

TEST_F(LoaderUpgrade, TakesTheBuildAnInstallChoosesNow) {
  // While the install runs, the old document waits beside its place.
  bool aside_during_install = false;
  f.server.handle(kLoaders, [&](const httplib::Request&, httplib::Response& res) {
    aside_during_install =
        !fs::exists(profile()) && read_text(profile_aside_path(profile())) == old_bytes;
    res.set_content(json::array({{{"loader", {{"version", "0.16.0"}}}}}).dump(),
                    "application/json");
  });
  auto result = upgrade(" " + std::string(kRow) + " ");
  ASSERT_TRUE(result) << result.error() << f.log_text();
  EXPECT_EQ(result->dump(), R"({"loader":"fabric","before":"0.15.7","after":"0.16.0"})");
  EXPECT_TRUE(aside_during_install);
  EXPECT_FALSE(fs::exists(profile_aside_path(profile())));
  EXPECT_NE(read_text(profile()).find("net.fabricmc:fabric-loader:0.16.0"), std::string::npos);

  // The same build again: before and after agree.
  result = upgrade();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->dump(), R"({"loader":"fabric","before":"0.16.0","after":"0.16.0"})");
}

TEST_F(LoaderUpgrade, AFailedInstallPutsTheOldDocumentBack) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"before the new document", [&] { f.server.serve(kLoaders, "fail", 500); }, "HTTP 500"},
      {"after the new document", [&] { f.server.serve(library_route("0.16.0"), "missing", 404); },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve_fabric_loader(f.server, "0.16.0");
    c.fault();
    auto result = upgrade();
    ASSERT_FALSE(result);
    if (!c.error.empty()) {
      EXPECT_EQ(result.error().text(), c.error);
    }
    EXPECT_EQ(read_text(profile()), old_bytes);
    EXPECT_FALSE(fs::exists(profile_aside_path(profile())));
    EXPECT_EQ(detect_installed_loader(*instance_loader_kind(kRow)), "0.15.7");
  }
}

// An upgrade killed while the document waited aside hides its instance: the library puts the
// document back when it lists, unless an upgrade (here or in another launcher) holds it.
TEST_F(LoaderUpgrade, TheLibraryBringsBackAnInstanceAKilledUpgradeHid) {
  auto listed = [] {
    auto view = list_instance_rows();
    EXPECT_TRUE(view) << view.error();
    bool found = false;
    for (const auto& row : view ? view->rows : std::vector<InstanceRow>{})
      found = found || row.row_id == kRow;
    return found;
  };
  ASSERT_TRUE(listed());
  fs::rename(profile(), profile_aside_path(profile()));
  {
    auto held = hold_profile_aside(profile());
    ASSERT_TRUE(held) << held.error();
    EXPECT_FALSE(listed());  // an upgrade at work: left alone
    EXPECT_TRUE(fs::exists(profile_aside_path(profile())));
  }
  EXPECT_TRUE(listed());
  EXPECT_EQ(read_text(profile()), old_bytes);
  EXPECT_FALSE(fs::exists(profile_aside_path(profile())));
}

TEST_F(LoaderUpgrade, AnInterruptedUpgradeIsUndoneFirst) {
  // The launcher stopped while the document waited aside; a half-written new one is there.
  fs::rename(profile(), profile_aside_path(profile()));
  f.server.serve(kLoaders, "fail", 500);
  EXPECT_FALSE(upgrade());
  EXPECT_EQ(read_text(profile()), old_bytes);
  EXPECT_FALSE(fs::exists(profile_aside_path(profile())));

  write_text(profile_aside_path(profile()), old_bytes);
  write_text(profile(), "{\"id\":\"torn");
  serve_fabric_loader(f.server, "0.16.0");
  auto result = upgrade();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["before"], "0.15.7");
  EXPECT_EQ((*result)["after"], "0.16.0");
}

// Started from an instance of the version, the upgrade puts back the document an interrupted
// upgrade left aside before it does anything else: the torn new one never becomes the "old"
// one it keeps, and the build it reports as before is the old document's.
TEST_F(LoaderUpgrade, FromAnInstanceTheDocumentLeftAsideComesBackFirst) {
  auto copy = create_instance_copy(kRow, "Copy", std::nullopt);
  ASSERT_TRUE(copy) << copy.error();
  auto interrupted = [&] {
    write_text(profile_aside_path(profile()), old_bytes);
    write_text(profile(), "{\"id\":\"torn");
  };
  interrupted();
  f.server.serve(kLoaders, "fail", 500);
  EXPECT_FALSE(upgrade(copy->id));
  EXPECT_EQ(read_text(profile()), old_bytes);
  EXPECT_FALSE(fs::exists(profile_aside_path(profile())));

  interrupted();
  serve_fabric_loader(f.server, "0.16.0");
  auto result = upgrade(copy->id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["before"], "0.15.7");
  EXPECT_EQ((*result)["after"], "0.16.0");
  EXPECT_FALSE(fs::exists(profile_aside_path(profile())));
  EXPECT_NE(read_text(profile()).find("net.fabricmc:fabric-loader:0.16.0"), std::string::npos);
}

TEST_F(LoaderUpgrade, OneUpgradeOfARowAtATime) {
  // The first upgrade is held inside its install until the test has tried a second one.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  const std::string list = json::array({{{"loader", {{"version", "0.16.0"}}}}}).dump();
  f.server.handle(kLoaders, [&, released](const httplib::Request&, httplib::Response& res) {
    entered.set_value();
    released.wait_for(std::chrono::seconds(10));
    res.set_content(list, "application/json");
  });
  auto first = std::async(std::launch::async, [&] { return upgrade(); });
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(error_of(upgrade()), "Эта сборка уже обновляется — подожди немного");
  // An update of the same row waits its turn too.
  EXPECT_EQ(error_of(begin_instance_update(kRow)), "Эта сборка уже обновляется — подожди немного");
  release.set_value();
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["after"], "0.16.0");
  EXPECT_TRUE(begin_instance_update(kRow));
}

TEST_F(LoaderUpgrade, RefusalsLeaveEverythingAsItWas) {
  {
    FakeRunningGame game(kRow);
    EXPECT_EQ(error_of(upgrade()), kGameRunningText);
  }
  const fs::path vanilla = f.games() / "versions/1.20.1/1.20.1.json";
  const std::string vanilla_bytes = read_text(vanilla);
  f.server.clear_requests();
  EXPECT_EQ(error_of(upgrade("1.20.1")), "В этой сборке нет загрузчика модов");
  EXPECT_EQ(error_of(upgrade("1.19-quilt")), "Сборка не найдена");
  EXPECT_EQ(error_of(upgrade("  ")), "Пустой id");
  EXPECT_EQ(read_text(vanilla), vanilla_bytes);
  EXPECT_EQ(read_text(profile()), old_bytes);
  EXPECT_TRUE(f.request_paths().empty());
  // The guard was let go each time.
  EXPECT_TRUE(begin_instance_update(kRow));
}

// The game's class path as the fake game recorded it in its last start.
std::string played_classpath(const fs::path& game_dir) {
  std::ifstream in(game_dir / "fakegame-argv.txt");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("java.class.path=")) return line.substr(16);
  return "";
}

TEST_F(LoaderUpgrade, ThroughTheHarnessTheGameThenPlaysTheNewLoader) {
  f.settings.memory_mb = 512;
  ASSERT_TRUE(save_launcher_settings(f.settings));
  const fs::path game = f.home_of(kRow);
  const std::string upgrade_call = "call instance_loader_upgrade " + json{{"rowId", kRow}}.dump();
  const std::string launch_call =
      "call minecraft_launch_vanilla " + json{{"versionId", kRow}, {"nick", "Steve"}}.dump();
  auto run = [&](const std::vector<std::string>& steps) {
    fs::remove(game / "fakegame-argv.txt");
    return run_harness_script(vorn_cmd_path(), steps, f.home.root());
  };
  const std::string old_jar = "fabric-loader/0.15.7/fabric-loader-0.15.7.jar";
  const std::string new_jar = "fabric-loader/0.16.0/fabric-loader-0.16.0.jar";

  // A failed upgrade: the game plays the old loader as before.
  f.server.serve(library_route("0.16.0"), "missing", 404);
  auto failed = run({upgrade_call, launch_call});
  ASSERT_EQ(failed.answers.size(), 2u) << failed.errors;
  EXPECT_FALSE(failed.answers[0].ok);
  EXPECT_EQ(failed.answers[1].text, R"({"status":"started"})") << failed.errors;
  EXPECT_NE(played_classpath(game).find(old_jar), std::string::npos) << played_classpath(game);
  EXPECT_EQ(read_text(profile()), old_bytes);

  serve_fabric_loader(f.server, "0.16.0");
  auto done = run({upgrade_call, launch_call});
  ASSERT_EQ(done.answers.size(), 2u) << done.errors;
  EXPECT_EQ(done.answers[0].text, R"({"loader":"fabric","before":"0.15.7","after":"0.16.0"})");
  EXPECT_EQ(done.answers[1].text, R"({"status":"started"})") << done.errors;
  const std::string classpath = played_classpath(game);
  EXPECT_NE(classpath.find(new_jar), std::string::npos) << classpath;
  EXPECT_EQ(classpath.find(old_jar), std::string::npos) << classpath;
  EXPECT_NE(read_text(game / "fakeloader.txt").find(std::string("main=") + kKnot),
            std::string::npos);
}

TEST(NeoForgeUpgrade, TheDocumentStaysInPlaceDuringTheInstall) {
  LoaderFixture f;
  const std::string id = "1.21.1-neoforge";
  f.seed_base("1.21.1");
  const fs::path doc = f.games() / "versions" / id / (id + ".json");
  const std::string bytes = json{
      {"id", id},
      {"inheritsFrom", "1.21.1"},
      {"arguments", {{"game", {"--fml.neoForgeVersion", "21.1.77"}}}},
      {"libraries",
       json::array()}}.dump();
  write_text(doc, bytes);
  write_text(doc.parent_path() / (id + ".jar"), "jar");
  bool in_place = false;
  f.server.handle(LoaderFixture::kNeoForgeMetadata,
                  [&](const httplib::Request&, httplib::Response& res) {
                    in_place = read_text(doc) == bytes;
                    res.status = 500;
                  });
  auto result = instance_loader_upgrade(f.app, id);
  EXPECT_TRUE(in_place);
  EXPECT_EQ(f.server.hits(LoaderFixture::kNeoForgeMetadata), 1u);
  if (!result) {
    EXPECT_EQ(read_text(doc), bytes);
  }
  EXPECT_FALSE(fs::exists(profile_aside_path(doc)));
}

}  // namespace
}  // namespace vorn
