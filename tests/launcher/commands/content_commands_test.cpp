// The catalogue end to end through build/vorn-cmd against a loopback Modrinth: search, a
// project page, a mod with a two-level dependency chain into a Fabric instance, the update
// check and apply, the server catalogue, and playing a server with the installed mods.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "core/hash.h"
#include "core/text.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/instances/content.h"
#include "launcher/instances/nbt.h"
#include "launcher/launch/launch_tweaks.h"
#include "support/cmd_runner.h"
#include "support/fake_app.h"
#include "support/fake_game.h"
#include "support/harness.h"
#include "support/held_save.h"
#include "support/library_home.h"
#include "support/modrinth_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace test;

// Serves both as the row's id and as the id of the version installed for it.
constexpr const char* kRow = "1.20.1-fabric";

// Gives each test a temporary library with one playable Fabric row, a local server in place of the
// public ones, and helpers to run vorn-cmd scripts. The test body prepares files and server
// answers, runs a script, then judges the answers and what is left on disk.
class CatalogueEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Requests to these hosts go to the local server, where the host name becomes the first part
    // of the path, as the manifest route below shows.
    modrinth.server.rewrite_hosts({"https://api.modrinth.com/", "https://mirror.deradarede.org/",
                                   "https://cdn.modrinth.com/", "https://piston-meta.mojang.com/"},
                                  lib.home);
    modrinth.server.serve_json(
        "/piston-meta.mojang.com/mc/game/version_manifest_v2.json",
        {{"latest", {{"release", "1.20.1"}, {"snapshot", "1.20.1"}}}, {"versions", json::array()}});
    harness_start(app);
    // The Fabric row plays its own document; its base version counts as installed.
    install_fake_version(lib.games, "1.20.1", fake_modern_document("1.20.1"));
    // This and the base version above must be in place before a test launches the row, since the
    // manifest served here lists no versions to install from.
    install_fake_version(lib.games, kRow, fake_modern_document(kRow));
    auto settings = *load_launcher_settings();
    // The launch is pointed at the test's own Java, so it does not depend on what the machine has
    // installed.
    settings.use_custom_java = true;
    settings.custom_java_executable = test_java().string();
    ASSERT_TRUE(save_launcher_settings(settings));
    // These flags are globals that last beyond a single test, so each test starts with both
    // cleared.
    skip_memory_check_once = false;
    skip_launch_tweaks_once = false;
  }
  void TearDown() override { harness_finish(app); }

  // Makes a catalogue version whose file name joins project and id, as in "B-VB.jar". The seed
  // varies the content: B's two versions use 2 and 4, so their jars can be told apart by their
  // bytes. requires_ids holds project ids, not version ids.
  CatalogVersion mod(const std::string& project, const std::string& id,
                     std::vector<std::string> requires_ids, std::uint32_t seed, std::size_t size) {
    CatalogVersion v{.id = id, .project = project, .file_name = project + "-" + id + ".jar"};
    v.bytes = mod_jar(project, size, std::nullopt, seed);
    v.requires_ids = std::move(requires_ids);
    v.name = project + " " + id;
    return v;
  }
  // One call is one run of the program. Whatever a later run needs must therefore be in files
  // under the home or on the local server, as nothing stays in memory between runs.
  ScriptRun run(const std::vector<std::string>& steps) {
    return run_harness_script(vorn_cmd_path(), steps, lib.home.root());
  }
  // dump() writes JSON on one line and escapes line breaks inside strings, so a step stays a
  // single line of the script.
  static std::string call(const std::string& name, const json& args) {
    return "call " + name + " " + args.dump();
  }
  // Reads the name=value lines the fake game left in its folder. Lines starting with '-' are
  // skipped, since a program argument may hold '=' too. The split is at the first '=', so a value
  // may contain more of them; a repeated name keeps its last value.
  std::map<std::string, std::string> recorded(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::ifstream f(dir / "fakegame-argv.txt");
    for (std::string line; std::getline(f, line);)
      if (auto eq = line.find('='); eq != std::string::npos && !line.starts_with("-"))
        out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
  }

  // Must stay ahead of modrinth, whose constructor takes lib.home.
  LibraryHome lib;
  ModrinthFixture modrinth{lib.home};
  FakeApp app;
};

