/*
 * These tests check how `probe_java` remembers what a Java said about itself and when it has to
 * start that Java again. Wrapper scripts append to a `runs.txt` when they run, so a test compares
 * the answer with the number of launches it cost. Answers live in memory and in the JSON file that
 * also holds the system scan. `java_probe_forget_for_tests` drops the memory half, which lets one
 * process act as a freshly started one reading the file.
 */
#include "launcher/java/java_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "launcher/base/storage.h"
#include "launcher/java/java_resolve.h"
#include "support/java_test_util.h"
#include "support/temp_home.h"

using namespace vorn;
namespace tj = vorn::test::java;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

fs::file_time_type hours_ago(int n) {
  return fs::file_time_type::clock::now() - std::chrono::hours(n);
}

class JavaProbeTest : public ::testing::Test {
 protected:
  // The data root and the probe memory outlive a single test in this process, so both are cleared
  // before and after. Otherwise a test could get answers, or a cache path, that belong to another
  // test's home.
  void SetUp() override {
    reset_data_root_for_tests();
    java_probe_forget_for_tests();
  }
  void TearDown() override {
    java_probe_forget_for_tests();
    reset_data_root_for_tests();
  }
  // A wrapper Java that counts its runs, last written an hour ago (not just now).
  fs::path make_java(const std::string& name, const fs::path& real = tj::real_java17()) {
    const fs::path dir = home.root() / name;
    tj::make_wrapper_runtime(dir, real, std::nullopt, dir / "runs.txt");
    // This has to come after the wrapper is written, because writing sets the time to now, and
    // answers about a just-written Java are not kept.
    fs::last_write_time(dir / "bin/java", hours_ago(1));
    return dir / "bin/java";
  }
  // `exe` must have the shape `<dir>/bin/java`: two steps up lead to the folder where `make_java`
  // puts the counter.
  static int runs(const fs::path& exe) {
    return tj::run_count(exe.parent_path().parent_path() / "runs.txt");
  }
  json cache_file() { return json::parse(tj::slurp(*system_java_cache_path())); }

  test::TempHome home;
};

}  // namespace

