// A modpack end to end through build/vorn-cmd against the loopback catalogue: a Fabric 1.20.1
// pack of a dozen mods with config and resource pack overrides installs into a new instance
// whose game then starts with those mods; the instance exported as a Modrinth pack installs
// again into the same files, and its server pack holds only the server's side.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "core/archive.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instances.h"
#include "launcher/modpacks/export/commands.h"
#include "platform/platform.h"
#include "support/cmd_runner.h"
#include "support/commands.h"
#include "support/harness.h"
#include "support/modpack_world.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace test;

class ModpackEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_start(w.app);
    auto settings = *load_launcher_settings();
    settings.use_custom_java = true;
    settings.custom_java_executable = test_java().string();
    settings.memory_mb = 512;
    ASSERT_TRUE(save_launcher_settings(settings));
  }
  void TearDown() override { harness_finish(w.app); }

  ScriptRun run(const std::vector<std::string>& steps) {
    return run_harness_script(vorn_cmd_path(), steps, w.home.root());
  }
  static std::string call(const std::string& name, const json& args) {
    return "call " + name + " " + args.dump();
  }
  // The mods the fake game saw in its mods folder ("a.jar,b.jar").
  static std::string played_mods(const fs::path& dir) {
    std::ifstream f(dir / "fakegame-argv.txt");
    for (std::string line; std::getline(f, line);)
      if (line.starts_with("mods=")) return line.substr(5);
    return "<not started>";
  }
  std::string install_pack() {
    auto r =
        run({call("modpack_install", {{"projectId", "P1"}, {"title", "T"}, {"versionId", "V1"}})});
    EXPECT_EQ(r.answers.size(), 1u) << r.errors;
    if (r.answers.empty() || !r.answers[0].ok) {
      ADD_FAILURE() << (r.answers.empty() ? r.errors : r.answers[0].text);
      return {};
    }
    return json::parse(r.answers[0].text)["rowId"];
  }

  ModpackWorld w;
};

