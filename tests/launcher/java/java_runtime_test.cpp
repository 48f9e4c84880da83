/*
 * Checks how runtime keys, version banners and release files are parsed, and how the launcher's
 * own Java folders are listed, marked and removed. The parser tests run tables of texts, while the
 * folder tests build runtimes under a temporary home around a real Java 17 or 25, because listing
 * runs each java to learn its major. Removal also depends on the process-wide list of running
 * games, so a game added there has to be taken out before its runtime can go.
 */
#include "launcher/java/java_runtime.h"

#include <gtest/gtest.h>

#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/java/java_vendors.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/java_test_util.h"
#include "support/temp_home.h"

using namespace vorn;
namespace tj = vorn::test::java;

namespace {

// The data root is reset before the folder is looked up, so the lookup starts afresh in this
// test's home, and again in TearDown, which runs while the home member still exists.
class JavaRuntimeFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    auto d = java_runtimes_dir();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty dir.
    ASSERT_TRUE(d.has_value()) << d.error();
    dir = *d;
  }
  void TearDown() override { reset_data_root_for_tests(); }
  test::TempHome home;
  fs::path dir;
};

}  // namespace

// The whole text has to match: a known lower-case vendor is optional, and the number has one to
// three digits, so java100 passes and java1234 does not. A trailing space or letter is enough for
// a refusal.
TEST(RuntimeKey, AcceptsVendorAndBareFormsOnly) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::string> vendor;
    std::uint32_t major;
  };
  const Case cases[] = {
      {"temurin-java21", true, "temurin", 21},
      {"java17", true, std::nullopt, 17},
      {"sapmachine-java8", true, "sapmachine", 8},
      {"zulu-java100", true, "zulu", 100},
      {"liberica-java11", true, "liberica", 11},
      {"oracle-java21", false, {}, 0},
      {"temurin-21", false, {}, 0},
      {"java", false, {}, 0},
      {"java1234", false, {}, 0},
      {"temurin-jav21", false, {}, 0},
      {"java17 ", false, {}, 0},
      {"Temurin-java21", false, {}, 0},
      {"java-17", false, {}, 0},
      {"temurin-java21x", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto k = parse_runtime_key(c.text);
    ASSERT_EQ(k.has_value(), c.ok);
    // A refused text leaves no key to look into, so the vendor and major in those rows are never
    // compared.
    if (!c.ok) continue;
    EXPECT_EQ(k->vendor, c.vendor);
    EXPECT_EQ(k->major, c.major);
  }
}

