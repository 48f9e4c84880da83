/*
 * These tests cover the way a Java is found and chosen for a game version. A scan collects the
 * computer's Javas and caches them, a version document is turned into a requirement, and
 * `ensure_java_for_version` meets that requirement from the launcher's own runtimes, a vendor
 * download or the computer. `JavaResolve` supplies a temporary home and an app that records
 * events, and `JavaChoiceTest` adds a local vendor server that can offer builds or be down. Many
 * checks look at what was left undone: no new probe, no request, no folder.
 */
#include "launcher/java/java_resolve.h"

#include <gtest/gtest.h>

#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/java/java_runtime.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/java_test_util.h"
#include "support/java_vendor_fixture.h"
#include "support/temp_home.h"

using namespace vorn;
namespace tj = vorn::test::java;
using nlohmann::json;

namespace {

class JavaResolve : public ::testing::Test {
 protected:
  // The commands have to be registered before `answer_of` can call one by name. The data root is
  // reset so that paths resolve inside this test's home.
  void SetUp() override {
    reset_data_root_for_tests();
    cmd::register_all_commands();
  }
  void TearDown() override { reset_data_root_for_tests(); }

  // Returns a pointer into `scan`, valid as long as that scan lives, or null when no installation
  // has exactly this path text. Callers therefore pass named scans, not temporaries.
  const JavaInstallation* find(const SystemJavaScan& scan, const fs::path& home_path) {
    for (const auto& i : scan.installations)
      if (i.path == home_path.string()) return &i;
    return nullptr;
  }

  // `home` is declared before `app`, so it is set up first and torn down last.
  test::TempHome home;
  test::FakeApp app;
};

}  // namespace

TEST_F(JavaResolve, ScanFindsTheMachinesJavasAndCachesThem) {
  auto a = test::answer_of(app, "java_list_system_installations", json{{"refresh", true}});
  ASSERT_TRUE(a.ok) << a.text;
  auto scan = json::parse(a.text);
  ASSERT_TRUE(scan["scannedAt"].is_string());
  std::vector<std::pair<std::string, unsigned>> found;
  for (const auto& i : scan["installations"]) found.emplace_back(i["path"], i["major"]);
  auto has = [&](const fs::path& p, unsigned m) {
    return std::find(found.begin(), found.end(), std::pair<std::string, unsigned>(p.string(), m)) !=
           found.end();
  };
  EXPECT_TRUE(has(tj::kJava17Home, 17)) << a.text;
  // A second, newer Java is only on some machines (not from Debian's packages).
  const bool has_java25 = tj::machine_has_java25();
  if (has_java25) {
    EXPECT_TRUE(has(tj::kJava25Home, 25)) << a.text;
  }
  // The linked alias of the Java 17 folder is the same Java.
  EXPECT_EQ(std::count_if(found.begin(), found.end(), [](auto& f) { return f.second == 17; }), 1);
  for (const auto& i : scan["installations"]) {
    std::string label = i["label"];
    EXPECT_TRUE(label.starts_with("Java " + std::to_string(i["major"].get<unsigned>()) + " ("))
        << label;
    EXPECT_TRUE(label.ends_with(")"));
  }
  if (has_java25) {
    EXPECT_EQ(scan["installations"][0]["major"], 25);  // newest first
  }

  auto cache = *system_java_cache_path();
  ASSERT_TRUE(fs::exists(cache));
  auto cached = json::parse(tj::slurp(cache));
  EXPECT_EQ(cached["scannedAt"], scan["scannedAt"]);
  EXPECT_EQ(cached["installations"], scan["installations"]);

  auto b = test::answer_of(app, "java_list_system_installations", json{{"refresh", false}});
  ASSERT_TRUE(b.ok) << b.text;
  // The whole answer is compared, `scannedAt` included, so a second scan with the same findings
  // but a later time would fail here.
  EXPECT_EQ(json::parse(b.text), scan);
}

