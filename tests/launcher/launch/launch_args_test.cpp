/*
 * Checks how a version document and a launch input become the command line that starts the game.
 * Two fixture documents stand for the two argument forms, lists with rules and one plain string,
 * and the build tests pass one of them, or a small one of their own, to build_launch_command with
 * the input that input_for fills. The result is then read through jvm_args, game_args or argv() by
 * exact word. Other tests call the parts directly: offline identity, rule evaluation, token
 * masking and class path deduplication. Expected paths are spelled out from the made-up folders in
 * input_for, so a change there reaches several tests.
 */
#include "launcher/launch/launch_args.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vorn;
using nlohmann::json;

namespace {

// The argument forms of a modern official document, rules and all.
json modern_document() {
  // Entries with rules carry their value sometimes as one string and sometimes as an array, so
  // both shapes must be read. Each rule guards an argument that no other entry produces, which
  // lets a test tell from that argument alone how the rule was decided.
  return json::parse(R"({
    "id": "1.20.4", "type": "release", "mainClass": "net.minecraft.client.main.Main",
    "assetIndex": {"id": "12", "url": "https://example.invalid/12.json"},
    "arguments": {
      "game": [
        "--username", "${auth_player_name}", "--version", "${version_name}",
        "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
        "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
        "--accessToken", "${auth_access_token}", "--clientId", "${clientid}",
        "--xuid", "${auth_xuid}", "--userType", "${user_type}", "--versionType", "${version_type}",
        {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
        {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
         "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]},
        {"rules": [{"action": "allow", "features": {"has_quick_plays_support": true}}],
         "value": ["--quickPlayPath", "${quickPlayPath}"]},
        {"rules": [{"action": "allow", "features": {"is_quick_play_singleplayer": true}}],
         "value": ["--quickPlaySingleplayer", "${quickPlaySingleplayer}"]}
      ],
      "jvm": [
        {"rules": [{"action": "allow", "os": {"name": "osx"}}],
         "value": ["-XstartOnFirstThread"]},
        {"rules": [{"action": "allow", "os": {"name": "windows"}}],
         "value": "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"},
        {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
        {"rules": [{"action": "allow", "os": {"name": "linux"}}], "value": "-Dlinux.only=yes"},
        "-Djava.library.path=${natives_directory}",
        "-Djna.tmpdir=${natives_directory}",
        "-Dminecraft.launcher.brand=${launcher_name}",
        "-Dminecraft.launcher.version=${launcher_version}",
        "-cp", "${classpath}"
      ]
    }
  })");
}

json legacy_document() {
  // There is no "arguments" object here, so every JVM argument in a result comes from the builder
  // or from the input, never from the document.
  return json::parse(R"({
    "id": "1.7.10", "type": "release", "mainClass": "net.minecraft.client.main.Main",
    "assets": "1.7.10",
    "minecraftArguments": "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} --userProperties ${user_properties} --userType ${user_type}"
  })");
}

// Leaves the window size, fullscreen, extra arguments and logging file unset; a test that needs
// one sets it on the returned copy before building.
LaunchArgsInput input_for(const std::string& id) {
  LaunchArgsInput in;
  in.version_id = id;
  in.game_dir = "/g/home/" + id;
  in.assets_root = "/g/assets";
  in.natives_dir = "/g/home/" + id + "/natives";
  in.libraries_dir = "/g/home/" + id + "/libraries";
  // a.jar stands here twice on purpose. The built class path must hold three entries out of these
  // four, in the order of first appearance: a.jar, b.jar, then the client jar.
  in.classpath = {"/g/home/" + id + "/libraries/a.jar", "/g/home/" + id + "/libraries/b.jar",
                  "/g/home/" + id + "/libraries/a.jar", "/g/versions/" + id + "/" + id + ".jar"};
  in.identity = offline_identity("Steve");
  return in;
}

// The value following an option, or "" when the option is absent.
std::string after(const std::vector<std::string>& v, std::string_view opt) {
  // The second check covers an option in last place, where reading it + 1 would dereference end().
  // The empty answer therefore also means "last word", so tests that need absence ask has instead.
  auto it = std::find(v.begin(), v.end(), opt);
  return it == v.end() || it + 1 == v.end() ? "" : *(it + 1);
}

// Compares whole words: "-Dlinux.only" would not find "-Dlinux.only=yes".
bool has(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(OfflineIdentity, IsTheNameBasedUuidOfflineServersCompute) {
  struct Case {
    std::string nick, uuid;
  };
  // Both values show the marks of a name-based MD5 UUID: the thirteenth digit is 3, the version,
  // and the seventeenth is a or b, the variant. The same nick must give the same value on each
  // launch, since a server keeps a player's data under it.
  for (const Case& c : {Case{"Notch", "b50ad385829d3141a2167e7d7539ba7f"},
                        Case{"Steve", "5627dd98e6be3c21b8a8e92344183641"}}) {
    SCOPED_TRACE(c.nick);
    EXPECT_EQ(offline_uuid(c.nick), c.uuid);
  }
  // The dashes go in after digits 8, 12, 16 and 20; the digits themselves do not change.
  EXPECT_EQ(dashed_uuid("b50ad385829d3141a2167e7d7539ba7f"),
            "b50ad385-829d-3141-a216-7e7d7539ba7f");
  auto id = offline_identity("Steve");
  EXPECT_EQ(id.name, "Steve");
  EXPECT_EQ(id.user_type, "legacy");
}

TEST(LaunchRules, FollowLinuxAndTheRequestedFeaturesOnly) {
  struct Case {
    const char* rules;
    bool sized;
    bool allowed;
  };
  // An empty list allows, but a list in which no rule matches denies, as the lone windows rule
  // shows. When several match, the later one decides: allow followed by disallow for linux gives
  // false, while the same disallow for osx does not match and leaves the first answer standing.
  const Case cases[] = {
      {R"([])", false, true},
      {R"([{"action":"allow"}])", false, true},
      {R"([{"action":"allow","os":{"name":"linux"}}])", false, true},
      {R"([{"action":"allow","os":{"name":"windows"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"osx"}}])", false, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", false, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])", false, false},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", false, false},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", false, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", false, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", true, true},
      {R"([{"action":"allow","features":{"is_quick_play_multiplayer":true}}])", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    // The last case sets sized and still expects false: asking for a custom window size must not
    // satisfy a rule about some other feature.
    EXPECT_EQ(launch_rules_allow(json::parse(c.rules), {.custom_resolution = c.sized}), c.allowed);
  }
}

TEST(LaunchCommandLine, ModernDocumentFollowsItsRulesAndPlaceholders) {
  auto in = input_for("1.20.4");
  in.extra_jvm_args = {"-Xmx2048M"};
  auto cmd = build_launch_command(modern_document(), in);
  ASSERT_TRUE(cmd) << cmd.error();
  EXPECT_EQ(cmd->main_class, "net.minecraft.client.main.Main");

  const auto& jvm = cmd->jvm_args;
  // These two are shut out by different conditions, os.name and os.arch, so both kinds of system
  // rule are seen to work inside a whole document.
  EXPECT_FALSE(has(jvm, "-XstartOnFirstThread"));
  EXPECT_FALSE(has(jvm, "-Xss1M"));
  EXPECT_TRUE(has(jvm, "-Dlinux.only=yes"));
  EXPECT_TRUE(has(jvm, "-Djava.library.path=/g/home/1.20.4/natives"));
  EXPECT_TRUE(has(jvm, "-Dminecraft.launcher.brand=DE Radarede"));
  EXPECT_TRUE(has(jvm, "-Dminecraft.launcher.version=1.0.3"));
  EXPECT_EQ(after(jvm, "-cp"),
            "/g/home/1.20.4/libraries/a.jar:/g/home/1.20.4/libraries/b.jar:"
            "/g/versions/1.20.4/1.20.4.jar");
  // The launcher's own arguments come after the document's. HotSpot takes the last of a repeated
  // option such as -Xmx, so this order lets the launcher's value win.
  EXPECT_EQ(jvm.back(), "-Xmx2048M");

  const auto& game = cmd->game_args;
  EXPECT_EQ(after(game, "--username"), "Steve");
  EXPECT_EQ(after(game, "--version"), "1.20.4");
  EXPECT_EQ(after(game, "--gameDir"), "/g/home/1.20.4");
  EXPECT_EQ(after(game, "--assetsDir"), "/g/assets");
  // The name is the id inside "assetIndex", not the version id, which would have given 1.20.4.
  EXPECT_EQ(after(game, "--assetIndex"), "12");
  EXPECT_EQ(after(game, "--uuid"), offline_uuid("Steve"));
  EXPECT_EQ(after(game, "--userType"), "legacy");
  EXPECT_EQ(after(game, "--versionType"), "release");
  // Empty client id and xuid leave with their options; no feature we do not ask for appears.
  for (const char* absent :
       {"--clientId", "--xuid", "--demo", "--width", "--quickPlayPath", "--quickPlaySingleplayer"})
    EXPECT_FALSE(has(game, absent)) << absent;
  // argv() joins the JVM arguments, the main class and the game arguments, so a placeholder left
  // unfilled in either list is caught here.
  for (const auto& a : cmd->argv()) EXPECT_EQ(a.find("${"), std::string::npos) << a;
}

TEST(LaunchCommandLine, WindowSizeUsesTheDocumentsFeatureOrIsAppended) {
  auto in = input_for("1.20.4");
  // Width and height together switch on has_custom_resolution, and the document's own entry then
  // supplies the options. The count of one below makes sure the builder does not append them a
  // second time.
  in.width = 1280;
  in.height = 720;
  auto modern = build_launch_command(modern_document(), in);
  ASSERT_TRUE(modern);
  EXPECT_EQ(after(modern->game_args, "--width"), "1280");
  EXPECT_EQ(after(modern->game_args, "--height"), "720");
  EXPECT_EQ(std::count(modern->game_args.begin(), modern->game_args.end(), "--width"), 1);

  // The legacy string has no size placeholders, so here the options can only come from the
  // builder's own appending.
  auto legacy = build_launch_command(legacy_document(), in);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(after(legacy->game_args, "--width"), "1280");

  // The size set above is still in the input, so this shows that fullscreen takes its place. The
  // extra game arguments go last, and "My World" stays one argument in spite of its space.
  in.fullscreen = true;
  in.extra_game_args = {"--quickPlaySingleplayer", "My World"};
  auto full = build_launch_command(modern_document(), in);
  ASSERT_TRUE(full);
  EXPECT_FALSE(has(full->game_args, "--width"));
  EXPECT_TRUE(has(full->game_args, "--fullscreen"));
  EXPECT_EQ(full->game_args.back(), "My World");
}

TEST(LaunchCommandLine, LegacyDocumentGetsTheDefaultJvmArguments) {
  auto cmd = build_launch_command(legacy_document(), input_for("1.7.10"));
  ASSERT_TRUE(cmd) << cmd.error();
  // The exact count matters for the last check too: with three JVM arguments at indexes 0 to 2,
  // the main class must sit at argv()[3].
  ASSERT_EQ(cmd->jvm_args.size(), 3u);
  EXPECT_EQ(cmd->jvm_args[0], "-Djava.library.path=/g/home/1.7.10/natives");
  EXPECT_EQ(cmd->jvm_args[1], "-cp");
  EXPECT_TRUE(cmd->jvm_args[2].ends_with(":/g/versions/1.7.10/1.7.10.jar"));
  EXPECT_EQ(after(cmd->game_args, "--assetIndex"), "1.7.10");
  // The value is an empty JSON object rather than an empty word; an empty word would have taken
  // --userProperties away with it.
  EXPECT_EQ(after(cmd->game_args, "--userProperties"), "{}");
  EXPECT_EQ(after(cmd->game_args, "--uuid"), offline_uuid("Steve"));
  EXPECT_EQ(cmd->argv()[3], "net.minecraft.client.main.Main");
}

TEST(LaunchCommandLine, DocumentWithoutMainClassFails) {
  auto cmd = build_launch_command(json::parse(R"({"id":"x"})"), input_for("x"));
  ASSERT_FALSE(cmd);
  EXPECT_EQ(cmd.error().text(), "В version.json нет mainClass");
}

TEST(LaunchCommandLine, LoggedFormHidesTheToken) {
  // The token stands as a word of its own, in the middle of a session string and behind an equals
  // sign. Hiding only the word after --accessToken would leave the other two in the log.
  std::vector<std::string> argv = {"-cp",
                                   "a.jar",
                                   "Main",
                                   "--accessToken",
                                   "secret-token",
                                   "--session",
                                   "token:secret-token:abc",
                                   "--x=secret-token"};
  auto line = masked_command_line("/usr/bin/java", argv, "secret-token");
  EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
  EXPECT_NE(line.find("--accessToken ***"), std::string::npos) << line;
  EXPECT_TRUE(line.starts_with("/usr/bin/java -cp a.jar Main"));
}

TEST(LaunchCommandLine, TheGamesLoggingConfigurationIsAmongTheJvmArguments) {
  const json logging = {
      {"client",
       {{"argument", "-Dlog4j.configurationFile=${path}"},
        {"file", {{"id", "client-1.12.xml"}, {"url", "https://example.invalid/client-1.12.xml"}}},
        {"type", "log4j2-xml"}}}};
  const std::string file = "/g/assets/log_configs/client-1.12.xml";
  // doc is a copy, so the logging entry added further down stays within one round and the next
  // document starts without it.
  for (json doc : {modern_document(), legacy_document()}) {
    SCOPED_TRACE(doc["id"].get<std::string>());
    auto in = input_for(doc["id"]);
    in.extra_jvm_args = {"-Xmx2048M"};

    // Without the entry nothing is added, even with a file at hand.
    in.log_config = file;
    auto plain = build_launch_command(doc, in);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_FALSE(std::ranges::any_of(
        plain->jvm_args, [](const std::string& a) { return a.starts_with("-Dlog4j."); }));

    doc["logging"] = logging;
    auto cmd = build_launch_command(doc, in);
    ASSERT_TRUE(cmd) << cmd.error();
    // The document's own arguments, the configuration, then the launcher's, then the main class.
    const auto& jvm = cmd->jvm_args;
    // Guards the indexing from the end. The expected tail is the class path, the logging option,
    // then -Xmx2048M, at size minus 3, minus 2 and minus 1.
    ASSERT_GE(jvm.size(), 3u);
    EXPECT_EQ(jvm[jvm.size() - 2], "-Dlog4j.configurationFile=" + file);
    EXPECT_EQ(jvm[jvm.size() - 3], after(jvm, "-cp"));
    EXPECT_EQ(jvm.back(), "-Xmx2048M");
    EXPECT_EQ(cmd->argv()[jvm.size()], "net.minecraft.client.main.Main");

    // A document that names a configuration is never built without its file.
    in.log_config.reset();
    // With log_config empty, the file name in the message can only come from the document's
    // logging entry.
    auto unprotected = build_launch_command(doc, in);
    ASSERT_FALSE(unprotected);
    EXPECT_EQ(unprotected.error().text(),
              "Нет файла настройки журнала игры «client-1.12.xml» или он изменён. Этот файл "
              "закрывает в игре уязвимость Log4Shell, без него игру не запускаю.");
  }
}
// A placeholder that gives nothing takes a "--" option before it along; single-dash words are
// values, never options, and a placeholder no one knows reads as empty.
TEST(LaunchCommandLine, AnEmptyValueTakesOnlyADoubleDashOptionAlong) {
  struct Case {
    const char* game;
    std::vector<std::string> expected;
  };
  // Only a word that ends up wholly empty is dropped. a${no_such_value}b shrinks to ab and keeps
  // its --keep, whereas ${no_such_value} alone disappears together with --unknown. After -cp or
  // -single just the empty word goes.
  const Case cases[] = {
      {R"(["--clientId", "${clientid}", "--keep", "x"])", {"--keep", "x"}},
      {R"(["-cp", "${clientid}", "--keep", "x"])", {"-cp", "--keep", "x"}},
      {R"(["--keep", "x", "-single", "${auth_xuid}"])", {"--keep", "x", "-single"}},
      {R"(["--unknown", "${no_such_value}", "--keep", "x"])", {"--keep", "x"}},
      {R"(["--keep", "a${no_such_value}b"])", {"--keep", "ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    json doc = {{"mainClass", "M"},
                {"arguments", {{"jvm", {"-cp", "${classpath}"}}, {"game", json::parse(c.game)}}}};
    auto cmd = build_launch_command(doc, input_for("1.20.4"));
    ASSERT_TRUE(cmd) << cmd.error();
    EXPECT_EQ(cmd->game_args, c.expected);
  }
}

TEST(LaunchCommandLine, ClassPathDuplicatesAreFoundByTheirNormalPath) {
  using Paths = std::vector<std::filesystem::path>;
  // The first four spell one file with a dot, a dot-dot and a doubled slash. Comparing the raw
  // text would keep all four; the expected result has one of them, followed by b.jar.
  const Paths paths = {"/g/lib/a.jar", "/g/lib/./a.jar", "/g/lib/../lib/a.jar", "/g//lib/a.jar",
                       "/g/lib/b.jar"};
  EXPECT_EQ(dedupe_classpath(paths), (Paths{"/g/lib/a.jar", "/g/lib/b.jar"}));
}
