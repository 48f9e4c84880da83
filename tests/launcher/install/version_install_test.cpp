// The install head: its start and end on the progress strip, its cancel (the shared flag or a
// job's own token, answered by kind), and one install of an id at a time, in one process and
// across processes.
#include "launcher/install/version_install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "launcher/base/operation_cancel.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "support/cmd_runner.h"
#include "support/commands.h"
#include "support/install_mirror.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::InstallMirror;
using test::progress_keys;
using test::read_text;
using namespace std::chrono_literals;

TEST(VersionInstall, CancelAnswersCancelledAndARerunCompletes) {
  InstallMirror m;
  m.publish(/*asset_delay_ms=*/30);
  std::atomic<bool> once{false};
  m.app.on_event = [&](const test::RecordedEvent& e) {
    if (e.name == "console-progress" && e.payload.value("key", "") == "progress.assetsBytes" &&
        !once.exchange(true))
      test::answer_of(m.app, "minecraft_operation_cancel", json::object());
  };
  cmd::register_all_commands();
  auto r = m.install();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Отменено");
  EXPECT_EQ(progress_keys(m.app).back(), "clear");
  EXPECT_NE(m.log_text().find("Запрошена отмена операции"), std::string::npos);
  EXPECT_TRUE(operation_cancel_requested.load());  // stays raised until the next start

  m.app.on_event = nullptr;
  ASSERT_EQ(m.install(), Result<void>{});
  for (const auto& [h, body] : m.assets)
    EXPECT_EQ(read_text(m.games() / "assets/objects" / h.substr(0, 2) / h), body);
}

// A stopped install keeps its files for the next one, but nothing the player looks at takes it
// for ready (the installed-version queries, the library's row) until an install reaches its
// end. Stopping a repair of a whole version leaves it whole; an install that fails before its
// first file leaves no folder.
TEST(VersionInstall, AnInstallThatDidNotFinishIsMarkedUntilItsLastStep) {
  InstallMirror m;
  m.publish(/*asset_delay_ms=*/30);
  cmd::register_all_commands();
  std::atomic<bool> once{false};
  m.app.on_event = [&](const test::RecordedEvent& e) {
    if (e.name == "console-progress" && e.payload.value("key", "") == "progress.assetsBytes" &&
        !once.exchange(true))
      test::answer_of(m.app, "minecraft_operation_cancel", json::object());
  };
  const auto value = [&](std::string_view cmd, std::string_view args = "{}") {
    const cmd::Answer a = test::call(m.app, cmd, args);
    EXPECT_TRUE(a.ok) << a.text;
    return json::parse(a.text, nullptr, false);
  };
  const auto row_unfinished = [&] {
    const json listed = value("instances_list");
    for (const auto& r : listed["rows"])
      if (r["rowId"] == "1.21") return r["unfinished"];
    return json();
  };
  const std::string asked = R"({"versionId": "1.21"})";

  ASSERT_EQ(m.install(), Result<void>(core::cancelled()));
  // The document and the jar are in place, the assets are not all there.
  EXPECT_TRUE(*game_version_installed("1.21", std::nullopt));
  EXPECT_EQ(value("launcher_version_installed", asked), false);
  EXPECT_EQ(value("launcher_installed_version_ids"), json::array());
  EXPECT_EQ(row_unfinished(), true);

  m.app.on_event = nullptr;
  ASSERT_EQ(m.install(), Result<void>{});
  EXPECT_EQ(value("launcher_version_installed", asked), true);
  EXPECT_EQ(value("launcher_installed_version_ids"), json::array({"1.21"}));
  EXPECT_EQ(row_unfinished(), false);
  EXPECT_FALSE(fs::exists(version_unfinished_mark(m.games(), "1.21")));

  // A repair of the whole version, stopped at its asset stage, does not mark it.
  once = false;
  m.app.on_event = [&](const test::RecordedEvent& e) {
    if (e.name == "console-progress" && e.payload.value("key", "") == "progress.assetsBytes" &&
        !once.exchange(true))
      test::answer_of(m.app, "minecraft_operation_cancel", json::object());
  };
  ASSERT_EQ(m.install(), Result<void>(core::cancelled()));
  m.app.on_event = nullptr;
  EXPECT_EQ(value("launcher_version_installed", asked), true);
  EXPECT_EQ(row_unfinished(), false);

  // No such version in the listing: nothing is left of the attempt.
  ASSERT_FALSE(m.install("9.99").has_value());
  EXPECT_FALSE(fs::exists(m.games() / "versions/9.99"));
}