TEST_F(JavaResolve, CachedAnswerDoesNotProbeAgain) {
  const fs::path jdk = home.root() / "jdks/my-jdk";
  const fs::path count = home.root() / "runs.txt";
  // The counter file lies outside the JDK folder and grows with each start of the wrapper, which
  // makes a hidden probe visible.
  tj::make_wrapper_runtime(jdk, tj::real_java17(), "17.0.15", count);
  home.set_env("JAVA_HOME", jdk.string());

  auto first = java_resolve_scan_system(true);
  ASSERT_TRUE(first.has_value()) << first.error();
  const JavaInstallation* mine = find(*first, jdk);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->label, "Java 17 (JAVA_HOME)");
  EXPECT_EQ(mine->major, 17u);
  // A scan may start a Java more than once, so the test requires at least one run and remembers
  // the number instead of fixing it. The cached call must then leave it exactly equal, and the
  // refresh must raise it.
  const int runs = tj::run_count(count);
  EXPECT_GE(runs, 1);

  auto second = java_resolve_scan_system(false);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(tj::run_count(count), runs);
  EXPECT_EQ(second->scanned_at, first->scanned_at);
  EXPECT_EQ(to_json(*second).dump(), to_json(*first).dump());

  auto third = java_resolve_scan_system(true);
  ASSERT_TRUE(third.has_value());
  EXPECT_GT(tj::run_count(count), runs);
}

TEST_F(JavaResolve, ScanLeavesOutLauncherRuntimesAndBrokenJavas) {
  // The launcher's own runtime is also named by `JAVA_HOME`, so the scan is led straight to it and
  // has to leave it out because of where it lies.
  const fs::path own = *java_runtimes_dir() / "temurin-java17";
  tj::make_wrapper_runtime(own, tj::real_java17());
  home.set_env("JAVA_HOME", own.string());
  const fs::path broken = home.home() / ".jdks/broken";
  // An executable that exits with 1 gives no version. The scan drops it and still succeeds, so one
  // bad folder doesn't hide the good one beside it.
  test::write_text(broken / "bin/java", "#!/bin/sh\nexit 1\n");
  fs::permissions(broken / "bin/java", fs::perms::owner_all);
  const fs::path good = home.home() / ".jdks/corretto-17";
  tj::make_wrapper_runtime(good, tj::real_java17());

  auto scan = java_resolve_scan_system(true);
  ASSERT_TRUE(scan.has_value()) << scan.error();
  EXPECT_EQ(find(*scan, own), nullptr);
  EXPECT_EQ(find(*scan, broken), nullptr);
  ASSERT_NE(find(*scan, good), nullptr);
  // The label joins the major with the place where the Java was found. Here that is `~/.jdks`,
  // while the same kind of wrapper found through the variable is labelled `JAVA_HOME`.
  EXPECT_EQ(find(*scan, good)->label, "Java 17 (~/.jdks)");
}

// Leaving out `refresh` is an error and not a silent `false`: the caller has to say whether a
// cached answer will do.
TEST_F(JavaResolve, RefreshIsARequiredArgument) {
  auto a = test::answer_of(app, "java_list_system_installations", json::object());
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.text, cmd::invalid_args_text(
                        "java_list_system_installations", "refresh",
                        cmd::missing_key_text("java_list_system_installations", "refresh")));
}

TEST(JavaBits, ElfHeaderOrTheJvmDecides) {
  test::TempHome home;
  EXPECT_TRUE(java_is_64bit(tj::real_java17()));
  // The wrapper is a shell script without an ELF header, so the answer has to come from running
  // it.
  const fs::path wrapped = home.root() / "w";
  tj::make_wrapper_runtime(wrapped, tj::real_java17());
  EXPECT_TRUE(java_is_64bit(wrapped / "bin/java"));
  // A 32-bit ELF (EI_CLASS 1, EM_386).
  std::string elf32(64, '\0');
  // Byte 5 marks little-endian order, so the 3 at byte 18 is the low byte of the two-byte machine
  // field. The rest stays zero: there is no program to run, and the header has to settle the
  // question.
  elf32[0] = 0x7f, elf32[1] = 'E', elf32[2] = 'L', elf32[3] = 'F', elf32[4] = 1, elf32[5] = 1;
  elf32[18] = 3;
  auto p = test::write_text(home.root() / "x86/java", elf32);
  EXPECT_FALSE(java_is_64bit(p));
}