TEST_F(JavaProbeTest, AnUnchangedJavaIsAskedOnceAndAChangedOneAgain) {
  const fs::path exe = make_java("jdk");
  auto first = probe_java(exe, false);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->major, 17u);
  EXPECT_EQ(runs(exe), 1);
  EXPECT_EQ(probe_java(exe, false)->major, 17u);
  EXPECT_EQ(runs(exe), 1);
  // The word size is asked only when wanted, and then once (a script is no ELF: the JVM says).
  EXPECT_EQ(probe_java(exe, true)->bits64, std::optional<bool>(true));
  EXPECT_EQ(runs(exe), 2);
  EXPECT_EQ(probe_java(exe, true)->bits64, std::optional<bool>(true));
  EXPECT_EQ(runs(exe), 2);

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // Both cases keep the path and the reported major, so a new run can come only from the changed
  // file data. The second one puts the old time back after appending a line, which leaves the size
  // as the one difference of the two.
  const Case cases[] = {
      {"another modification time", [&] { fs::last_write_time(exe, hours_ago(2)); }},
      {"another size, the same time",
       [&] {
         const auto written = fs::last_write_time(exe);
         test::write_text(exe, tj::slurp(exe) + "# patched\n");
         fs::last_write_time(exe, written);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter goes on from the earlier calls, so each case measures from its own start: 2 to 3
    // for the time, then 3 to 4 for the size.
    const int before = runs(exe);
    c.change();
    EXPECT_EQ(probe_java(exe, false)->major, 17u);
    EXPECT_EQ(runs(exe), before + 1);
    EXPECT_EQ(probe_java(exe, false)->major, 17u);
    EXPECT_EQ(runs(exe), before + 1);
  }
}

TEST_F(JavaProbeTest, ALinkIsAskedAboutTheJavaItNames) {
  const fs::path j17 = make_java("jdk17");
  const fs::path j25 = make_java("jdk25", tj::real_java25());
  const fs::path link = home.root() / "bin/java";
  fs::create_directories(link.parent_path());
  fs::create_symlink(j17, link);
  EXPECT_EQ(probe_java(link, false)->major, 17u);
  // The link keeps its path but now names another Java. An answer stored under the link's own path
  // would still say 17 here.
  fs::remove(link);
  fs::create_symlink(j25, link);
  EXPECT_EQ(probe_java(link, false)->major, 25u);
  EXPECT_EQ(probe_java(j25, false)->major, 25u);
  // The link and the direct path led to the same file, so two probes cost a single run.
  EXPECT_EQ(runs(j25), 1);
}

TEST_F(JavaProbeTest, JustWrittenOrBrokenJavasAreAskedEveryTime) {
  // Written just now: a second write in the same tick of the file clock would keep its time.
  const fs::path dir = home.root() / "fresh";
  tj::make_wrapper_runtime(dir, tj::real_java17(), std::nullopt, dir / "runs.txt");
  EXPECT_EQ(probe_java(dir / "bin/java", false)->major, 17u);
  EXPECT_EQ(probe_java(dir / "bin/java", false)->major, 17u);
  EXPECT_EQ(runs(dir / "bin/java"), 2);

  const fs::path broken = home.root() / "broken/bin/java";
  test::write_text(broken, "#!/bin/sh\necho run >> '" + (home.root() / "broken/runs.txt").string() +
                               "'\nexit 1\n");
  fs::permissions(broken, fs::perms::owner_all);
  // An hour-old time rules out the just-written rule, so the second run below is due to the
  // failure alone.
  fs::last_write_time(broken, hours_ago(1));
  EXPECT_FALSE(probe_java(broken, true).has_value());
  EXPECT_FALSE(probe_java(broken, true).has_value());
  // Two probes make two runs even though the word size was wanted too: after a failed first run
  // the probe does not go on to a second question.
  EXPECT_EQ(runs(broken), 2);
  EXPECT_FALSE(probe_java(home.root() / "no/such/java", false).has_value());
}

TEST_F(JavaProbeTest, TheAnswersLastInTheJavaCacheFileBesideTheScan) {
  // The scan's own members, as every build writes and reads them.
  const fs::path scanned = make_java("scanned");
  home.set_env("JAVA_HOME", scanned.parent_path().parent_path().string());
  auto scan = java_resolve_scan_system(true);
  ASSERT_TRUE(scan.has_value()) << scan.error();
  // Dumping and parsing turns the scan into plain JSON, comparable member by member with what the
  // file holds.
  const json scan_json = json::parse(to_json(*scan).dump());

  const fs::path exe = make_java("jdk");
  ASSERT_TRUE(probe_java(exe, true).has_value());
  ASSERT_EQ(runs(exe), 2);
  json file = cache_file();
  EXPECT_EQ(file["installations"], scan_json["installations"]);
  EXPECT_EQ(file["scannedAt"], scan_json["scannedAt"]);
  ASSERT_TRUE(file["probes"].is_array());
  // The entry is looked up by canonical path, the form in which the probe stores it, so its
  // position in the array doesn't matter.
  const auto entry = std::find_if(file["probes"].begin(), file["probes"].end(), [&](const json& e) {
    return e["path"] == fs::canonical(exe).string();
  });
  ASSERT_NE(entry, file["probes"].end()) << file.dump();
  EXPECT_EQ((*entry)["size"], fs::file_size(exe));
  EXPECT_EQ((*entry)["major"], 17);
  EXPECT_EQ((*entry)["bits64"], true);

  // A new process (memory forgotten) takes the answers from the file.
  java_probe_forget_for_tests();
  EXPECT_EQ(probe_java(exe, true)->major, 17u);
  EXPECT_EQ(runs(exe), 2);

  // The cached scan is still answered from the file, and a new scan keeps the answers.
  const int scan_runs = runs(scanned);
  // A cached scan must start no Java, hence the unchanged count. The forced scan after it rewrites
  // the file and has to carry the `probes` member over as it was.
  auto cached = java_resolve_scan_system(false);
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(json::parse(to_json(*cached).dump()), scan_json);
  EXPECT_EQ(runs(scanned), scan_runs);
  ASSERT_TRUE(java_resolve_scan_system(true).has_value());
  EXPECT_EQ(cache_file()["probes"], file["probes"]);

  // A file an older build wrote (the scan only) is read and extended.
  test::write_text(*system_java_cache_path(), scan_json.dump());
  java_probe_forget_for_tests();
  EXPECT_EQ(probe_java(exe, false)->major, 17u);
  // The rewritten file has no answers and the memory is empty, so the Java is asked once more: 2
  // becomes 3. The word size isn't wanted this time, which saves a fourth run.
  EXPECT_EQ(runs(exe), 3);
  file = cache_file();
  EXPECT_EQ(file["installations"], scan_json["installations"]);
  EXPECT_EQ(file["probes"].size(), 1u);
}