TEST_F(CatalogueEndToEnd, SearchInstallUpdateAndPlayOnAServer) {
  // A needs B, B needs C: two levels below the mod the player picks.
  const auto a = mod("A", "VA", {"B"}, 1, 300 << 10), b = mod("B", "VB", {"C"}, 2, 40 << 10),
             c = mod("C", "VC", {}, 3, 2 << 20);
  // Order does not matter here: the links between the three are by project id and are looked up
  // when the install runs.
  for (const auto& v : {a, b, c}) modrinth.add(v);
  modrinth.add_project({{"id", "A"},
                        {"slug", "a"},
                        {"title", "Mod A"},
                        {"project_type", "mod"},
                        {"body", "# A\n<script>alert(1)</script>"}});
  modrinth.server.serve_json(ModrinthFixture::api("/project/A/members"), json::array());
  modrinth.server.serve_json(
      ModrinthFixture::api("/search"),
      {{"hits", {{{"project_id", "A"}, {"title", "Mod A"}}}}, {"total_hits", 1}});

  // A null versionId leaves the choice of version to the launcher, and only A is named, so B and C
  // can arrive only by following requirements.
  auto first = run(
      {call("content_search",
            {{"request",
              {{"query", "a"}, {"projectType", "mod"}, {"rowId", kRow}, {"matchInstance", true}}}}),
       call("content_project", {{"projectId", "A"}}),
       call(
           "content_install",
           {{"rowId", kRow}, {"projectId", "A"}, {"projectType", "mod"}, {"versionId", nullptr}})});
  // Checked before indexing: a script that stopped early gives fewer answers, and its error output
  // then explains why.
  ASSERT_EQ(first.answers.size(), 3u) << first.errors;
  EXPECT_EQ(json::parse(first.answers[0].text)["hits"][0]["title"], "Mod A");
  const json page = json::parse(first.answers[1].text);
  EXPECT_EQ(page["title"], "Mod A");
  // The script element is dropped together with its text, not escaped into view.
  EXPECT_EQ(page["bodyHtml"], "<h1>A</h1>\n\n");
  ASSERT_TRUE(first.answers[2].ok) << first.answers[2].text;
  // The picked mod comes first, then its requirements level by level.
  EXPECT_EQ(first.answers[2].text, R"(["A","B","C"])");
  const fs::path mods = lib.home_of(kRow) / "mods";
  for (const auto& v : {a, b, c}) EXPECT_EQ(read_text(mods / v.file_name), v.bytes) << v.file_name;
  // The install of several files must also be announced as such; the event is searched for by its
  // message key, since other events surround it.
  bool done_many = false;
  for (const auto& e : first.events)
    done_many = done_many || e.find("\"progress.contentDoneMany\"") != std::string::npos;
  EXPECT_TRUE(done_many);

  // B gets a newer version; the check finds it and the apply puts it in.
  auto b2 = mod("B", "VB2", {"C"}, 4, 50 << 10);
  // VB2 still needs C, which is already installed, so the apply has just one file to change and
  // reports "updated":1.
  b2.date = "2024-08-01T00:00:00Z";
  modrinth.add(b2);
  // The path is relative to the game folder and names the jar being replaced, not the new one.
  auto second =
      run({call("content_updates_check", {{"rowId", kRow}}),
           call("content_updates_apply", {{"rowId", kRow}, {"paths", {"mods/" + b.file_name}}})});
  ASSERT_EQ(second.answers.size(), 2u) << second.errors;
  ASSERT_TRUE(second.answers[0].ok) << second.answers[0].text;
  const json report = json::parse(second.answers[0].text);
  EXPECT_EQ(report["gameVersion"], "1.20.1");
  EXPECT_EQ(report["loader"], json({{"loader", "fabric"}, {"installed", nullptr}}));
  // Each of the three jars was recognized in the catalogue, even though they were put there by an
  // earlier run.
  EXPECT_EQ(report["unknown"], 0);
  ASSERT_EQ(report["items"].size(), 3u);
  EXPECT_EQ(report["items"][0]["projectId"], "B");  // the one with an update comes first
  EXPECT_EQ(report["items"][0]["update"]["id"], "VB2");
  EXPECT_EQ(report["items"][1]["update"], nullptr);
  EXPECT_EQ(second.answers[1].text, R"({"updated":1,"blocked":[],"failed":[]})");
  // An update is a swap in three places: the new jar is in, the old jar is gone, and the record
  // names the new version. With the old jar left behind, the game would find two copies of one
  // mod.
  EXPECT_EQ(read_text(mods / b2.file_name), b2.bytes);
  EXPECT_FALSE(fs::exists(mods / b.file_name));
  EXPECT_EQ(load_installed_content(lib.home_of(kRow)).at("B").version_id, "VB2");

  // The server catalogue, then the game played on one of its servers.
  const json server = {{"project_id", "S"},
                       {"name", "Srv"},
                       {"minecraft_java_server", {{"address", "play.example.org"}}}};
  modrinth.server.serve_json(ModrinthFixture::api3("/search"),
                             {{"hits", {server}}, {"total_hits", 1}});
  modrinth.server.serve_json(ModrinthFixture::api3("/project/S"),
                             {{"id", "S"}, {"name", "Srv"}, {"description", "Hello"}});
  // The length is given because the literal contains zero bytes; without it the string would end
  // after the first byte.
  write_text(lib.home_of(kRow) / "servers.dat", std::string("\x0a\x00\x00\x00", 4));
  set_fake_game_behaviour(lib.home_of(kRow), 0, 200);
  // The query differs from the address in letter case and must still find it. The launch answers
  // as soon as the game has started, so the script goes on to wait; without that it could end
  // before the game's files are written.
  auto third = run({call("servers_search", {{"request", {{"query", "Play.Example.org"}}}}),
                    call("servers_details", {{"projectId", "S"}}),
                    "start instances_launch_row " + json{{"rowId", kRow},
                                                         {"nick", "Steve"},
                                                         {"server", "play.example.org"},
                                                         {"serverName", "Srv"}}
                                                        .dump(),
                    "wait-event play-stats-changed 2", "wait"});
  ASSERT_EQ(third.answers.size(), 3u) << third.errors;
  const json found = json::parse(third.answers[0].text);
  EXPECT_EQ(found["hits"].size(), 1u);
  EXPECT_EQ(found["hits"][0]["address"], "play.example.org");
  EXPECT_EQ(json::parse(third.answers[1].text)["bodyHtml"], "<p>Hello</p>\n");
  EXPECT_EQ(third.answers[2].text, R"({"status":"started"})");

  const auto servers = read_servers_dat(lib.home_of(kRow));
  // Playing on a server adds it to the instance's own list once, and the file as it was before is
  // kept as servers.dat_old.
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].name, "Srv");
  EXPECT_EQ(servers[0].ip, "play.example.org");
  EXPECT_EQ(read_text(lib.home_of(kRow) / "servers.dat_old"), std::string("\x0a\x00\x00\x00", 4));
  // What the game itself saw: the updated B between A and C, and no trace of the replaced jar.
  EXPECT_EQ(recorded(lib.home_of(kRow))["mods"],
            a.file_name + "," + b2.file_name + "," + c.file_name);
}