TEST(JavaScanTime, UsesAsManyFractionDigitsAsNeeded) {
  using namespace std::chrono;
  // This second is 14:03:07 UTC on 9 May 2024. The cases add less than a second to it, so the date
  // part stays the same and the fraction is what varies.
  const system_clock::time_point base{seconds(1715263387)};
  struct Case {
    nanoseconds offset;
    const char* text;
  };
  // The fraction grows in groups of three digits and is left out when zero. 120 ms needs three
  // digits and keeps its trailing zero, 123456 µs needs six, and 1 ns needs nine.
  const Case cases[] = {
      {nanoseconds(0), "2024-05-09T14:03:07Z"},
      {milliseconds(120), "2024-05-09T14:03:07.120Z"},
      {microseconds(123456), "2024-05-09T14:03:07.123456Z"},
      {nanoseconds(1), "2024-05-09T14:03:07.000000001Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The cast brings the offset to the clock's own tick. The 1 ns case relies on that tick being
    // a nanosecond, as in libstdc++; a coarser clock would round it down to zero.
    EXPECT_EQ(scan_time_text(base + duration_cast<system_clock::duration>(c.offset)), c.text);
  }
}

TEST(JavaRequirementOfAVersion, ComesFromTheDocument) {
  struct Case {
    const char* doc;
    std::optional<std::uint32_t> java_min;
    const char* words;
  };
  // The larger of the document's `majorVersion` and `java_min` wins: 17 with a minimum of 21 gives
  // 21, and so does 21 with a minimum of 17. With neither, the base is 8. The launchwrapper main
  // class turns a result of 8 into "exactly 8", but a minimum of 17 lifts it to "17 or newer".
  const Case cases[] = {
      {R"({"javaVersion":{"component":"java-runtime-gamma","majorVersion":17}})",
       {},
       "Java 17 или новее"},
      {R"({"javaVersion":{"majorVersion":21},"mainClass":"net.minecraft.client.main.Main"})",
       {},
       "Java 21 или новее"},
      {R"({"mainClass":"net.minecraft.launchwrapper.Launch","javaVersion":{"majorVersion":8}})",
       {},
       "ровно Java 8"},
      {R"({"mainClass":"net.minecraft.client.main.Main"})", {}, "Java 8 или новее"},
      {R"({"javaVersion":{"majorVersion":17}})", 21, "Java 21 или новее"},
      {R"({"javaVersion":{"majorVersion":21}})", 17, "Java 21 или новее"},
      {R"({"mainClass":"net.minecraft.launchwrapper.Launch"})", 17, "Java 17 или новее"},
      // A minimum of 8 or less never loosens "exactly 8".
      {R"({"mainClass":"net.minecraft.launchwrapper.Launch"})", 8, "ровно Java 8"},
      {R"({"mainClass":"net.minecraft.launchwrapper.Launch"})", 5, "ровно Java 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(java_requirement_words(java_requirement_for(json::parse(c.doc), c.java_min)),
              c.words);
  }
  auto exactly8 =
      java_requirement_for(json::parse(R"({"mainClass":"net.minecraft.launchwrapper.Launch"})"));
  // The wording is not enough on its own: the requirement must also turn a newer Java away, since
  // the choice is made through it.
  EXPECT_TRUE(exactly8.accepts(8));
  EXPECT_FALSE(exactly8.accepts(17));
}

// ---- The choice ----

namespace {

class JavaChoiceTest : public JavaResolve {
 protected:
  // Accepts `m` and newer. The exact kind is written out in the tests that need it.
  JavaRequirement at_least(std::uint32_t m) { return {JavaRequirement::Kind::AtLeast, m}; }
  // The fixture is built on the base class's `home`, which exists by then because base members are
  // constructed first.
  tj::VendorFixture vendors{home};
  core::http::Client client{std::chrono::seconds(20), "test"};
  // Starts without a preferred vendor. Tests that set `java_vendor` do so between calls, so the
  // order of calls within a test matters.
  HomePersist settings;
};

}  // namespace

TEST_F(JavaChoiceTest, WithTheVendorDownTheComputersJavaServes) {
  // With the vendors down and no launcher runtime in this fresh home, a Java on the computer is
  // what remains.
  vendors.down_all();
  // The computer's newer Java: the machine's own, or the stand-in named by JAVA_HOME.
  if (!tj::machine_has_java25()) home.set_env("JAVA_HOME", tj::java25_home().string());
  auto j17 = ensure_java_for_version(app, client, settings, at_least(17));
  ASSERT_TRUE(j17.has_value()) << j17.error();
  EXPECT_EQ(j17->source, "computer");
  EXPECT_EQ(j17->major, 17u);
  EXPECT_EQ(j17->executable, tj::real_java17());

  // Java 17 is too old for this requirement, so the choice moves on to 25: a newer major is fine
  // for an "at least" requirement.
  auto j21 = ensure_java_for_version(app, client, settings, at_least(21));
  ASSERT_TRUE(j21.has_value()) << j21.error();
  EXPECT_EQ(j21->executable, tj::real_java25());
  EXPECT_EQ(j21->major, 25u);

  // Neither 17 nor 25 meets "exactly 8", so nothing on the computer can serve, and the caller gets
  // the vendor's failure as the reason.
  auto j8 = ensure_java_for_version(app, client, settings, {JavaRequirement::Kind::Exactly, 8});
  ASSERT_FALSE(j8.has_value());
  EXPECT_EQ(j8.error().text(), "Не получилось спросить Eclipse Temurin о Java: HTTP 503");
  // A preferred vendor without Java 8 leaves the download to Temurin.
  settings.java_vendor = "sapmachine";
  auto sap8 = ensure_java_for_version(app, client, settings, {JavaRequirement::Kind::Exactly, 8});
  ASSERT_FALSE(sap8.has_value());
  EXPECT_EQ(sap8.error().text(), "Не получилось спросить Eclipse Temurin о Java: HTTP 503");
  // The preference is cleared so that the next case runs with the default vendor again.
  settings.java_vendor.reset();

  // No vendor has a Java 99, so the error speaks of a missing package and not of HTTP 503,
  // although the server is still down.
  auto j99 = ensure_java_for_version(app, client, settings, at_least(99));
  ASSERT_FALSE(j99.has_value());
  EXPECT_TRUE(j99.error().starts_with("В каталоге net.adoptium.java нет пакета java≥99"))
      << j99.error();
}

TEST_F(JavaChoiceTest, WithTheVendorUpALauncherRuntimeIsDownloaded) {
  vendors.offer(
      "temurin", "17.0.11+9",
      tj::build_runtime_archive(home.root(), "jdk-17.0.11+9-jre", tj::real_java17(), "17.0.11"));
  // Asking for at least 16 ends with 17, the build on offer. The computer has a Java 17 as well,
  // but with the vendor up the launcher's own runtime is preferred, as `source` shows.
  auto j = ensure_java_for_version(app, client, settings, at_least(16));
  ASSERT_TRUE(j.has_value()) << j.error();
  EXPECT_EQ(j->source, "launcher");
  EXPECT_EQ(j->major, 17u);
  EXPECT_EQ(j->executable, *java_runtimes_dir() / "temurin-java17/bin/java");

  // The next call finds it without asking anyone.
  vendors.server.clear_requests();
  auto again = ensure_java_for_version(app, client, settings, at_least(17));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->executable, j->executable);
  EXPECT_TRUE(vendors.server.requests().empty());
}

