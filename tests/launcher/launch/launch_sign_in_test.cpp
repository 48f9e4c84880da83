// The launch's sign-in step end to end: a Microsoft sign-in and a launch through the vorn-cmd
// harness, an Ely.by launch with the authlib-injector agent, and offline play.
#include "launcher/launch/launch_sign_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/hash.h"
#include "launcher/accounts/accounts_file.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "support/auth_services.h"
#include "support/fake_game.h"
#include "support/harness.h"

using namespace vorn;
using namespace vorn::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A real Java agent: it writes the argument it was given into the game's folder.
const std::string& agent_jar_bytes() {
  // Built once per test process, at the first call. Besides saving time this keeps the bytes the
  // same for all callers: jar entries carry timestamps, so a second build could have another hash
  // than the one served, and the comparisons by hash would fail.
  static const std::string bytes = [] {
    // The process id keeps test programs that run side by side out of each other's build folder.
    const fs::path dir = fs::temp_directory_path() / ("vorn-agent-" + std::to_string(::getpid()));
    fs::create_directories(dir / "src");
    write_text(dir / "src/Agent.java",
               "import java.nio.file.*;\n"
               "public class Agent {\n"
               "  public static void premain(String a) throws Exception {\n"
               "    Files.writeString(Path.of(\"agent-args.txt\"), a == null ? \"\" : a);\n"
               "  }\n"
               "}\n");
    // Premain-Class names the class whose premain the JVM calls before the game's main; without it
    // the JVM would refuse the jar as an agent.
    write_text(dir / "manifest.txt", "Premain-Class: Agent\n");
    const std::string bin = std::string(kTestJavaHome) + "/bin/";
    // The && lets jar run only after javac has succeeded, so the exit status tested below covers
    // both steps.
    const std::string cmd = bin + "javac -d '" + (dir / "classes").string() + "' '" +
                            (dir / "src/Agent.java").string() + "' && " + bin + "jar cfm '" +
                            (dir / "agent.jar").string() + "' '" + (dir / "manifest.txt").string() +
                            "' -C '" + (dir / "classes").string() + "' .";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("agent jar: " + cmd);
    return read_text(dir / "agent.jar");
  }();
  return bytes;
}

// Adds an installed fake version and a working chosen Java to the sign-in services of AuthTest.
// Tests launch either inside this process with launch() or in a separate one with harness(), then
// read what the fake game wrote into game_dir to learn which account it was really started with.
class LaunchSignInTest : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    // The listing names no versions, so there is nothing official to compare the local fake-1.0
    // with and no update question gets in the way.
    services.server().serve_json("/piston-meta.mojang.com/mc/game/version_manifest_v2.json",
                                 {{"latest", {{"release", "fake-1.0"}, {"snapshot", "fake-1.0"}}},
                                  {"versions", json::array()}});
    root = *games_root_dir(std::nullopt);
    install_fake_version(root, "fake-1.0", fake_modern_document("fake-1.0"));
    game_dir = *games_home_dir("fake-1.0", std::nullopt);
    HomePersist settings = *load_launcher_settings();
    // A chosen Java spares the tests a search or download, and the modest heap keeps the
    // low-memory question from answering in place of a start.
    settings.use_custom_java = true;
    settings.custom_java_executable = test_java().string();
    settings.memory_mb = 512;
    ASSERT_TRUE(save_launcher_settings(settings));
  }

  // Runs a script through the harness program, as a separate process with this environment.
  std::vector<std::string> harness(const std::string& script) {
    // Returns only the standard output lines, where the tests expect one answer per command. Lines
    // of both streams are also added to answers, so the check for secrets at the end covers the
    // events on standard error as well.
    const fs::path file = write_text(home.root() / "script.txt", script);
    const std::string out = (home.root() / "harness.out").string();
    const std::string cmd = std::string(VORN_BINARY_DIR) + "/vorn-cmd --script '" + file.string() +
                            "' > '" + out + "' 2> '" + out + ".err'";
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // gives back a value. Both outputs are printed on failure, as the child's messages would
    // otherwise stay in its files.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_text(out) << read_text(out + ".err");
    std::vector<std::string> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
      answers.push_back(line);
      lines.push_back(line);
    }
    std::ifstream events(out + ".err");
    for (std::string line; std::getline(events, line);) answers.push_back(line);
    return lines;
  }

  std::vector<std::string> argv() {
    std::vector<std::string> out;
    std::ifstream f(game_dir / "fakegame-argv.txt");
    // The game's record holds the arguments first and properties after them; the user.dir= line
    // marks the border.
    for (std::string line; std::getline(f, line) && !line.starts_with("user.dir=");)
      out.push_back(line);
    return out;
  }
  static std::string after(const std::vector<std::string>& v, std::string_view opt) {
    auto it = std::find(v.begin(), v.end(), opt);
    return it == v.end() || it + 1 == v.end() ? "" : *(it + 1);
  }
  // The nick is Steve while the stored accounts are called Tester, so the --username the game
  // received tells whether the account or the offline nick was used.
  json launch() {
    return ok("minecraft_launch_vanilla", {{"versionId", "fake-1.0"}, {"nick", "Steve"}});
  }
  // Does not look whether such an account is stored; the offline test depends on that.
  void select(const std::string& uuid) {
    HomePersist s = *load_launcher_settings();
    s.selected_account = uuid;
    ASSERT_TRUE(save_launcher_settings(s));
  }
  void store_ely() {
    // The stored token is ELY-AT-1 while the launches are expected to play with ELY-AT-2, so
    // seeing the latter proves that the token was refreshed on the way.
    ASSERT_TRUE(save_account({kElyUuid, "Tester", "ELY-AT-1", 0, "", "ely", std::string(32, 'c')}));
    select(kElyUuid);
  }

  fs::path root, game_dir;
};

}  // namespace

