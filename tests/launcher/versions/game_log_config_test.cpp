// The game's own logging configuration: read from the version document, fetched into
// assets/log_configs from the loopback fixture and handed to the game's JVM at every launch,
// which the fake game records from the JVM's own input arguments.
#include "launcher/versions/game_log_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/hash.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "support/fake_app.h"
#include "support/fake_game.h"
#include "support/fixture_server.h"
#include "support/harness.h"
#include "support/library_home.h"
#include "support/loader_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

// Follows directly after the full stop that closes the download error, which is why the text
// begins with a space.
constexpr const char* kWhy =
    " Этот файл закрывает в игре уязвимость Log4Shell, без него игру не запускаю.";
// ${path} is a placeholder. Reading the document must return it untouched, and only the launch
// puts the file's real path there, so expect_protected spells the finished argument out itself.
constexpr const char* kArgument = "-Dlog4j.configurationFile=${path}";

// Shaped like the official configurations: message lookups off in every pattern.
std::string config_body(const std::string& id) {
  // The first raw string ends at the )" just after name=", and the second opens with "> to close
  // the attribute. The id is part of the body, so two configurations differ in content and
  // therefore in SHA-1 and address.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration status="WARN" name=")" +
         id + R"(">
  <Appenders>
    <Console name="SysOut" target="SYSTEM_OUT"><PatternLayout pattern="%msg{nolookups}%n"/></Console>
  </Appenders>
  <Loggers><Root level="info"><AppenderRef ref="SysOut"/></Root></Loggers>
</Configuration>
)";
}

// The address contains the hash of the body, so a changed body moves the file to another URL. The
// document entry and the fixture's route both come through here and cannot drift apart.
std::string config_url(const std::string& id) {
  return "https://piston-data.mojang.com/v1/objects/" + core::sha1_hex(config_body(id)) + "/" + id;
}

// A document's "logging" naming the configuration `id` as the official documents do.
json logging_entry(const std::string& id) {
  // The hash and the size are taken from the same bytes the fixture serves, so an untouched entry
  // passes verification. Tests that need a bad entry alter a copy of the result.
  const std::string body = config_body(id);
  return {{"client",
           {{"argument", kArgument},
            {"file",
             {{"id", id},
              {"sha1", core::sha1_hex(body)},
              {"size", body.size()},
              {"url", config_url(id)}}},
            {"type", "log4j2-xml"}}}};
}

