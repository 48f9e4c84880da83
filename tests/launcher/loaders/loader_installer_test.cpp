/*
 * Runs fake installer jars in a real Java 17 process and checks how the launcher reports their
 * output, exit codes, cancellation and time limit. Each test builds a jar whose properties script
 * its behaviour, passes it to run_loader_installer and reads the result from the game folder, the
 * log and the recorded events. The last test starts no process: it puts files in place one at a
 * time and asks check_installer_output after each step. The game folder is shared by all runs
 * within one test, so files from an earlier run are still there for the next.
 */
#include "launcher/loaders/loader_installer.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/loader_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_text;
using test::write_text;

class InstallerRun : public ::testing::Test {
 protected:
  // Every call writes a new file, installer-1.jar, installer-2.jar and so on, so a jar built
  // earlier in the same test stays usable. A null install_profile is passed on as it is.
  fs::path installer(std::map<std::string, std::string> props, json install_profile = nullptr) {
    test::FakeInstallerSpec spec;
    spec.properties = std::move(props);
    spec.install_profile = std::move(install_profile);
    const fs::path p = f.home.root() / ("installer-" + std::to_string(++n) + ".jar");
    write_text(p, test::fake_installer_jar(spec));
    return p;
  }
  Result<void> run(const fs::path& jar, const std::string& kind = "Forge",
                   InstallerRunOptions options = {}) {
    return run_loader_installer(f.app, test::java::real_java17(), jar, game_dir, kind, options);
  }

  test::LoaderFixture f;
  // Must stay below f: members are initialised in declaration order, and this one calls
  // f.home_of().
  fs::path game_dir = f.home_of("1.20.1-forge");
  int n = 0;
};

TEST_F(InstallerRun, RunsTheClientInstallInTheGameFolderAndLogsItsOutput) {
  auto jar = installer({{"record", "args.txt"},
                        {"require", "launcher_profiles.json"},
                        {"stdout", "a|b"},
                        {"stderr", "c"},
                        {"stderr.badutf8", "1"}});
  ASSERT_TRUE(run(jar)) << f.log_text();
  // The recorded user.dir equals the game folder, which shows that the process is started there as
  // well as being given the folder as its argument.
  EXPECT_EQ(read_text(game_dir / "args.txt"),
            "--installClient\n" + game_dir.string() + "\nuser.dir=" + game_dir.string() + "\n");
  EXPECT_EQ(read_text(game_dir / "launcher_profiles.json"), R"({"profiles":{}})");

  const std::string log = f.log_text();
  EXPECT_NE(log.find("Forge: патч клиента (installer --installClient)…"), std::string::npos);
  // Each pattern runs from the closing bracket of the log prefix to the line end, so it matches a
  // complete message. "a|b" must arrive as two lines, and stdout goes on being logged although
  // stderr carried bad UTF-8.
  for (const char* line : {"] a\n", "] b\n", "] c\n", "] after-bad-out\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("after-bad-err"), std::string::npos);  // that stream stopped being logged
  EXPECT_NE(log.find("[forge-install "), std::string::npos);
  EXPECT_NE(log.find("Forge installer: installClient завершён"), std::string::npos);
  const auto events = f.app.events_named("console-progress");
  // back() on an empty list is undefined, so the test has to stop here if no event came.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().payload["key"], "progress.patchingClient");
  EXPECT_EQ(events.back().payload["params"], json({{"loader", "Forge"}}));

  // A marker file already there keeps its bytes; so does a folder in its place.
  write_text(game_dir / "launcher_profiles.json", R"({"profiles":{"x":{}}})");
  ASSERT_TRUE(run(jar));
  EXPECT_EQ(read_text(game_dir / "launcher_profiles.json"), R"({"profiles":{"x":{}}})");
}

TEST_F(InstallerRun, ExitCodesCancelAndTimeOut) {
  EXPECT_EQ(run(installer({{"exit", "3"}})).error().text(),
            "Forge installer --installClient завершился с кодом 3");
  EXPECT_EQ(run(installer({{"exit", "1"}}), "NeoForge").error().text(),
            "NeoForge installer --installClient завершился с кодом 1");
  EXPECT_NE(f.log_text().find("NeoForge: патч клиента"), std::string::npos);

  // Declared before the options and the thread that use it, so it is destroyed after both; the
  // jthread joins in its destructor.
  std::atomic<bool> flag{false};
  InstallerRunOptions options;
  options.cancel = flag;
  const auto slow = installer({{"sleep", "20000"}});
  std::jthread raise([&] {
    // The delay lets the installer get going first, so that the first run below is cancelled
    // midway.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flag.store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run(slow, "Forge", options).error().text(), "Отменено");
  // The jar sleeps for 20 seconds; ending in under 10 shows the process was stopped and not waited
  // for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(run(slow, "Forge", options).error().text(), "Отменено");  // raised before: not started

  // Fresh options, because the earlier ones still carry the raised flag and would answer with the
  // cancel text before any limit could pass.
  InstallerRunOptions short_limit;
  short_limit.timeout = std::chrono::seconds(1);
  EXPECT_EQ(run(slow, "Forge", short_limit).error().text(),
            "Forge installer: не завершился за 1 с, остановлен");

  EXPECT_TRUE(run_loader_installer(f.app, f.home.root() / "no-java", slow, game_dir, "Forge", {})
                  .error()
                  .starts_with("Forge installer: не удалось запустить: "));
  // The byte 0xFF cannot occur in UTF-8. The slash after it also ends the hex escape, which would
  // otherwise take in following hex digits.
  EXPECT_EQ(run_loader_installer(f.app, "/x/\xFF/java", slow, game_dir, "Forge", {}).error().text(),
            "Java: путь не UTF-8");
}

TEST_F(InstallerRun, OutputCheckWantsAFullClientAndTheInstallersProfile) {
  const json profile = {{"version", "1.20.1-forge-47.3.0"}};
  const auto jar = installer({}, profile);
  const fs::path client = game_dir / "libraries/net/minecraftforge/forge/1.20.1-47.3.0/c.jar";
  // The checks have an order: the client jar must exist, then be a full one, and then the profile
  // is looked for. Each write below removes one obstacle and uncovers the next.
  EXPECT_EQ(check_installer_output(jar, game_dir, client, "Forge").error().text(),
            "Forge: установщик не создал " + client.string());
  write_text(client, test::thin_client_jar_bytes());
  EXPECT_FALSE(check_installer_output(jar, game_dir, client, "Forge"));
  write_text(client, test::full_client_jar_bytes());
  // The profile's "version" value names both the folder and the file under versions.
  const fs::path written = game_dir / "versions/1.20.1-forge-47.3.0/1.20.1-forge-47.3.0.json";
  EXPECT_EQ(check_installer_output(jar, game_dir, client, "Forge").error().text(),
            "Forge: установщик не создал " + written.string());
  // An empty object is enough for the check to pass.
  write_text(written, "{}");
  EXPECT_TRUE(check_installer_output(jar, game_dir, client, "Forge"));
}

}  // namespace
}  // namespace vorn