TEST_F(ModpackEndToEnd, InstallPlayExportAndInstallAgain) {
  // Twelve mods from the file host; three the catalogue knows (one only on clients), so the
  // export links them and carries the rest.
  json files = json::array();
  std::vector<std::string> names;
  std::map<std::string, std::string> client_only;
  for (int i = 0; i < 12; ++i) {
    const std::string id = "m" + std::to_string(i);
    CatalogVersion v{.id = "V" + id,
                     .project = "M" + std::to_string(i),
                     .file_name = id + ".jar",
                     .bytes = mod_jar(id, 2000, std::nullopt, i + 1)};
    if (i < 3) {
      w.modrinth.add(v);
      w.modrinth.add_project({{"id", v.project},
                              {"client_side", "required"},
                              {"server_side", i == 0 ? "unsupported" : "required"}});
    } else {
      w.host_file("data/" + v.project + "/versions/" + v.id + "/" + v.file_name, v.bytes);
    }
    files.push_back(pack_file("mods/" + v.file_name, v.bytes, ModrinthFixture::file_url(v)));
    names.push_back(v.file_name);
  }
  const std::string pack_zip_bytes = test::pack_zip("faithful", 3000);
  const json index = {{"formatVersion", 1},
                      {"game", "minecraft"},
                      {"versionId", "1.2.3"},
                      {"name", "Pack"},
                      {"files", files},
                      {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.7"}}}};
  w.publish_pack(
      {.bytes = make_mrpack(index, {{"overrides/config/sodium.json", "{\"a\":1}"},
                                    {"overrides/resourcepacks/faithful.zip", pack_zip_bytes},
                                    {"overrides/options.txt", "fov:1.0\n"}})});

  const std::string row = install_pack();
  ASSERT_FALSE(row.empty());
  const fs::path game = *instances_copies_dir(std::nullopt, row);
  const auto installed = instance_files(game);

  // The game starts with the pack's mods.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& n : names) joined += (joined.empty() ? "" : ",") + n;
  set_fake_game_behaviour(game, 0, 100);
  auto played = run({"start instances_launch_row " + json{{"rowId", row}, {"nick", "Steve"}}.dump(),
                     "wait-event play-stats-changed 2", "wait"});
  ASSERT_EQ(played.answers.size(), 1u) << played.errors;
  EXPECT_EQ(played.answers[0].text, R"({"status":"started"})");
  EXPECT_EQ(played_mods(game), joined);

  // Exported as a Modrinth pack and as a server pack.
  const json settings = {{"name", "Pack"}, {"version", "1.2.3"}, {"selected", nullptr}};
  json server_settings = settings;
  server_settings["target"] = "server";
  auto exported = run({call("pack_export_run", {{"rowId", row}, {"settings", settings}}),
                       call("pack_export_run", {{"rowId", row}, {"settings", server_settings}})});
  ASSERT_EQ(exported.answers.size(), 2u) << exported.errors;
  ASSERT_TRUE(exported.answers[0].ok) << exported.answers[0].text;
  ASSERT_TRUE(exported.answers[1].ok) << exported.answers[1].text;
  const json mrpack = json::parse(exported.answers[0].text);
  EXPECT_EQ(mrpack["linked"], 3);
  EXPECT_EQ(mrpack["loaderVersion"], "0.15.7");
  const json server = json::parse(exported.answers[1].text);
  EXPECT_EQ(server["mods"], 11);
  EXPECT_EQ(server["clientOnly"], 1);

  // The server pack: the server's mods and the config, nothing of the client's side.
  std::map<std::string, std::string> server_files;
  {
    auto zip = core::ZipReader::open(server["path"].get<std::string>());
    ASSERT_TRUE(zip) << zip.error();
    for (const auto& e : zip->entries()) server_files[e.name] = *zip->read(e.name);
  }
  std::map<std::string, std::string> expected_server;
  for (const auto& [rel, bytes] : installed)
    if (rel.starts_with("config/") || (rel.starts_with("mods/") && rel != "mods/m0.jar"))
      expected_server[rel] = bytes;
  EXPECT_EQ(server_files, expected_server);

  // The exported pack installs again into the same files.
  w.publish_pack({.version = "V2", .bytes = read_text(mrpack["path"].get<std::string>())});
  auto again =
      run({call("modpack_install", {{"projectId", "P1"}, {"title", "T"}, {"versionId", "V2"}})});
  ASSERT_EQ(again.answers.size(), 1u) << again.errors;
  ASSERT_TRUE(again.answers[0].ok) << again.answers[0].text;
  const fs::path second = *instances_copies_dir(
      std::nullopt, json::parse(again.answers[0].text)["rowId"].get<std::string>());
  EXPECT_EQ(instance_files(second), installed);
}

TEST_F(ModpackEndToEnd, ABadPackIsRefusedAndLeavesNothingBehind) {
  const std::string bytes = mod_jar("m", 500);
  const std::string good = w.host_file("data/M/versions/1/m.jar", bytes);
  // The mirror has the same bytes, so a wrong hash is wrong on both.
  w.server().serve("/mirror.deradarede.org/data/M/versions/1/m.jar", bytes);
  struct Case {
    std::string name;
    json file;
    std::string error;
  };
  json wrong_hash = pack_file("mods/m.jar", bytes, good);
  wrong_hash["hashes"]["sha1"] = std::string(40, '0');
  const Case cases[] = {
      {"traversal", pack_file("../../evil.jar", bytes, good),
       "Странный путь в сборке: ../../evil.jar"},
      {"wrong hash", wrong_hash,
       "mods/m.jar: Файл скачался с ошибкой (не совпала контрольная сумма)"},
      {"http address",
       pack_file("mods/m.jar", bytes, "http://cdn.modrinth.com/data/M/versions/1/m.jar"),
       "mods/m.jar: Не удалось скачать файл"},
      {"missing file",
       pack_file("mods/m.jar", bytes, "https://cdn.modrinth.com/data/M/versions/1/gone.jar"),
       "mods/m.jar: Сервер ответил 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.publish_pack(
        {.bytes = make_mrpack(
             {{"name", "Bad"}, {"files", {c.file}}, {"dependencies", {{"minecraft", "1.20.1"}}}},
             {{"overrides/config/a.txt", "a"}})});
    auto r =
        run({call("modpack_install", {{"projectId", "P1"}, {"title", "T"}, {"versionId", "V1"}})});
    ASSERT_EQ(r.answers.size(), 1u) << r.errors;
    EXPECT_FALSE(r.answers[0].ok);
    EXPECT_EQ(r.answers[0].text, c.error);
    auto manifest = load_instances_manifest();
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->copies.empty());
    const fs::path copies = w.games / "home/_instances";
    EXPECT_TRUE(!fs::exists(copies) || fs::is_empty(copies));
  }
  EXPECT_FALSE(fs::exists(w.games / "evil.jar"));
  EXPECT_FALSE(fs::exists(w.games / "home/evil.jar"));
}

// An install killed part-way (here while one of its mods is still coming) leaves no instance:
// the next listing of the library finds none of it, neither the copy nor its staging, and the
// next install leaves nothing of the killed one's download behind either.
TEST_F(ModpackEndToEnd, AnInstallKilledPartWayLeavesNothingInTheLibrary) {
  json files = json::array();
  for (int i = 0; i < 4; ++i) {
    const std::string bytes = mod_jar("m" + std::to_string(i), 500);
    const std::string rel = "data/M/versions/1/m" + std::to_string(i) + ".jar";
    files.push_back(
        pack_file("mods/m" + std::to_string(i) + ".jar", bytes, w.host_file(rel, bytes)));
  }
  const std::string slow = mod_jar("slow", 500);
  // The mod's answer waits until the install is killed (or the test ends some other way).
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool arrived = false, released = false;
    void release() {
      std::lock_guard lock(m);
      released = true;
      cv.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  struct Opener {
    std::shared_ptr<Gate> gate;
    ~Opener() { gate->release(); }
  } opener{gate};
  w.server().handle("/cdn.modrinth.com/data/M/versions/1/slow.jar",
                    [gate, slow](const httplib::Request&, httplib::Response& res) {
                      std::unique_lock lock(gate->m);
                      gate->arrived = true;
                      gate->cv.notify_all();
                      gate->cv.wait(lock, [&] { return gate->released; });
                      res.set_content(slow, "application/octet-stream");
                    });
  files.push_back(
      pack_file("mods/slow.jar", slow, "https://cdn.modrinth.com/data/M/versions/1/slow.jar"));
  w.publish_pack(
      {.bytes = make_mrpack(
           {{"name", "Half"}, {"files", files}, {"dependencies", {{"minecraft", "1.20.1"}}}},
           {{"overrides/config/a.txt", "a"}})});

  platform::ProcessSpec spec;
  spec.program = vorn_cmd_path();
  spec.args = {"modpack_install",
               json{{"projectId", "P1"}, {"title", "T"}, {"versionId", "V1"}}.dump()};
  auto child = platform::start_process(spec);
  ASSERT_TRUE(child) << child.error();
  {
    std::unique_lock lock(gate->m);
    ASSERT_TRUE(gate->cv.wait_for(lock, kAnswerDeadline, [&] { return gate->arrived; }));
  }
  child->kill();
  child->wait();
  gate->release();
  const fs::path copies = w.games / "home/_instances";
  ASSERT_TRUE(fs::exists(copies) && !fs::is_empty(copies)) << "the kill came before the copy";

  auto listed = vorn::test::call(w.app, "instances_list");
  ASSERT_TRUE(listed.ok) << listed.text;
  for (const auto& row : json::parse(listed.text)["rows"]) EXPECT_TRUE(row["primary"]) << row;
  EXPECT_TRUE(load_instances_manifest()->copies.empty());
  EXPECT_TRUE(fs::is_empty(copies));

  // The next install goes through and leaves only its own instance.
  EXPECT_FALSE(install_pack().empty());
  EXPECT_EQ(load_instances_manifest()->copies.size(), 1u);
  const fs::path staging = *launcher_dir() / "modpacks";
  EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging));
}

}  // namespace
}  // namespace vorn