TEST_F(JavaChoiceTest, PrefersThePreferredVendorsRuntimeThenTheSmallestMajor) {
  const fs::path dir = *java_runtimes_dir();
  // Three runtimes from two vendors, two of them with the same major, let the vendor preference
  // and the smallest-major rule be told apart.
  tj::make_wrapper_runtime(dir / "temurin-java17", tj::real_java17());
  tj::make_wrapper_runtime(dir / "zulu-java21", tj::real_java25());
  tj::make_wrapper_runtime(dir / "zulu-java17", tj::real_java17());
  vendors.down_all();
  // Without a preference the pick is `temurin-java17`, although `zulu-java17` has the same major.
  // Setting the vendor to `zulu` is what moves the next choice to the other folder.
  auto a = ensure_java_for_version(app, client, settings, at_least(17));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->executable, dir / "temurin-java17/bin/java");
  settings.java_vendor = "zulu";
  auto b = ensure_java_for_version(app, client, settings, at_least(17));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->executable, dir / "zulu-java17/bin/java");
  auto c = ensure_java_for_version(app, client, settings, at_least(21));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->executable, dir / "zulu-java21/bin/java");
  EXPECT_EQ(c->source, "launcher");
  // The preferred vendor's newer runtime comes before another vendor's smaller one.
  fs::remove_all(dir / "zulu-java17");
  auto d = ensure_java_for_version(app, client, settings, at_least(17));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->executable, dir / "zulu-java21/bin/java");
  // Five installed-runtime choices were possible without a request, which is why the vendors being
  // down did no harm.
  EXPECT_TRUE(vendors.server.requests().empty());
}