TEST_F(LaunchSignInTest, SignInThenPlayThroughTheHarness) {
  // Both commands run in one harness process. Nothing selects the account between them, so the
  // launch shows that signing in also makes the new account the one that plays.
  auto lines = harness(
      "call accounts_login "
      "{\"page\":{\"lang\":\"ru\",\"okTitle\":\"a\",\"okText\":\"b\",\"okPixel\":\"c\","
      "\"failTitle\":\"d\",\"failText\":\"e\",\"failPixel\":\"f\",\"close\":\"g\"}}\n"
      "call minecraft_launch_vanilla {\"versionId\":\"fake-1.0\",\"nick\":\"Steve\"}\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string("ok {\"uuid\":\"") + kMsUuid +
                          "\",\"name\":\"Tester\",\"kind\":\"microsoft\"}");
  EXPECT_EQ(lines[1], "ok {\"status\":\"started\"}");
  auto args = argv();
  EXPECT_EQ(after(args, "--username"), "Tester");
  EXPECT_EQ(after(args, "--uuid"), kMsUuid);
  EXPECT_EQ(after(args, "--accessToken"), "MC-AT-1");  // fresh from the sign-in: not refreshed
  EXPECT_EQ(after(args, "--userType"), "msa");
  EXPECT_EQ(services.minecraft_tokens_issued(), 1);

  // Due for a refresh: the next launch plays with a new token and stores it.
  StoredAccount a = *find_stored_account(kMsUuid);
  // A minute ahead is still valid by the clock, so the new token shows that the launch refreshes
  // some time before expiry and does not wait for it.
  a.minecraft_expires_at = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count() +
                           60;
  ASSERT_TRUE(save_account(a));
  // This is a new process, so the account and its changed expiry are read from disk and not from
  // the memory of the first run.
  lines =
      harness("call minecraft_launch_vanilla {\"versionId\":\"fake-1.0\",\"nick\":\"Steve\"}\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ok {\"status\":\"started\"}");
  EXPECT_EQ(after(argv(), "--accessToken"), "MC-AT-2");
  EXPECT_EQ(find_stored_account(kMsUuid)->minecraft_token, "MC-AT-2");

  const std::string log = log_text();
  EXPECT_NE(log.find("--accessToken ***"), std::string::npos);
  // The harness's own output is checked for secrets with the answers (TearDown).
}

