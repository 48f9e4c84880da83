/*
 * These tests install, replace, update and remove the launcher's own Java runtimes, mostly by
 * calling the registered commands against a local vendor server. An install asks the vendor,
 * downloads and checks the archive, unpacks it, and leaves a folder named by its key with a
 * `.qv-package` marker inside. The update check later compares that marker with the vendor's
 * build. Running games and downloads in progress are state shared across calls, and they decide
 * when a runtime may be touched. Refused and failed calls are checked for leftovers in the runtime
 * folder.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "launcher/base/console_bus.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/java/java_runtime.h"
#include "launcher/java/java_updates.h"
#include "launcher/java/java_vendors.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/java_test_util.h"
#include "support/java_vendor_fixture.h"
#include "support/tar_fixture.h"
#include "support/temp_home.h"

using namespace vorn;
namespace tj = vorn::test::java;
using nlohmann::json;

namespace {

// Each test gets its own home, vendor server and event-recording app. `vendors` is built from
// `home`, so `home` has to stay declared before it.
class JavaInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    cmd::register_all_commands();
    // Read after the reset, so that it names the runtime folder of this test's home and not of a
    // root remembered from before.
    dir = *java_runtimes_dir();
  }
  void TearDown() override { reset_data_root_for_tests(); }

  cmd::Answer call(const std::string& name, json args = json::object()) {
    return test::answer_of(app, name, args);
  }
  // `top` is the archive's single top folder and `release` is the version in the runtime's
  // `release` file. The build number a vendor announces, such as `17.0.11+9`, is given separately
  // to `offer`.
  std::string archive(const std::string& top, const std::string& release = "17.0.11") {
    return tj::build_runtime_archive(home.root(), top, tj::real_java17(), release);
  }
  // Folders in the runtime folder, hidden ones (work files) included.
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempHome home;
  tj::VendorFixture vendors{home};
  test::FakeApp app;
  fs::path dir;
};

}  // namespace

TEST_F(JavaInstall, TemurinInstallsWithProgressMarkerAndByteCount) {
  auto bytes = archive("jdk-17.0.11+9-jre");
  auto path = vendors.offer("temurin", "17.0.11+9", bytes);
  // Slows the archive down so that progress can be reported between start and end. A quarter plus
  // one byte, for example 251 of 1000, lets four pieces cover the whole and is not zero even for a
  // tiny archive.
  vendors.server.throttle(path, bytes.size() / 4 + 1, 150);
  // The counter covers the whole process, so the test looks at the difference. It may be larger
  // than the archive, hence `EXPECT_GE` below.
  const auto bytes_before = downloaded_bytes_total.load();

  auto a = call("java_install_vendor", {{"vendor", "temurin"}, {"major", 17}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");

  const fs::path rt = dir / "temurin-java17";
  EXPECT_TRUE(fs::is_regular_file(rt / "bin/java"));
  EXPECT_TRUE(fs::is_regular_file(rt / "release"));
  EXPECT_EQ(entries(), std::vector<std::string>{"temurin-java17"});  // no work files left
  // The marker is what later tells an update check which vendor and build this folder holds, so
  // its fields are checked one by one.
  auto marker = json::parse(tj::slurp(rt / ".qv-package"));
  EXPECT_EQ(marker["metaKey"], "temurin-java17");
  EXPECT_EQ(marker["vendor"], "temurin");
  EXPECT_EQ(marker["major"], 17);
  EXPECT_EQ(marker["javaExecutable"], (rt / "bin/java").string());
  EXPECT_EQ(marker["version"], "17.0.11+9");
  EXPECT_GE(downloaded_bytes_total.load() - bytes_before, bytes.size());

  auto progress = app.events_named("java-install-progress");
  ASSERT_GE(progress.size(), 3u);
  // The loop holds the events to one story: byte counts don't go back, the total stays the
  // archive's size, and no download event follows the first extract event.
  std::uint64_t last = 0;
  std::size_t downloads = 0;
  bool extract_seen = false;
  for (const auto& ev : progress) {
    if (ev.payload["phase"] == "download") {
      EXPECT_FALSE(extract_seen) << "download after extract";
      // The text is compared because key order counts here. A plain `nlohmann::json` would sort
      // `downloaded` before `phase`, so the payload has to keep the order of insertion.
      EXPECT_TRUE(ev.payload.dump().starts_with(R"({"phase":"download","downloaded":)"))
          << ev.payload.dump();
      auto d = ev.payload["downloaded"].get<std::uint64_t>();
      EXPECT_GE(d, last);
      last = d;
      EXPECT_EQ(ev.payload["total"], bytes.size());
      ++downloads;
    } else {
      // Unpacking has no byte count, and the two members are then sent as null instead of being
      // left out.
      EXPECT_EQ(ev.payload.dump(), R"({"phase":"extract","downloaded":null,"total":null})");
      extract_seen = true;
    }
  }
  EXPECT_TRUE(extract_seen);
  EXPECT_GE(downloads, 3u);  // the start, at least one while throttled, the end
  // The last download event must reach the full size, or a progress bar would stop short of its
  // end.
  EXPECT_EQ(last, bytes.size());
  EXPECT_EQ(app.events_named("java-runtimes-changed").size(), 1u);

  // The progress strip named the download and was cleared at the end.
  std::string keys;
  for (const auto& ev : app.events_named("console-progress")) keys += ev.payload.dump();
  EXPECT_NE(keys.find("progress.downloadingJava"), std::string::npos);
  EXPECT_NE(keys.find("progress.unpackingJava"), std::string::npos);
  EXPECT_FALSE(app.events_named("console-progress-clear").empty());
}

TEST_F(JavaInstall, EveryVendorInstallsThroughItsOwnService) {
  for (const char* vendor : {"zulu", "liberica", "sapmachine"}) {
    SCOPED_TRACE(vendor);
    // The version is given in the form used for that vendor: with `+10`, with `+9`, or without a
    // build number for `sapmachine`. The marker is therefore compared by its `17.0.11` start.
    std::string version = std::string(vendor) == "liberica" ? "17.0.11+10" : "17.0.11";
    if (std::string(vendor) == "zulu") version = "17.0.11+9";
    vendors.offer(vendor, version, archive(std::string(vendor) + "-17-jre"));
    auto a = call("java_install_vendor", {{"vendor", vendor}, {"major", 17}});
    ASSERT_TRUE(a.ok) << a.text;
    const fs::path rt = dir / (std::string(vendor) + "-java17");
    EXPECT_TRUE(fs::is_regular_file(rt / "bin/java"));
    auto marker = json::parse(tj::slurp(rt / ".qv-package"));
    EXPECT_EQ(marker["vendor"], vendor);
    EXPECT_TRUE(marker["version"].get<std::string>().starts_with("17.0.11")) << marker.dump();
  }
  // The three installs share a major but not a folder, because the key begins with the vendor.
  // None replaces another, and the list has three rows.
  auto rows = call("java_list_bundled_runtimes");
  ASSERT_TRUE(rows.ok) << rows.text;
  EXPECT_EQ(json::parse(rows.text).size(), 3u);
}

TEST_F(JavaInstall, WrongChecksumLeavesNothing) {
  for (const char* vendor : {"temurin", "liberica"}) {
    SCOPED_TRACE(vendor);
    auto bytes = archive("jre-bad");
    // The expected sum has the length that vendor uses, 40 hex digits for SHA-1 or 64 for SHA-256.
    // It is well formed and simply doesn't match, so the refusal comes from the comparison.
    std::string wrong =
        std::string(vendor) == "liberica" ? std::string(40, '0') : std::string(64, '0');
    vendors.offer(vendor, "17.0.11+9", bytes, wrong);
    auto a = call("java_install_vendor", {{"vendor", vendor}, {"major", 17}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Контрольная сумма JRE не совпала");
    // Checked inside the loop, so leftovers of the first vendor can't be mistaken for those of the
    // second.
    EXPECT_TRUE(entries().empty());
  }
  EXPECT_TRUE(app.events_named("java-runtimes-changed").empty());
}

TEST_F(JavaInstall, RefusesUnknownVendorsAndMissingMajors) {
  auto a = call("java_install_vendor", {{"vendor", "oracle"}, {"major", 17}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Неизвестный поставщик Java");
  auto b = call("java_install_vendor", {{"vendor", "sapmachine"}, {"major", 8}});
  ASSERT_FALSE(b.ok);
  EXPECT_TRUE(b.text.starts_with("В каталоге net.adoptium.java нет пакета java≥8")) << b.text;
  auto c = call("java_install_runtime", {{"metaKey", "temurin-jav21"}});
  ASSERT_FALSE(c.ok);
  EXPECT_EQ(c.text, "Некорректный ключ рантайма");
  // The three refusals are an unknown vendor, a major the vendor doesn't have, and a key that
  // cannot be read. They are decided before the network is used.
  EXPECT_EQ(vendors.server.requests().size(), 0u);
}

TEST_F(JavaInstall, DownloadFailuresNameTheRuntime) {
  auto bytes = archive("jdk-17.0.11+9-jre");
  auto path = vendors.offer("temurin", "17.0.11+9", bytes);
  // Replaces the archive's own answer and leaves the vendor's catalogue working. The failure thus
  // falls in the download step, whose message names the runtime.
  vendors.server.serve(path, "gone", 404);
  auto a = call("java_install_vendor", {{"vendor", "temurin"}, {"major", 17}});
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(a.text.starts_with("Не получилось скачать Eclipse Temurin 17: ")) << a.text;
  EXPECT_TRUE(entries().empty());
}

TEST_F(JavaInstall, ASecondDownloadOfTheSameRuntimeIsRefused) {
  auto bytes = archive("jdk-17.0.11+9-jre");
  auto path = vendors.offer("temurin", "17.0.11+9", bytes);
  // The first download must still be running when the second call arrives, so it is stretched over
  // many small pieces.
  vendors.server.throttle(path, bytes.size() / 8 + 1, 200);
  auto first = std::async(std::launch::async, [&] {
    return call("java_install_vendor", {{"vendor", "temurin"}, {"major", 17}});
  });
  // Waits until the other thread has marked the key as downloading, at most 200 × 10 ms = 2 s.
  // Without the wait the second call could come first and be the one that is accepted. If the
  // assertion below fails, the future's destructor still waits for the thread before the fixture
  // goes away.
  for (int i = 0; i < 200 && !runtime_download_running("temurin-java17"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(runtime_download_running("temurin-java17"));
  auto second = call("java_install_vendor", {{"vendor", "temurin"}, {"major", 17}});
  ASSERT_FALSE(second.ok);
  EXPECT_EQ(second.text, "Эта Java уже скачивается");
  // The blanks around the key are trimmed before the lookup, so this counts as the same runtime
  // even though it comes through another command.
  auto again = call("java_install_runtime", {{"metaKey", " temurin-java17 "}});
  EXPECT_EQ(again.text, "Эта Java уже скачивается");
  auto done = first.get();
  EXPECT_TRUE(done.ok) << done.text;
  // The mark is gone once the call has returned; if it stayed, this runtime could not be installed
  // again.
  EXPECT_FALSE(runtime_download_running("temurin-java17"));
}

TEST_F(JavaInstall, ARunningGameKeepsItsRuntime) {
  auto bytes = archive("jdk-17.0.11+9-jre");
  vendors.offer("temurin", "17.0.11+9", bytes);
  ASSERT_TRUE(call("java_install_vendor", {{"vendor", "temurin"}, {"major", 17}}).ok);
  RunningGame g;
  g.row_id = "fake-1.0";
  g.version_id = "fake-1.0";
  // The executable's path ties the game to the runtime: a folder counts as in use while a
  // registered game runs the Java inside it.
  g.java_executable = dir / "temurin-java17/bin/java";
  g.pid = 31337;
  auto id = running_games_add(g);
  // The install above made requests of its own. Clearing them lets the zero below speak for the
  // two refused calls.
  vendors.server.clear_requests();

  const std::string in_use =
      "Эта Java сейчас работает в запущенной игре — закрой игру и попробуй ещё раз";
  auto removed = call("java_remove_bundled_runtime", {{"metaKey", "temurin-java17"}});
  EXPECT_FALSE(removed.ok);
  EXPECT_EQ(removed.text, in_use);
  auto replaced = call("java_install_runtime", {{"metaKey", "temurin-java17"}});
  EXPECT_FALSE(replaced.ok);
  EXPECT_EQ(replaced.text, in_use);
  EXPECT_TRUE(fs::is_regular_file(dir / "temurin-java17/bin/java"));
  EXPECT_EQ(vendors.server.requests().size(), 0u);  // nothing fetched for nothing
  // The refusal is logged with the folder and the process id, so that the log tells which game
  // held the runtime.
  const std::string log = tj::slurp(*logs_dir() / "latest.log");
  EXPECT_NE(log.find("Удаление Java " + (dir / "temurin-java17").string()), std::string::npos)
      << log;
  EXPECT_NE(log.find("(PID 31337)"), std::string::npos) << log;

  // Once the game is off the list the same call succeeds, which shows that the refusal came from
  // the game and left nothing locked.
  running_games_remove(id);
  auto ok = call("java_remove_bundled_runtime", {{"metaKey", "temurin-java17"}});
  EXPECT_TRUE(ok.ok) << ok.text;
  EXPECT_EQ(ok.text, "null");
  EXPECT_FALSE(fs::exists(dir / "temurin-java17"));
  // Removing a runtime that is already gone is a success, not an error.
  EXPECT_EQ(call("java_remove_bundled_runtime", {{"metaKey", "temurin-java17"}}).text, "null");
}

TEST_F(JavaInstall, ReinstallReplacesTheRuntimeOfABareKey) {
  // The key `java17` names no vendor, and the build is taken from Temurin. The folder and the
  // marker keep the bare key, so the reinstall doesn't add a `temurin-java17` next to it.
  tj::make_wrapper_runtime(dir / "java17", tj::real_java17(), "17.0.1");
  test::write_text(dir / "java17/old-file", "x");
  vendors.offer("temurin", "17.0.11+9", archive("jdk-17.0.11+9-jre"));
  auto a = call("java_install_runtime", {{"metaKey", "java17"}});
  ASSERT_TRUE(a.ok) << a.text;
  // The old folder is replaced as a whole. Unpacking over it would have left `old-file` among the
  // new build's files.
  EXPECT_FALSE(fs::exists(dir / "java17/old-file"));
  EXPECT_EQ(read_runtime_release(dir / "java17"), "17.0.11");
  EXPECT_EQ(json::parse(tj::slurp(dir / "java17/.qv-package"))["metaKey"], "java17");
  EXPECT_EQ(entries(), std::vector<std::string>{"java17"});
}

TEST_F(JavaInstall, AnArchiveWithoutJavaIsRefused) {
  fs::path parent = home.root() / "pack-empty";
  // The archive is intact but holds just a README, so the refusal comes from looking for
  // `bin/java` in the unpacked files, and the unpacked folder must be cleared away too.
  test::write_text(parent / "jdk-x/README", "nothing here");
  auto bytes = tj::slurp(tj::make_tar_gz(parent, "jdk-x", home.root() / "empty.tar.gz"));
  vendors.offer("temurin", "17.0.11+9", bytes);
  auto a = call("java_install_vendor", {{"vendor", "temurin"}, {"major", 17}});
  ASSERT_FALSE(a.ok);
  EXPECT_NE(a.text.find("нет bin/java"), std::string::npos) << a.text;
  EXPECT_TRUE(entries().empty());
}

// ---- The update check ----

namespace {

// Puts a runtime in place without the network. `version` goes into the marker while the `release`
// file says 17.0.10 in any case, so the two can differ. The function returns void because
// `ASSERT_TRUE` needs that, and a failure there ends this helper, not the calling test.
void place_installed(const fs::path& dir, const std::string& key, const std::string& vendor,
                     const std::string& version) {
  tj::make_wrapper_runtime(dir / key, tj::real_java17(), "17.0.10");
  RuntimeMarker m{key, vendor, 17, (dir / key / "bin/java").string(), version};
  ASSERT_TRUE(write_runtime_marker(dir / key, m).has_value());
}

}  // namespace

TEST_F(JavaInstall, UpdateCheckReplacesOlderBuilds) {
  // Temurin goes from 17.0.10+7 to 17.0.11+9 and is updated. Liberica's marker already says
  // 17.0.11+10, the build on offer, so it is fresh even though its `release` file says 17.0.10:
  // the marker decides.
  place_installed(dir, "temurin-java17", "temurin", "17.0.10+7");
  place_installed(dir, "liberica-java17", "liberica", "17.0.11+10");
  vendors.offer("temurin", "17.0.11+9", archive("jdk-17.0.11+9-jre"));
  vendors.offer("liberica", "17.0.11+10", archive("liberica-jre"));
  // No Zulu runtime is installed, so its outage must not appear under `failed`. The check deals
  // with the vendors of installed runtimes.
  vendors.down("zulu");

  auto a = call("java_updates_check_now");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(json::parse(a.text), (json{{"updated", {"Eclipse Temurin 17"}},
                                       {"fresh", {"BellSoft Liberica 17"}},
                                       {"busy", json::array()},
                                       {"failed", json::array()}}));
  EXPECT_EQ(json::parse(tj::slurp(dir / "temurin-java17/.qv-package"))["version"], "17.0.11+9");
  EXPECT_EQ(read_runtime_release(dir / "temurin-java17"), "17.0.11");
  // One runtime was replaced and one was left alone, so a single change event is expected.
  EXPECT_EQ(app.events_named("java-runtimes-changed").size(), 1u);
  EXPECT_FALSE(app.events_named("java-install-progress").empty());
  EXPECT_NE(tj::slurp(*logs_dir() / "latest.log").find("(игрок нажал «Проверить»)"),
            std::string::npos);
  for (const auto& ev : app.events_named("console-progress"))  // a background job's strip stays
    EXPECT_EQ(ev.payload.dump().find("Java"), std::string::npos) << ev.payload.dump();

  // Again: nothing newer now.
  auto b = call("java_updates_check_now");
  // The update wrote the new version into the marker, so both runtimes now match their vendors.
  EXPECT_EQ(json::parse(b.text)["fresh"].size(), 2u);
}

TEST_F(JavaInstall, UpdateCheckFilesOutagesAndRunningGames) {
  place_installed(dir, "temurin-java17", "temurin", "17.0.10+7");
  place_installed(dir, "zulu-java17", "zulu", "17.0.10+7");
  // A newer build is on offer, so without the game this runtime would be updated. That makes
  // `busy` the effect of the game and not of a missing update.
  vendors.offer("temurin", "17.0.11+9", archive("jdk-17.0.11+9-jre"));
  vendors.down("zulu");
  RunningGame g;
  g.java_executable = dir / "temurin-java17/bin/java";
  g.pid = 777;
  auto id = running_games_add(g);

  auto a = call("java_updates_check_now");
  // The game is taken off before the first assertion, because a failing `ASSERT_TRUE` leaves the
  // test and the process-wide list would keep the entry for later tests.
  running_games_remove(id);
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(json::parse(a.text), (json{{"updated", json::array()},
                                       {"fresh", json::array()},
                                       {"busy", {"Eclipse Temurin 17"}},
                                       {"failed", {"Azul Zulu 17"}}}));
  // The old version in the marker shows that the runtime in use was left as it was.
  EXPECT_EQ(json::parse(tj::slurp(dir / "temurin-java17/.qv-package"))["version"], "17.0.10+7");
  EXPECT_TRUE(app.events_named("java-runtimes-changed").empty());
}

// The install refuses to replace a runtime a game started on while its new build was on its
// way; the report files that as busy (a refusal), not as a vendor that failed.
TEST_F(JavaInstall, ARuntimeAGameStartsOnDuringItsUpdateIsBusy) {
  place_installed(dir, "temurin-java17", "temurin", "17.0.10+7");
  auto bytes = archive("jdk-17.0.11+9-jre");
  auto path = vendors.offer("temurin", "17.0.11+9", bytes);
  vendors.server.throttle(path, bytes.size() / 8 + 1, 200);
  auto check = std::async(std::launch::async, [&] { return call("java_updates_check_now"); });
  // Waits up to 500 × 10 ms = 5 s, since the check has to ask the vendor before its download
  // begins.
  for (int i = 0; i < 500 && !runtime_download_running("temurin-java17"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(runtime_download_running("temurin-java17"));
  // The game appears after the download has started, so a look at the running games before the
  // download would miss it. The refusal has to come from a second look just before the folder is
  // replaced.
  RunningGame g;
  g.java_executable = dir / "temurin-java17/bin/java";
  g.pid = 4242;
  auto id = running_games_add(g);

  auto a = check.get();
  running_games_remove(id);
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(json::parse(a.text), (json{{"updated", json::array()},
                                       {"fresh", json::array()},
                                       {"busy", {"Eclipse Temurin 17"}},
                                       {"failed", json::array()}}));
  EXPECT_EQ(json::parse(tj::slurp(dir / "temurin-java17/.qv-package"))["version"], "17.0.10+7");
}

TEST_F(JavaInstall, AnArchiveThatEscapesItsFolderIsRefused) {
  // A vendor archive whose entry climbs out of the unpack folder.
  const fs::path out = home.root() / "evil.tar.gz";
  ASSERT_NO_FATAL_FAILURE(
      test::write_tar_gz(out, {{"jdk/bin/java", 'f', "#!/bin/sh\n", 0755},
                               {"jdk/../../escaped.txt", 'f', "#!/bin/sh\n", 0755}}));
  vendors.offer("temurin", "17.0.11+9", tj::slurp(out));
  auto a = call("java_install_vendor", {{"vendor", "temurin"}, {"major", 17}});
  ASSERT_FALSE(a.ok);
  // Both the runtime folder and its parent are checked, so a file that climbed out by one level is
  // noticed whether unpacking happens in `dir` or in a folder below it.
  EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escaped.txt"));
  EXPECT_TRUE(entries().empty());
}

TEST_F(JavaInstall, ACancelledInstallStopsWithoutARuntime) {
  vendors.offer("temurin", "17.0.11+9", archive("jdk-17.0.11+9-jre"));
  std::atomic<bool> cancel{true};
  RuntimeInstallOptions options;
  options.cancel = cancel;
  // The install function is called directly here, because the cancel flag is handed over in its
  // options and the command's arguments have no place for it.
  auto client = java_http_client();
  auto r = install_launcher_runtime(app, client, "temurin", 17, options);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Отменено");
  EXPECT_TRUE(entries().empty());
  // A cancel must also release the download mark, or the next attempt would be told that this Java
  // is already being downloaded.
  EXPECT_FALSE(runtime_download_running("temurin-java17"));
}