TEST_F(JavaChoiceTest, InstallCheckReportsAndUsesTheDocumentsRequirement) {
  // The document asks for 17 and no vendor answers, so the check succeeds with the computer's Java
  // and must still report that it was looking.
  vendors.down_all();
  auto doc = json::parse(R"({"id":"1.20.1","javaVersion":{"majorVersion":17}})");
  auto j = check_java_for_install(app, client, settings, "1.20.1", doc, "install");
  ASSERT_TRUE(j.has_value()) << j.error();
  EXPECT_EQ(j->major, 17u);
  bool checking = false;
  for (const auto& ev : app.events_named("console-progress"))
    if (ev.payload.dump().find("progress.checkingJava") != std::string::npos) checking = true;
  EXPECT_TRUE(checking);
}

TEST_F(JavaChoiceTest, ACancelledChoiceDoesNotFallBackToTheComputer) {
  vendors.offer(
      "temurin", "17.0.11+9",
      tj::build_runtime_archive(home.root(), "jdk-17.0.11+9-jre", tj::real_java17(), "17.0.11"));
  // The flag is up before the call begins. The computer has a Java 17 that would fit, so getting
  // the cancel text proves that a cancel ends the choice, where a vendor failure would lead on to
  // the computer.
  std::atomic<bool> cancel{true};
  EnsureJavaOptions options;
  options.phase = "launch";
  options.cancel = cancel;
  auto j = ensure_java_for_version(app, client, settings, at_least(17), options);
  ASSERT_FALSE(j.has_value());
  EXPECT_EQ(j.error().text(), "Отменено");
}

TEST_F(JavaChoiceTest, TheInstallsCancelStopsItsJavaDownload) {
  vendors.offer(
      "temurin", "17.0.11+9",
      tj::build_runtime_archive(home.root(), "jdk-17.0.11+9-jre", tj::real_java17(), "17.0.11"));
  // Here the flag belongs to the surrounding install and is passed through
  // `check_java_for_install`. It has to reach the download, or a cancelled install would go on
  // fetching Java.
  std::atomic<bool> install_cancel{true};
  auto doc = json::parse(R"({"id":"1.20.1","javaVersion":{"majorVersion":17}})");
  auto j = check_java_for_install(app, client, settings, "1.20.1", doc, "install", install_cancel);
  ASSERT_FALSE(j.has_value());
  EXPECT_EQ(j.error().text(), "Отменено");
  // The target folder must not exist even in part, since a later choice looks there for usable
  // runtimes.
  EXPECT_FALSE(fs::exists(*java_runtimes_dir() / "temurin-java17"));
}