// A job of its own stops its install mid-download; what reaches it is a cancel by
// kind, which is what it decides by.
TEST(VersionInstall, ACancelDeepInAnInstallReachesTheHeadAsACancel) {
  InstallMirror m;
  m.publish(/*asset_delay_ms=*/30);
  std::atomic<bool> stop{false};
  m.app.on_event = [&](const test::RecordedEvent& e) {
    if (e.name == "console-progress" && e.payload.value("key", "") == "progress.assetsBytes")
      stop = true;
  };
  HomePersist settings;
  auto r = install_version_under(m.app, "1.21", settings, InstallRequest{core::CancelToken(stop)});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled)) << r.error();
  EXPECT_EQ(r.error().text(), "Отменено");
  EXPECT_FALSE(operation_cancel_requested.load());  // the shared flag had no part in it
}

TEST(VersionInstall, ASecondInstallOfTheSameVersionWaitsForTheFirst) {
  InstallMirror m;
  m.publish(/*asset_delay_ms=*/5);
  HomePersist settings;
  test::FakeApp other;
  auto first = std::async(std::launch::async,
                          [&] { return begin_version_install(m.app, "1.21", settings); });
  auto second = std::async(std::launch::async,
                           [&] { return begin_version_install(other, "1.21", settings); });
  EXPECT_EQ(first.get(), Result<void>{});
  EXPECT_EQ(second.get(), Result<void>{});
  EXPECT_EQ(m.server.hits("/piston-data.mojang.com/v1/objects/c/client.jar"), 1u);
  for (const auto& [h, body] : m.assets)
    EXPECT_EQ(m.server.hits("/resources.download.minecraft.net/" + h.substr(0, 2) + "/" + h), 1u);
}

// A vorn-cmd process installing the version, its output dropped; the caller waits for it.
pid_t start_install_process() {
  const std::string program = test::vorn_cmd_path().string();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(program.c_str(), program.c_str(), "minecraft_install_vanilla",
            R"({"versionId":"1.21"})", nullptr);
    ::_exit(127);
  }
  return child;
}

// Temporary and lock files left anywhere in the game folder.
std::vector<std::string> leftovers(const fs::path& games) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(games)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".part") || name.ends_with(".lock") || name.ends_with(".new"))
      out.push_back(name);
  }
  return out;
}