TEST_F(LaunchSignInTest, ElyByLaunchAddsTheCheckedAgent) {
  store_ely();
  services.serve_authlib_injector(agent_jar_bytes());
  EXPECT_EQ(launch(), json({{"status", "started"}}));
  // Lets the game end before its files are read; reading earlier could find them missing or half
  // written.
  harness_finish(app);
  auto args = argv();
  EXPECT_EQ(after(args, "--accessToken"), "ELY-AT-2");
  EXPECT_EQ(after(args, "--uuid"), kElyUuid);
  EXPECT_EQ(after(args, "--userType"), "mojang");
  // The file is written by the agent's own code, so it proves that the JVM loaded the agent and
  // handed it the service address, which the option in the log alone would not.
  EXPECT_EQ(read_text(game_dir / "agent-args.txt"),
            services.server().url("/authserver.ely.by/api/authlib-injector"));
  const std::string log = log_text();
  EXPECT_NE(log.find("Вход: аккаунт Ely.by, проверяю"), std::string::npos);
  EXPECT_NE(log.find("Вход: Ely.by, ник Tester"), std::string::npos);
  EXPECT_NE(log.find("-javaagent:"), std::string::npos);

  // Checked once, then used from disk while it matches.
  fs::remove(game_dir / "agent-args.txt");
  // The agent's file was removed first, so its return can only come from this launch. The hit
  // count below stays at 1, which shows the jar came from disk.
  EXPECT_EQ(launch(), json({{"status", "started"}}));
  harness_finish(app);
  EXPECT_TRUE(fs::exists(game_dir / "agent-args.txt"));
  EXPECT_EQ(
      services.server().hits("/authlib-injector.yushi.moe/artifact/53/authlib-injector-1.2.5.jar"),
      1u);

  // A jar changed on disk is not run; it is fetched again.
  const fs::path jar = *launcher_dir() / "authlib-injector/authlib-injector.jar";
  write_text(jar, "tampered");
  fs::remove(game_dir / "agent-args.txt");
  EXPECT_EQ(launch(), json({{"status", "started"}}));
  harness_finish(app);
  EXPECT_TRUE(fs::exists(game_dir / "agent-args.txt"));
  // Equal hashes mean that the changed file was replaced by the served jar, not merely passed
  // over.
  EXPECT_EQ(core::hash_hex(core::HashKind::Sha256, read_text(jar)),
            core::hash_hex(core::HashKind::Sha256, agent_jar_bytes()));
}

TEST_F(LaunchSignInTest, AnAgentWhoseHashDoesNotMatchIsNeverRun) {
  store_ely();
  // The second argument makes the service announce a hash that is not the jar's. The launch must
  // still start the game, only without the agent and without keeping the downloaded file.
  services.serve_authlib_injector(agent_jar_bytes(), std::string(64, '0'));
  EXPECT_EQ(launch(), json({{"status", "started"}}));
  harness_finish(app);
  EXPECT_FALSE(fs::exists(game_dir / "agent-args.txt"));
  EXPECT_FALSE(fs::exists(*launcher_dir() / "authlib-injector/authlib-injector.jar"));
  EXPECT_EQ(after(argv(), "--accessToken"), "ELY-AT-2");
  const std::string log = log_text();
  EXPECT_EQ(log.find("-javaagent:"), std::string::npos);
  EXPECT_NE(log.find("authlib-injector: не готов"), std::string::npos);
}

TEST_F(LaunchSignInTest, AFailedRefreshStopsTheLaunch) {
  store_ely();
  services.ely_refresh_scenario = "expired";
  // Uses call because launch() goes through ok, and here the answer has to be a failure.
  auto a = call("minecraft_launch_vanilla", {{"versionId", "fake-1.0"}, {"nick", "Steve"}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Вход в Ely.by устарел — войди заново. (Token expired.)");
  EXPECT_FALSE(fs::exists(game_dir / "fakegame-argv.txt"));

  ASSERT_TRUE(save_account({kMsUuid, "Tester", "MC-AT-0", 0, "MSA-RT-0", "", ""}));
  // Selecting the Microsoft account is what moves the second half over to it; without this line
  // the launch would try the Ely.by account again.
  select(kMsUuid);
  services.token_scenario = "revoked";
  a = call("minecraft_launch_vanilla", {{"versionId", "fake-1.0"}, {"nick", "Steve"}});
  EXPECT_EQ(a.text, "Вход устарел, войди в аккаунт заново. (Microsoft: AADSTS70000: revoked)");
}

TEST_F(LaunchSignInTest, WithoutAStoredAccountThePlayerIsOffline) {
  // No account is stored under this id, so the launch falls back to the nick from the command and
  // the UUID computed from it.
  select("not-stored");
  EXPECT_EQ(launch(), json({{"status", "started"}}));
  harness_finish(app);
  auto args = argv();
  EXPECT_EQ(after(args, "--username"), "Steve");
  EXPECT_EQ(after(args, "--uuid"), offline_uuid("Steve"));
  EXPECT_EQ(after(args, "--userType"), "legacy");
}