TEST_F(CatalogueEndToEnd, APageLinksUpdatesAndADatapackInTwoWorlds) {
  // A project with a body, a gallery, its team and two versions.
  auto p1 = mod("P", "P1", {}, 11, 4 << 10), p2 = mod("P", "P2", {}, 12, 4 << 10);
  // A later date makes P2 the newer version, which the list order, the update check and the
  // changelog below all depend on.
  p2.date = "2024-07-01T00:00:00Z";
  p2.changelog = "* faster\n\n<script>steal()</script>";
  for (const auto& v : {p1, p2}) modrinth.add(v);
  modrinth.add_project(
      {{"id", "P"},
       {"slug", "p"},
       {"title", "Project P"},
       {"project_type", "mod"},
       {"body", "## About\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n<a href=\"javascript:x()\">x</a>"},
       {"gallery",
        {{{"url", "https://cdn/1.png"}, {"ordering", 1}},
         {{"url", "https://cdn/2.png"}, {"featured", true}, {"title", "Two"}}}}});
  modrinth.server.serve_json(ModrinthFixture::api("/project/P/members"),
                             json::parse(R"([{"role": "Owner", "user": {"username": "p-dev"}}])"));

  // The installed mods: P at its first version, and L recorded without its requirements.
  const fs::path game = lib.home_of(kRow);
  // P's jar has the very bytes the catalogue knows, while l.jar has content the catalogue has
  // never seen. The update check below can therefore place the first and not the second.
  write_text(game / "mods" / p1.file_name, p1.bytes);
  write_text(game / "mods/l.jar", "library");
  InstalledContent record;
  record["P"] = {.version_id = "P1",
                 .file_name = p1.file_name,
                 .folder = "mods",
                 .requires_ids = std::vector<std::string>{"L"}};
  // requires_ids is left unset, which is not the same as an empty list: it means the requirements
  // are still to be looked up.
  record["L"] = {.version_id = "L1", .file_name = "l.jar", .folder = "mods", .dependency = true};
  ASSERT_TRUE(save_installed_content(game, record));
  // Answers that lookup: version L1 requires project API.
  modrinth.server.serve_json(ModrinthFixture::api("/versions"),
                             json::parse(R"([{"id": "L1", "dependencies": [{"project_id": "API",
                                                     "dependency_type": "required"}]}])"));

  // A data pack and two worlds.
  CatalogVersion pack{.id = "D1", .project = "D", .file_name = "d.zip", .bytes = pack_zip("d")};
  // The loader marks this version as a data pack, which goes into a world's folder rather than
  // into mods.
  pack.loaders = {"datapack"};
  modrinth.add(pack);
  for (const char* w : {"World 1", "World 2"}) write_text(game / "saves" / w / "level.dat", "x");

  const std::string row = json(kRow).dump();
  // The calls run in this order within one process. The same pack is installed twice, once for
  // each world, to see that the second install leaves the first alone.
  auto run1 =
      run({call("content_project", {{"projectId", "P"}}),
           call("content_project_versions", {{"projectId", "P"}}),
           call("instance_mod_links", {{"rowId", kRow}}),
           call("content_updates_check", {{"rowId", kRow}}),
           call("content_update_changelog", {{"rowId", kRow}, {"path", "mods/" + p1.file_name}}),
           call("datapack_install", {{"rowId", kRow}, {"projectId", "D"}, {"world", "World 1"}}),
           call("datapack_install", {{"rowId", kRow}, {"projectId", "D"}, {"world", "World 2"}})});
  ASSERT_EQ(run1.answers.size(), 7u) << run1.errors;
  for (const auto& a : run1.answers) ASSERT_TRUE(a.ok) << a.text;

  const json page = json::parse(run1.answers[0].text);
  // The table is rendered, while the link loses its javascript: address and keeps its text.
  EXPECT_EQ(page["bodyHtml"],
            "<h2>About</h2>\n<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n"
            "<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"
            "<p><a rel=\"noopener noreferrer\">x</a></p>\n");
  // Parsed as ordered_json because plain json sorts its keys, which would hide the order the
  // launcher wrote them in. The featured picture comes first although it was served second.
  EXPECT_EQ(nlohmann::ordered_json::parse(run1.answers[0].text)["gallery"].dump(),
            R"([{"url":"https://cdn/2.png","title":"Two","description":null},)"
            R"({"url":"https://cdn/1.png","title":null,"description":null}])");
  EXPECT_EQ(page["members"][0]["name"], "p-dev");

  const json versions = json::parse(run1.answers[1].text);
  // Newest first: P2 is dated after P1, though P1 was added before it.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0]["id"], "P2");
  EXPECT_EQ(versions[0]["fileName"], p2.file_name);
  EXPECT_EQ(versions[1]["size"], p1.bytes.size());

  // L's requirement on API is in no local file beforehand, so it shows that the lookup took place.
  EXPECT_EQ(run1.answers[2].text,
            R"([{"projectId":"L","file":"l.jar","requires":["API"],"dependency":true},)"
            R"({"projectId":"P","file":")" +
                p1.file_name + R"(","requires":["L"],"dependency":false}])");
  // The looked-up list is saved into the record too, so it is there for later runs.
  EXPECT_EQ(load_installed_content(game).at("L").requires_ids, std::vector<std::string>{"API"});

  const json report = json::parse(run1.answers[3].text);
  ASSERT_EQ(report["items"].size(), 1u);
  EXPECT_EQ(report["items"][0]["update"]["id"], "P2");
  EXPECT_EQ(report["unknown"], 1);  // l.jar
  // Only P2 is listed, since P1 is the version already installed. The changelog goes through the
  // same cleaning as a page: the list is rendered and the script is gone.
  EXPECT_EQ(run1.answers[4].text,
            R"({"entries":[{"number":"P2","name":"P P2","published":"2024-07-01T00:00:00Z",)"
            R"("channel":"release","html":"<ul>\n<li>faster</li>\n</ul>\n\n"}],"more":false})");

  EXPECT_EQ(run1.answers[5].text, R"(["D"])");
  EXPECT_EQ(run1.answers[6].text, R"(["D"])");
  // Each world keeps a copy of its own.
  for (const char* w : {"World 1", "World 2"})
    EXPECT_EQ(read_text(game / "saves" / w / "datapacks/d.zip"), pack.bytes) << w;
  // The record has one entry per project, so the second install overwrote the folder noted by the
  // first.
  EXPECT_EQ(load_installed_content(game).at("D").folder, "saves/World 2/datapacks");
}