// The "jvm.arg=" lines the fake game wrote, and the arguments it got after the main class.
struct Recorded {
  // The jvm entries have lost their "jvm.arg=" prefix and can be compared with plain arguments;
  // the game entries are whole lines.
  std::vector<std::string> jvm, game;
};
// Splits the record in one pass: lines before "user.dir=" are game arguments, and prefixed lines
// are JVM arguments. A record that does not exist gives two empty lists and no error, so a check
// that an argument is absent means something only once the launch is known to have succeeded.
Recorded recorded(const fs::path& game_dir) {
  Recorded out;
  std::ifstream f(game_dir / "fakegame-argv.txt");
  bool in_game_args = true;
  for (std::string line; std::getline(f, line);) {
    // The flag drops before the push below, which keeps the "user.dir=" line itself out of the
    // game arguments.
    if (line.starts_with("user.dir=")) in_game_args = false;
    if (in_game_args) out.game.push_back(line);
    // 8 is the length of "jvm.arg=", so "jvm.arg=-Xmx512M" is stored as "-Xmx512M".
    if (line.starts_with("jvm.arg=")) out.jvm.push_back(line.substr(8));
  }
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Reading has three outcomes: an entry, a success that holds nothing because the document names no
// configuration, and an error because it names one badly. The last two must stay apart, since the
// first of them lets the game start without the argument.
TEST(GameLogConfig, ReadsTheClientEntryOfTheDocument) {
  const json good = logging_entry("client-1.12.xml");
  auto read = read_game_log_config({{"logging", good}});
  // Two layers are unwrapped here: this line checks that reading did not fail, the next that an
  // entry was found.
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->id, "client-1.12.xml");
  EXPECT_EQ((*read)->url, config_url("client-1.12.xml"));
  EXPECT_EQ((*read)->sha1, core::sha1_hex(config_body("client-1.12.xml")));
  EXPECT_EQ((*read)->size, config_body("client-1.12.xml").size());
  EXPECT_EQ((*read)->argument, kArgument);
  EXPECT_EQ(game_log_config_path("/g/assets", **read), "/g/assets/log_configs/client-1.12.xml");

  // A missing, empty or null "logging", a null "client" and an entry for the server alone all
  // count as naming nothing. Only a client entry that is present and malformed is an error.
  for (const json& doc : {json::object(), json{{"logging", json::object()}},
                          json{{"logging", nullptr}}, json{{"logging", {{"client", nullptr}}}},
                          json{{"logging", {{"server", good["client"]}}}}}) {
    SCOPED_TRACE(doc.dump());
    auto none = read_game_log_config(doc);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
  }

  // The messages are assembled around the path of the faulty field: broken + ".file.sha1" + tail
  // reads "(logging.client.file.sha1), ...". When the client entry itself is of the wrong type,
  // nothing is put between the two.
  const std::string broken = "В version.json испорчена настройка журнала игры (logging.client";
  const std::string tail = "), а без неё игра открыта для уязвимости Log4Shell — не запускаю";
  const std::string bad_name = "В version.json недопустимое имя файла настройки журнала игры «";
  struct Case {
    const char* name;
    // Receives the "client" object, not the whole "logging" value.
    std::function<void(json&)> change;
    std::string error;
  };
  // Each case damages one thing, so the expected text shows which check answered. The last four
  // hold an id that is a string but not a bare file name; since the id becomes a name under
  // log_configs, parent folders, absolute paths and both kinds of slash are refused, with the id
  // quoted as it stood.
  const std::vector<Case> cases = {
      {"client not an object", [](json& c) { c = "x"; }, broken + tail},
      {"no file", [](json& c) { c.erase("file"); }, broken + ".file" + tail},
      {"no file id", [](json& c) { c["file"].erase("id"); }, broken + ".file.id" + tail},
      {"no address", [](json& c) { c["file"]["url"] = ""; }, broken + ".file.url" + tail},
      {"a SHA-1 that is none", [](json& c) { c["file"]["sha1"] = "abc"; },
       broken + ".file.sha1" + tail},
      {"no argument", [](json& c) { c.erase("argument"); }, broken + ".argument" + tail},
      {"a parent folder", [](json& c) { c["file"]["id"] = ".."; }, bad_name + "..»"},
      {"a way out", [](json& c) { c["file"]["id"] = "../../evil.xml"; },
       bad_name + "../../evil.xml»"},
      {"an absolute path", [](json& c) { c["file"]["id"] = "/etc/evil.xml"; },
       bad_name + "/etc/evil.xml»"},
      {"a subfolder", [](json& c) { c["file"]["id"] = "a\\b.xml"; }, bad_name + "a\\b.xml»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so the damage done by one does not reach the next.
    json logging = good;
    c.change(logging["client"]);
    auto r = read_game_log_config({{"logging", logging}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

// Launches fake versions through the app's own commands, with the download hosts mirrored on
// loopback. A test calls install() to write a version folder, launch() to run it and
// expect_protected() to read what the game recorded.
class GameLogConfigLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    server.rewrite_hosts({"https://piston-meta.mojang.com/", "https://piston-data.mojang.com/"},
                         lib.home);
    // The manifest lists no versions, so what these tests launch comes from the folders install()
    // writes.
    server.serve_json("/piston-meta.mojang.com/mc/game/version_manifest_v2.json",
                      {{"latest", json::object()}, {"versions", json::array()}});
    // Both configurations are available to every test; one that needs a failure changes the
    // document or replaces the route.
    for (const char* id : {"client-1.7.xml", "client-1.12.xml"})
      server.serve(route(id), config_body(id));
    harness_start(app);
    launch_on_test_java();
  }
  void TearDown() override { harness_finish(app); }

  // Gives the path under which the fixture both serves a configuration and counts its requests.
  static std::string route(const std::string& id) {
    return FixtureServer::mirror_path(config_url(id));
  }
  // The file belongs to the assets folder shared by the library, not to the home of one version.
  fs::path config_file(const std::string& id) const {
    return lib.games / "assets" / "log_configs" / id;
  }
  // versions/<id> from the fake game, with the configuration `config` named in its document.
  void install(const std::string& id, json doc, const std::string& config) {
    // An empty config leaves the document alone, so a "logging" the caller has set, or left out,
    // stays that way.
    if (!config.empty()) doc["logging"] = logging_entry(config);
    install_fake_version(lib.games, id, doc);
    set_fake_game_behaviour(lib.home_of(id), 0, 0);
  }
  cmd::Answer launch(const std::string& id) {
    // Removes the record of the previous launch, so whatever is read afterwards was written by
    // this one, and a missing record means the game did not run.
    fs::remove(lib.home_of(id) / "fakegame-argv.txt");
    auto answer = cmd::call_blocking(app, "minecraft_launch_vanilla",
                                     json{{"versionId", id}, {"nick", "Steve"}});
    // Runs after each launch and again in TearDown, against a single harness_start, so
    // harness_finish has to bear repeated calls and leave the app able to launch again.
    harness_finish(app);
    return answer;
  }
  // The game got the configuration's real path among its JVM arguments, not as a game one.
  void expect_protected(const fs::path& game_dir, const std::string& config) {
    const Recorded seen = recorded(game_dir);
    const std::string argument = "-Dlog4j.configurationFile=" + config_file(config).string();
    // The game runs in its own directory, and a relative path would be looked up from there
    // instead of from the library.
    EXPECT_TRUE(config_file(config).is_absolute());
    EXPECT_TRUE(has(seen.jvm, argument)) << ::testing::PrintToString(seen.jvm);
    EXPECT_FALSE(has(seen.game, argument));
  }

  LibraryHome lib;
  FixtureServer server;
  FakeApp app;
};

TEST_F(GameLogConfigLaunch, LegacyAndModernVersionsGetTheirVerifiedFileAtEveryLaunch) {
  struct Case {
    std::string id, config;
    json doc;
  };
  const Case cases[] = {{"fake-1.12.2", "client-1.7.xml", fake_legacy_document("fake-1.12.2")},
                        {"fake-1.18", "client-1.12.xml", fake_modern_document("fake-1.18")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    install(c.id, c.doc, c.config);
    // Clears the request log so the count below belongs to this launch alone: one fetch on the
    // first launch, none on the second.
    server.clear_requests();
    auto first = launch(c.id);
    ASSERT_TRUE(first.ok) << first.text;
    EXPECT_EQ(read_text(config_file(c.config)), config_body(c.config));
    // A finished download leaves no temporary file beside the real one.
    EXPECT_FALSE(fs::exists(config_file(c.config).string() + ".part"));
    EXPECT_EQ(server.hits(route(c.config)), 1u);
    expect_protected(lib.home_of(c.id), c.config);

    // Present and matching: the next launch asks nothing for it.
    server.clear_requests();
    auto second = launch(c.id);
    ASSERT_TRUE(second.ok) << second.text;
    EXPECT_EQ(server.hits(route(c.config)), 0u);
    expect_protected(lib.home_of(c.id), c.config);
  }

  // A file changed on disk, even one of the same size with the lookups back on, is fetched
  // again before the game starts.
  std::string changed = config_body("client-1.12.xml");
  // Both strings are 15 characters long, the new one padded with two spaces, so the file keeps its
  // size and only its hash can give the change away.
  changed.replace(changed.find("%msg{nolookups}"), 15, "%msg{lookups}  ");
  write_text(config_file("client-1.12.xml"), changed);
  server.clear_requests();
  ASSERT_TRUE(launch("fake-1.18").ok);
  EXPECT_EQ(server.hits(route("client-1.12.xml")), 1u);
  EXPECT_EQ(read_text(config_file("client-1.12.xml")), config_body("client-1.12.xml"));
}

TEST_F(GameLogConfigLaunch, AVersionWithoutTheEntryGetsNoArgument) {
  install("fake-1.0", fake_modern_document("fake-1.0"), "");
  ASSERT_TRUE(launch("fake-1.0").ok);
  for (const auto& arg : recorded(lib.home_of("fake-1.0")).jvm)
    EXPECT_FALSE(arg.starts_with("-Dlog4j.")) << arg;
  // Not even the folder is created when there is nothing to fetch.
  EXPECT_FALSE(fs::exists(lib.games / "assets" / "log_configs"));
}

// Whether the file arrives with the wrong hash or does not arrive at all, the launch must end with
// the reason, no game process and nothing left on disk.
TEST_F(GameLogConfigLaunch, AFileThatCannotBeHadStartsNoGame) {
  const std::string id = "client-1.12.xml";
  const std::string url = config_url(id);
  struct Case {
    const char* name;
    std::function<void(json&)> change;  // of the document's entry
    std::function<void()> serve;
    std::string reason;
  };
  // The order matters. The 404 set by the second case stays on the route, so the hash case has to
  // run first, while the real body is still served and only the forty letters in the document
  // disagree with it.
  const Case cases[] = {
      {"a wrong SHA-1", [](json& f) { f["sha1"] = std::string(40, 'a'); }, [] {},
       "Неверная контрольная сумма файла " + id},
      {"missing on the server", [](json&) {}, [&] { server.serve(route(id), "gone", 404); },
       "HTTP 404 для " + url},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json doc = fake_modern_document("fake-1.18");
    doc["logging"] = logging_entry(id);
    c.change(doc["logging"]["client"]["file"]);
    install_fake_version(lib.games, "fake-1.18", doc);
    c.serve();
    auto answer = launch("fake-1.18");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text,
              "Не скачался файл настройки журнала игры «" + id + "» (" + c.reason + ")." + kWhy);
    EXPECT_FALSE(fs::exists(lib.home_of("fake-1.18") / "fakegame-argv.txt"));
    EXPECT_EQ(running_game_count(), 0u);
    EXPECT_FALSE(fs::exists(config_file(id)));
    EXPECT_FALSE(fs::exists(config_file(id).string() + ".part"));
  }
}

// A child version that has no "logging", or an empty one, must fall back to the entry of the
// version it inherits from. An empty object must not be taken as overriding the parent.
TEST_F(GameLogConfigLaunch, LoaderVersionsUseTheirParentsEntry) {
  install("fake-1.18", fake_modern_document("fake-1.18"), "client-1.12.xml");
  struct Case {
    std::string id;
    json logging;  // null: the document names none
  };
  // The null leaves the key out of the child document, while the empty object is written as
  // "logging": {}.
  for (const Case& c :
       {Case{"fake-1.18-fabric", nullptr}, Case{"fake-1.18-quilt", json::object()}}) {
    SCOPED_TRACE(c.id);
    json child = {{"id", c.id},
                  {"inheritsFrom", "fake-1.18"},
                  {"mainClass", "net.minecraft.client.main.Main"},
                  {"libraries", json::array()},
                  {"arguments", {{"jvm", {"-Dloader=" + c.id}}}}};
    if (!c.logging.is_null()) child["logging"] = c.logging;
    install(c.id, child, "");
    auto answer = launch(c.id);
    ASSERT_TRUE(answer.ok) << answer.text;
    expect_protected(lib.home_of(c.id), "client-1.12.xml");
    // The inherited argument is added to the child's own JVM arguments and does not replace them.
    EXPECT_TRUE(has(recorded(lib.home_of(c.id)).jvm, "-Dloader=" + c.id));
  }
}

TEST_F(GameLogConfigLaunch, AnInstanceRowIsProtectedToo) {
  install("fake-1.12.2", fake_legacy_document("fake-1.12.2"), "client-1.7.xml");
  auto made = cmd::call_blocking(app, "instances_create_copy",
                                 json{{"sourceVersionId", "fake-1.12.2"}, {"label", "Моя"}});
  ASSERT_TRUE(made.ok) << made.text;
  const std::string row = json::parse(made.text)["rowId"];
  const fs::path own = lib.copy_dir(row);
  // The copy runs in its own directory, so the behaviour install() set for the source version's
  // home does not cover it, and the record is read from here too.
  set_fake_game_behaviour(own, 0, 0);
  auto answer =
      cmd::call_blocking(app, "instances_launch_row", json{{"rowId", row}, {"nick", "Steve"}});
  harness_finish(app);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, R"({"status":"started"})");
  expect_protected(own, "client-1.7.xml");
}

// Forge writes "logging": {} into its profile; the installed version keeps the game's entry and
// its launch gets the argument beside Forge's own.
TEST(GameLogConfigForge, AnInstalledForgeVersionStartsWithTheGamesConfiguration) {
  LoaderFixture f;
  const std::string full = "1.20.1-47.3.0", id = "1.20.1-forge", config = "client-1.12.xml";
  json base = fake_modern_document("1.20.1");
  base["logging"] = logging_entry(config);
  install_fake_version(f.games(), "1.20.1", base);
  f.server.serve(FixtureServer::mirror_path(config_url(config)), config_body(config));
  f.serve_promotions({{"1.20.1-latest", "47.3.0"}});
  // The catalog index answers 404, so this install has to succeed without it.
  f.server.serve(LoaderFixture::kCatalogIndex, "none", 404);
  json forge = f.forge_document();
  forge["logging"] = json::object();
  f.server.serve_json(LoaderFixture::forge_path(full, "forge-" + full + ".json"), forge);
  f.serve_forge_installer(full, f.forge_installer(full, forge));
  // Gives the launcher's memory argument a known value, -Xmx512M, whose position is checked at the
  // end.
  f.settings.memory_mb = 512;
  ASSERT_TRUE(save_launcher_settings(f.settings));

  ASSERT_TRUE(f.install(id)) << f.log_text();
  harness_start(f.app);
  auto answer = cmd::call_blocking(f.app, "minecraft_launch_vanilla",
                                   json{{"versionId", id}, {"nick", "Steve"}});
  harness_finish(f.app);
  ASSERT_TRUE(answer.ok) << answer.text << f.log_text();
  // The first line names the main class, which proves that the launch went through Forge's
  // bootstrap and not straight to the game.
  EXPECT_TRUE(read_text(f.home_of(id) / "fakeloader.txt")
                  .starts_with("main=cpw.mods.bootstraplauncher.BootstrapLauncher\n"));
  const Recorded seen = recorded(f.home_of(id));
  const fs::path file = f.games() / "assets" / "log_configs" / config;
  EXPECT_EQ(read_text(file), config_body(config));
  // Forge's own JVM arguments, the configuration, then the launcher's memory.
  auto at = [&](const std::string& arg) {
    return static_cast<std::size_t>(std::find(seen.jvm.begin(), seen.jvm.end(), arg) -
                                    seen.jvm.begin());
  };
  const auto logging = at("-Dlog4j.configurationFile=" + file.string());
  ASSERT_LT(logging, seen.jvm.size()) << ::testing::PrintToString(seen.jvm);
  EXPECT_LT(at("-DlibraryDirectory=" + (f.home_of(id) / "libraries").string()), logging);
  // An absent argument would also pass this comparison, because its position is the list's size;
  // the next line rules that out.
  EXPECT_GT(at("-Xmx512M"), logging);
  EXPECT_LT(at("-Xmx512M"), seen.jvm.size());
  EXPECT_EQ(std::find(seen.game.begin(), seen.game.end(), "--launchTarget")[1], "forgeclient");
}

}  // namespace
}  // namespace vorn