TEST(VersionInstall, TwoLauncherProcessesInstallOneVersionOnceAndAKilledOneLeavesNoBadJar) {
  InstallMirror m;
  m.publish();
  cmd::register_all_commands();
  const std::string jar_route = "/piston-data.mojang.com/v1/objects/c/client.jar";
  const fs::path jar = m.games() / "versions/1.21/1.21.jar";
  // Served slowly, so that the two are at it at once.
  m.server.throttle(jar_route, 8192, 20);
  {
    // Side by side: both answer, and the second finds the first one's files.
    auto other = std::async(std::launch::async, [&] {
      return test::run_command(test::Through::Harness, m.app, test::vorn_cmd_path(),
                               "minecraft_install_vanilla", R"({"versionId":"1.21"})");
    });
    auto mine = test::run_command(test::Through::Harness, m.app, test::vorn_cmd_path(),
                                  "minecraft_install_vanilla", R"({"versionId":"1.21"})");
    auto theirs = other.get();
    EXPECT_TRUE(mine.ok) << mine.text;
    EXPECT_TRUE(theirs.ok) << theirs.text;
    EXPECT_EQ(read_text(jar), m.client_jar);
    EXPECT_EQ(m.server.hits(jar_route), 1u);
    EXPECT_EQ(leftovers(m.games()), std::vector<std::string>{});
  }

  // Once more from nothing, the first writer killed while the jar streams.
  fs::remove_all(m.games() / "versions");
  m.server.clear_requests();
  const pid_t killed = start_install_process();
  ASSERT_GT(killed, 0);
  for (int i = 0; i < 1000 && m.server.in_flight() == 0 && m.server.hits(jar_route) == 0; ++i)
    std::this_thread::sleep_for(10ms);
  while (m.server.hits(jar_route) == 0 && ::waitpid(killed, nullptr, WNOHANG) == 0)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(m.server.hits(jar_route), 1u) << "the first install never asked for the jar";
  auto second = std::async(std::launch::async, [&] {
    return test::run_command(test::Through::Harness, m.app, test::vorn_cmd_path(),
                             "minecraft_install_vanilla", R"({"versionId":"1.21"})");
  });
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  auto answer = second.get();
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(read_text(jar), m.client_jar);
  EXPECT_EQ(
      cmd::call_blocking(m.app, "launcher_version_installed", json{{"versionId", "1.21"}}).text,
      "true");
  // The killed writer's temporary file and locks are gone with it.
  EXPECT_EQ(leftovers(m.games()), std::vector<std::string>{});
}

TEST(VersionInstall, ACancelEndsAnInstallWhoseManifestNeverComes) {
  InstallMirror m;
  m.publish();
  m.server.delay(m.manifest_path, 120000);
  cmd::register_all_commands();
  auto install = std::async(std::launch::async, [&] { return m.install(); });
  for (int i = 0; i < 500 && m.server.in_flight() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(m.server.in_flight(), 1);
  cmd::call_blocking(m.app, "minecraft_operation_cancel", json::object());
  // Long before the request's own time-out.
  ASSERT_EQ(install.wait_for(10s), std::future_status::ready);
  auto r = install.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Отменено");
  operation_cancel_requested.store(false);
}

// The cancel rises while a stage is already failing under its own words (here the game folder,
// a file, cannot be made): the head answers the cancel, which is what the player asked for.
TEST(VersionInstall, AnInstallCancelledWhileAStageFailsReportsTheCancel) {
  InstallMirror m;
  m.publish();
  test::write_text(m.home.root() / "not-a-folder", "a file");
  HomePersist settings;
  settings.minecraft_directory = (m.home.root() / "not-a-folder").string();

  const auto failed = install_version_under(m.app, "1.21", settings, InstallRequest{});
  ASSERT_FALSE(failed.has_value());
  ASSERT_FALSE(failed.error().is(ErrorKind::Cancelled)) << failed.error();

  std::atomic<bool> stop{false};
  m.app.on_event = [&](const test::RecordedEvent& e) {
    if (e.name == "console-progress" && e.payload.value("key", "") == "progress.init") stop = true;
  };
  const auto r = install_version_under(m.app, "1.21", settings, InstallRequest{stop});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled)) << r.error();
  EXPECT_EQ(r.error().text(), "Отменено");
  EXPECT_EQ(progress_keys(m.app).back(), "clear");
}

// An install that is a stage of a longer road stops on the road's cancel: the road's job, not
// a fresh one and not the shared flag, which stays down.
TEST(VersionInstall, TheRoadsCancelReachesTheInstallStage) {
  InstallMirror m;
  m.publish(/*asset_delay_ms=*/30);
  HomePersist settings;
  std::atomic<bool> stop{false};
  m.app.on_event = [&](const test::RecordedEvent& e) {
    if (e.name == "console-progress" && e.payload.value("key", "") == "progress.assetsBytes")
      stop = true;
  };
  const VersionRoad road = *open_version_road(JobContext{m.app, stop, "launch"}, settings);
  const auto r = install_version_on(road, "1.21");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled)) << r.error();
  EXPECT_FALSE(operation_cancel_requested.load());
  EXPECT_EQ(m.log_text().find("Установка версии 1.21 выполнена успешно"), std::string::npos);
}

}  // namespace
}  // namespace vorn