// A launcher changing an instance's content record holds the record's own key until its save
// is in place, on every road that changes it (a removal, the mods screen, an install): whoever
// takes the key waits, and a second launcher's change meanwhile keeps both.
TEST_F(CatalogueEndToEnd, ALauncherSavingTheContentRecordHoldsItsKeyAndTheOtherLosesNothing) {
  const fs::path game = lib.home_of(kRow);
  const fs::path record = installed_content_path(game);
  modrinth.add(mod("N", "VN", {}, 9, 4 << 10));
  struct Case {
    const char* command;
    json args;
    const char* added;    // the entry the change adds, if any
    const char* removed;  // the entry it takes out, if any
  };
  // Each row is a different road to the same record. The second names a file instead of a project
  // and must still take out the entry that owns x.jar.
  const Case cases[] = {
      {"content_remove", {{"rowId", kRow}, {"projectId", "X"}}, nullptr, "X"},
      {"instance_mods_remove", {{"rowId", kRow}, {"files", {"x.jar"}}}, nullptr, "X"},
      {"content_install",
       {{"rowId", kRow}, {"projectId", "N"}, {"projectType", "mod"}, {"versionId", nullptr}},
       "N",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Every pass starts from the same three entries, so one case's changes cannot help or hurt the
    // next. "X" becomes version "VX" in x.jar, and so on.
    InstalledContent content;
    for (const char* id : {"X", "Y", "Z"}) {
      const std::string file = core::ascii_lower(id) + ".jar";
      write_text(game / "mods" / file, id);
      content[id] =
          InstalledEntry{.version_id = std::string("V") + id, .file_name = file, .folder = "mods"};
    }
    // Removing a file that is not there is no error, so this also works in the passes where N was
    // never installed.
    fs::remove(game / "mods" / mod("N", "VN", {}, 9, 4 << 10).file_name);
    ASSERT_TRUE(save_installed_content(game, content));

    // Gives the first launcher an environment that stops it in the middle of saving the record.
    // The folder is named after the command, so each case has its own.
    HeldSave hold(lib.home.root() / "hold" / c.command, record);
    // Runs on its own thread because the command cannot finish before the hold is released further
    // down.
    auto first = std::async(std::launch::async, [&] {
      return run_harness_command(vorn_cmd_path(), c.command, c.args.dump(), hold.env());
    });
    // The callback reports that the command has already ended, so a command that never reaches the
    // save fails here instead of being waited for. The streamed first.get() is evaluated only on
    // failure; otherwise it would use up the result needed below.
    ASSERT_TRUE(hold.wait_until_held([&] {
      return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << first.get().text;
    EXPECT_TRUE(record_key_held(record));
    // A second process removes a different entry, Y, while the first still holds the key.
    auto second = std::async(std::launch::async, [&] {
      return run_command(Through::Harness, app, vorn_cmd_path(), "content_remove",
                         json{{"rowId", kRow}, {"projectId", "Y"}}.dump());
    });
    // Nothing waits for the second launcher to reach the key, so the checks below must hold
    // however far it has got.
    hold.release();
    const auto a = first.get(), b = second.get();
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_TRUE(b.ok) << b.text;

    // Y gone is the second launcher's change, and X gone or N added is the first's. Had either
    // saved a record read before the other's save, one of these changes would be undone. Z belongs
    // to neither and must survive both.
    const InstalledContent after = load_installed_content(game);
    EXPECT_FALSE(after.contains("Y")) << installed_content_text(after);
    EXPECT_TRUE(after.contains("Z")) << installed_content_text(after);
    if (c.added) {
      EXPECT_TRUE(after.contains(c.added)) << installed_content_text(after);
    }
    if (c.removed) {
      EXPECT_FALSE(after.contains(c.removed)) << installed_content_text(after);
    }
  }
}

}  // namespace
}  // namespace vorn