// The old numbering puts the major second, so 1.8.0_392 gives 8, while 17.0.15 gives 17. A suffix
// such as -ea ends the number, and an empty quoted version gives nothing instead of zero.
TEST(JavaVersionBanner, FindsTheMajor) {
  struct Case {
    const char* banner;
    std::optional<std::uint32_t> major;
  };
  const Case cases[] = {
      {"openjdk version \"17.0.15\" 2025-04-15\nOpenJDK Runtime Environment", 17},
      {"java version \"1.8.0_392\"\nJava(TM) SE Runtime Environment", 8},
      {"openjdk version \"21\" 2023-09-19", 21},
      {"openjdk version \"25-ea\" 2025-09-16", 25},
      {"openjdk version \"11.0.2\" 2019-01-15 LTS", 11},
      {"Error: could not find libjava.so", std::nullopt},
      {"openjdk version \"\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.banner);
    EXPECT_EQ(parse_java_version_major(c.banner), c.major);
  }
}

TEST(JavaVersionBanner, ProbesARealJavaAndFailsQuietly) {
  test::TempHome home;
  EXPECT_EQ(java_version_output(tj::real_java17()), 17u);
  EXPECT_EQ(java_version_output(tj::real_java25()), 25u);
  EXPECT_EQ(java_version_output(home.root() / "no/such/java"), std::nullopt);
  // A program that runs but names no version.
  auto exe = test::write_text(home.root() / "bin/java", "#!/bin/sh\necho hello >&2\nexit 1\n");
  // With execute permission the script really starts, so this case reaches the reading of its
  // output and does not just repeat the missing program above.
  fs::permissions(exe, fs::perms::owner_all);
  EXPECT_EQ(java_version_output(exe), std::nullopt);
}

// JAVA_RUNTIME_VERSION wins even when it comes second, and an empty value falls back to
// JAVA_VERSION. Names match in full, so JAVA_VERSIONS is not taken, and blanks around the quoted
// value are dropped.
TEST(RuntimeRelease, ReadsRuntimeVersionThenVersion) {
  test::TempHome home;
  struct Case {
    const char* text;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"JAVA_VERSION=\"17.0.15\"\nJAVA_RUNTIME_VERSION=\"17.0.15+6-Debian\"\n", "17.0.15+6-Debian"},
      {"IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"21.0.5\"\n", "21.0.5"},
      {"JAVA_VERSION=  \"8.0.1\"  \n", "8.0.1"},
      {"JAVA_RUNTIME_VERSION=\"\"\nJAVA_VERSION=\"11\"\n", "11"},
      {"JAVA_VERSIONS=\"1\"\nOS_NAME=\"Linux\"\n", std::nullopt},
      {"JAVA_VERSION=\"\"\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The same file is rewritten for each case, so the reader must not answer from an earlier
    // read.
    test::write_text(home.root() / "rt/release", c.text);
    EXPECT_EQ(read_runtime_release(home.root() / "rt"), c.version);
  }
  EXPECT_EQ(read_runtime_release(home.root() / "missing"), std::nullopt);
}

// Compared as text, 17.0.9 would come after 17.0.15, and 8.0.392 after 17. An extra number makes a
// version newer, as +9 does here, but a suffix without digits such as -LTS changes nothing.
TEST(JavaVersions, CompareByNumbers) {
  EXPECT_GT(compare_java_versions("17.0.11+9", "17.0.10+7"), 0);
  EXPECT_GT(compare_java_versions("17.0.11+9", "17.0.11"), 0);
  EXPECT_EQ(compare_java_versions("17.0.11+9", "17.0.11+9-LTS"), 0);
  EXPECT_LT(compare_java_versions("17.0.9", "17.0.15"), 0);
  EXPECT_LT(compare_java_versions("8.0.392", "17"), 0);
}

// The order follows the major that the java reports, highest first, and then the key. zulu-java17
// really runs Java 25, so it ties with temurin-java21, loses on the key, and still comes before
// java17.
TEST_F(JavaRuntimeFolders, ListsRunnableKeyFoldersByMajorThenKey) {
  tj::make_wrapper_runtime(dir / "zulu-java17", tj::real_java25(), "25.0.3");
  tj::make_wrapper_runtime(dir / "temurin-java21", tj::real_java25());
  tj::make_wrapper_runtime(dir / "java17", tj::real_java17(), "17.0.15");
  // This folder and the next hold a working Java, but their names are not runtime keys, so they
  // are left out.
  tj::make_wrapper_runtime(dir / "oracle-java21", tj::real_java17());
  tj::make_wrapper_runtime(dir / "temurin-21", tj::real_java17());
  fs::create_directories(dir / "notes");
  test::write_text(dir / "readme.txt", "x");
  test::write_text(dir / "liberica-java11/bin/java", "");  // not runnable
  // A linked folder and a linked java do not count.
  fs::create_directory_symlink(dir / "java17", dir / "java8");
  fs::create_directories(dir / "sapmachine-java21/bin");
  fs::create_symlink(tj::real_java17(), dir / "sapmachine-java21/bin/java");

  auto rows = list_launcher_runtimes();
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].meta_key, "temurin-java21");
  EXPECT_EQ((*rows)[0].major, 25u);
  EXPECT_EQ((*rows)[0].vendor, "Eclipse Temurin");
  // This wrapper was made without a version, so the row has none, although its major was found by
  // running the java.
  EXPECT_EQ((*rows)[0].version, std::nullopt);
  EXPECT_EQ((*rows)[1].meta_key, "zulu-java17");
  EXPECT_EQ((*rows)[1].vendor, "Azul Zulu");
  EXPECT_EQ((*rows)[1].major, 25u);
  EXPECT_EQ((*rows)[1].version, "25.0.3");
  EXPECT_EQ((*rows)[2].meta_key, "java17");
  // A key without a vendor is shown as Temurin.
  EXPECT_EQ((*rows)[2].vendor, "Eclipse Temurin");
  EXPECT_EQ((*rows)[2].major, 17u);
  EXPECT_EQ((*rows)[2].java_executable, (dir / "java17/bin/java").string());
  // Comparing the dumped text also pins the order of the keys, which a comparison of parsed
  // objects would miss.
  EXPECT_EQ(to_json((*rows)[2]).dump(),
            R"({"metaKey":"java17","vendor":"Eclipse Temurin","major":17,"javaExecutable":")" +
                (dir / "java17/bin/java").string() + R"(","version":"17.0.15"})");
}

TEST_F(JavaRuntimeFolders, EmptyFolderListsNothing) {
  auto rows = list_launcher_runtimes();
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_TRUE(rows->empty());
}

// The check goes by the java path in the running games list, so an entry is enough and no process
// has to be started.
TEST_F(JavaRuntimeFolders, RemovalIsRefusedWhileAGameRunsOnIt) {
  tj::make_wrapper_runtime(dir / "temurin-java17", tj::real_java17());
  RunningGame g;
  g.row_id = "1.20.1";
  g.version_id = "1.20.1";
  g.java_executable = dir / "temurin-java17/bin/java";
  g.pid = 4242;
  auto id = running_games_add(g);
  // Through the command, which trims the key it is given.
  test::FakeApp app;
  const cmd::Answer refused =
      test::call(app, "java_remove_bundled_runtime", R"({"metaKey": "  temurin-java17 "})");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, kRuntimeInUseText);
  EXPECT_TRUE(fs::exists(dir / "temurin-java17/bin/java"));
  // The game's java has to lie inside the given path. A trailing slash makes no difference, but a
  // path below the java file holds no game.
  EXPECT_TRUE(game_using_runtime(dir.string() + "/temurin-java17/").has_value());
  EXPECT_FALSE(game_using_runtime(dir / "temurin-java17/bin/java/more").has_value());
  // A game on another runtime with a name that merely starts the same does not count.
  tj::make_wrapper_runtime(dir / "temurin-java1", tj::real_java17());
  EXPECT_TRUE(remove_launcher_runtime("temurin-java1").has_value());

  running_games_remove(id);
  EXPECT_TRUE(remove_launcher_runtime("temurin-java17").has_value());
  EXPECT_FALSE(fs::exists(dir / "temurin-java17"));
  EXPECT_TRUE(remove_launcher_runtime("temurin-java17").has_value());  // already gone
  // A malformed key gets its own error and is not treated as a runtime that is already gone.
  auto bad = remove_launcher_runtime("../x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), kInvalidRuntimeKeyText);
}

TEST_F(JavaRuntimeFolders, MarkerKeepsItsKeyOrder) {
  RuntimeMarker m{"zulu-java17", "zulu", 17, (dir / "zulu-java17/bin/java").string(), "17.0.11+9"};
  fs::create_directories(dir / "zulu-java17");
  ASSERT_TRUE(write_runtime_marker(dir / "zulu-java17", m).has_value());
  auto text = tj::slurp(dir / "zulu-java17/.qv-package");
  // A missing name gives npos, the largest position, which fails as soon as it stands on the left.
  // The version stands only on the right, so reading the marker back covers it.
  EXPECT_LT(text.find("metaKey"), text.find("vendor"));
  EXPECT_LT(text.find("vendor"), text.find("major"));
  EXPECT_LT(text.find("major"), text.find("javaExecutable"));
  EXPECT_LT(text.find("javaExecutable"), text.find("\"version\""));
  auto back = read_runtime_marker(dir / "zulu-java17");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->version, "17.0.11+9");
  EXPECT_EQ(back->major, 17u);
}

// A value of the wrong type becomes an empty string, and the good fields around it are kept, so
// one bad edit does not lose the whole marker.
TEST_F(JavaRuntimeFolders, HandEditedMarkerWithWrongTypesReadsWithoutThrowing) {
  fs::create_directories(dir / "zulu-java17");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // marker is read.
  std::ofstream(dir / "zulu-java17/.qv-package")
      << R"({"metaKey":"zulu-java17","vendor":5,"major":17,"javaExecutable":null,"version":["x"]})";
  auto back = read_runtime_marker(dir / "zulu-java17");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->meta_key, "zulu-java17");
  EXPECT_EQ(back->vendor, "");
  EXPECT_EQ(back->java_executable, "");
  EXPECT_EQ(back->version, "");
  EXPECT_EQ(back->major, 17u);
}
