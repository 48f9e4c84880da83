// The crash doctor's pending diagnosis, its fixes, and a crashed game end to end: the fake game
// run by the machine's Java through the dispatcher and through build/vorn-cmd.
#include "launcher/launch/crash_doctor.h"

#include <gtest/gtest.h>

#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/instances/instance_prefs.h"
#include "launcher/launch/launch_tweaks.h"
#include "support/cmd_runner.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/fake_game.h"
#include "support/fixture_server.h"
#include "support/harness.h"
#include "support/library_home.h"
#include "support/running_game.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_text;
using test::write_text;

// The refusal shared by removing and installing a mod while the instance's game runs. It is
// compared in full, so a change of wording has to be made here too.
const std::string kRunning = "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз";

// The pending diagnosis belongs to the whole process, so it is cleared on both sides of each test,
// or one test's crash would show up in the next.
class CrashDoctor : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_pending_crash();
    lib.install("1.20.1");
  }
  void TearDown() override { clear_pending_crash(); }
  // The wording is made from the row and the kind alone. Details that a test sets afterwards, such
  // as java or mod_id, do not change the texts already made.
  CrashDiagnosis diagnosis(const std::string& row, const std::string& kind) {
    CrashDiagnosis d;
    d.row_id = row;
    d.kind = kind;
    word_crash_diagnosis(d);
    return d;
  }
  // Returns only the text of the answer, so a command that gives nothing back reads as null and a
  // refusal as its plain sentence. One comparison covers both.
  std::string call(std::string_view name, const json& args = json::object()) {
    return test::call(app, name, args.dump()).text;
  }
  // The dumped text also shows which preferences are unset, because an unset javaPath or javaMin
  // is left out of it.
  std::string prefs_of(const std::string& row) {
    return instance_prefs_to_json(get_instance_prefs(row)).dump();
  }
  // The whole log is read each time, so a line written by an earlier step of the same test still
  // matches.
  std::string log() { return read_text(lib.log()); }

  test::LibraryHome lib;
  test::FakeApp app;
};

// Reading the diagnosis does not use it up: two reads give the same text, and only dismissing it
// or applying a fix makes it null.
TEST_F(CrashDoctor, ThePendingDiagnosisStaysUntilDismissed) {
  EXPECT_EQ(call("doctor_last_crash"), "null");
  CrashDiagnosis d = diagnosis("1.20.1", "missingDependency");
  d.mod_id = "iris";
  d.java = 17;
  store_pending_crash(d);
  const std::string first = call("doctor_last_crash");
  EXPECT_EQ(call("doctor_last_crash"), first);
  std::vector<std::string> keys;
  // ordered_json keeps the keys as they were written. The plain json type sorts them, which would
  // hide a change of order.
  const auto parsed = nlohmann::ordered_json::parse(first);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "rowId", "kind", "title", "explanation", "modFile", "modName", "projectId",
                      "dependencyId", "dependencyName", "dependencyProjectId", "modId", "need",
                      "have", "java", "javaSource", "javaPath", "rowLabel"}));
  // An unset field is written as null and not left out, so the window that reads this can count on
  // all 17 keys.
  EXPECT_TRUE(first.contains(R"("modFile":null)"));
  EXPECT_TRUE(first.contains(R"("java":17)"));
  EXPECT_EQ(call("doctor_dismiss"), "null");
  EXPECT_EQ(call("doctor_last_crash"), "null");

  // Turning the launch tweaks off is a fix too: the diagnosis goes, the argument texts stay.
  LaunchTweaks t;
  t.custom_enabled = true;
  t.jvm_args = "-XX:+Foo";
  t.gc = "zgc";
  ASSERT_TRUE(save_launch_tweaks(t));
  store_pending_crash(diagnosis("1.20.1", "launchArgs"));
  EXPECT_EQ(call("launch_tweaks_disable"), "null");
  EXPECT_EQ(call("doctor_last_crash"), "null");
  EXPECT_EQ(load_launch_tweaks().jvm_args, "-XX:+Foo");
  EXPECT_FALSE(load_launch_tweaks().custom_enabled);
}

// The fix drops the chosen Java and raises the row's lowest allowed major, but never lowers it.
// With a floor of 17, a needed 21 gives 21 and a needed 8 leaves 17, though the log still names
// the 8. A diagnosis without a major asks for 25.
TEST_F(CrashDoctor, FixJavaForTheDiagnosedRow) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> java;
    std::string prefs_after;
    std::string logged;
  };
  for (const Case& c : {
           Case{"java 21", 21, R"({"discordHidden":false,"javaMin":21})",
                "Daradaz-доктор: для «1.20.1» буду брать Java не ниже 21, нужная скачается при "
                "запуске"},
           Case{"no major named", std::nullopt, R"({"discordHidden":false,"javaMin":25})",
                "буду брать Java не ниже 25"},
           Case{"java 8 keeps the floor", 8, R"({"discordHidden":false,"javaMin":17})",
                "буду брать Java не ниже 8"},
       }) {
    SCOPED_TRACE(c.name);
    // The fix changes both preferences, so each case puts back the chosen path and the floor of 17
    // before it starts.
    ASSERT_TRUE(change_instance_prefs("1.20.1", [](InstancePrefs& p) {
      p.java_path = "/opt/java/bin/java";
      p.java_min = 17;
    }));
    CrashDiagnosis d = diagnosis("1.20.1", "java");
    d.java = c.java;
    store_pending_crash(d);
    // The padded id has to be trimmed before it is compared with the diagnosis, or the two rows
    // would look different and nothing would be changed.
    EXPECT_EQ(call("doctor_fix_java", {{"rowId", " 1.20.1 "}}), "null");
    EXPECT_EQ(prefs_of("1.20.1"), c.prefs_after);
    EXPECT_TRUE(log().contains(c.logged));
    EXPECT_EQ(call("doctor_last_crash"), "null");
  }
  // A row whose only preference was the chosen Java has no entry any more.
  ASSERT_TRUE(change_instance_prefs("1.20.1", [](InstancePrefs& p) {
    p.java_path = "/opt/java/bin/java";
    p.java_min.reset();
  }));
  CrashDiagnosis d = diagnosis("1.20.1", "java");
  // With no floor set, a needed 8 is not stored as one, so nothing is left to keep once the path
  // is gone.
  d.java = 8;
  store_pending_crash(d);
  EXPECT_EQ(call("doctor_fix_java", {{"rowId", "1.20.1"}}), "null");
  // The file itself is searched, to show that the entry is gone and not just blank.
  EXPECT_FALSE(read_text(lib.prefs()).contains("1.20.1"));

  // Another row's diagnosis: nothing changes, but it is cleared; none pending: nothing at all.
  ASSERT_TRUE(change_instance_prefs("1.20.1", [](InstancePrefs& p) { p.java_path = "/j"; }));
  store_pending_crash(diagnosis("other", "java"));
  EXPECT_EQ(call("doctor_fix_java", {{"rowId", "1.20.1"}}), "null");
  // The chosen path is still there, so another row's crash did not touch this row's preferences.
  EXPECT_EQ(prefs_of("1.20.1"), R"({"discordHidden":false,"javaPath":"/j"})");
  EXPECT_EQ(call("doctor_last_crash"), "null");
  EXPECT_EQ(call("doctor_fix_java", {{"rowId", "1.20.1"}}), "null");

  // An empty row id is refused only when the diagnosis is for it, and the diagnosis stays.
  store_pending_crash(diagnosis("", "java"));
  // Two spaces trim to an empty id, which equals the empty row of the diagnosis, so this call gets
  // as far as the check for an empty id.
  EXPECT_EQ(call("doctor_fix_java", {{"rowId", "  "}}), "Пустой id");
  EXPECT_NE(call("doctor_last_crash"), "null");
}

// The remedy depends on where the Java came from. The launcher's own runtime is deleted so that it
// can be downloaded again, a chosen one is dropped from the preferences, and one found on the
// computer changes nothing that is stored.
TEST_F(CrashDoctor, FixBadJavaBySource) {
  const fs::path runtime = *java_runtimes_dir() / "temurin-java21";
  // The file does not have to be a working Java, because the fix goes by the path in the
  // diagnosis.
  write_text(runtime / "bin/java", "#!/bin/sh\n");
  CrashDiagnosis d = diagnosis("1.20.1", "badJava");
  d.java_source = "launcher";
  d.java_path = (runtime / "bin/java").string();

  // While a game runs on that runtime it stays, and so does the diagnosis.
  store_pending_crash(d);
  {
    // The game is listed as running only inside this block, and under another row: the runtime is
    // what counts here, not the instance being repaired. The object has to be gone before the next
    // call can succeed.
    test::FakeRunningGame running("other", runtime / "bin/java");
    EXPECT_EQ(call("doctor_fix_java", {{"rowId", "1.20.1"}}),
              "Эта Java сейчас работает в запущенной игре — закрой игру и попробуй ещё раз");
    EXPECT_TRUE(fs::exists(runtime));
    EXPECT_NE(call("doctor_last_crash"), "null");
  }
  // Nothing is stored again before this call. It works because the refusal above kept the
  // diagnosis.
  EXPECT_EQ(call("doctor_fix_java", {{"rowId", "1.20.1"}}), "null");
  EXPECT_FALSE(fs::exists(runtime));
  EXPECT_TRUE(log().contains(
      "Daradaz-доктор: удалил сломанную Java лаунчера temurin-java21, при запуске скачаю заново"));

  // A path outside the runtimes folder removes nothing.
  write_text(runtime / "bin/java", "#!/bin/sh\n");
  d.java_path = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
  store_pending_crash(d);
  // The source is still the launcher, so only the place of the path protects the folder. The call
  // succeeds all the same.
  EXPECT_EQ(call("doctor_fix_java", {{"rowId", "1.20.1"}}), "null");
  EXPECT_TRUE(fs::exists(runtime));

  ASSERT_TRUE(change_instance_prefs("1.20.1", [](InstancePrefs& p) {
    p.java_path = "/opt/java/bin/java";
    p.java_min = 17;
  }));
  // Only the source changes, and the path in the diagnosis stays the one from /usr. The chosen
  // path is cleared from the preferences, while the floor of 17 is kept.
  d.java_source = "chosen";
  store_pending_crash(d);
  EXPECT_EQ(call("doctor_fix_java", {{"rowId", "1.20.1"}}), "null");
  EXPECT_EQ(prefs_of("1.20.1"), R"({"discordHidden":false,"javaMin":17})");
  EXPECT_TRUE(
      log().contains("Daradaz-доктор: для «1.20.1» убрал выбранную Java, дальше подбираю сам"));

  // Here the fix only writes to the log and clears the diagnosis. The preferences have to come out
  // just as the step before left them.
  d.java_source = "computer";
  store_pending_crash(d);
  EXPECT_EQ(call("doctor_fix_java", {{"rowId", "1.20.1"}}), "null");
  EXPECT_TRUE(log().contains(
      "Daradaz-доктор: игра шла на Java с компьютера, при запуске снова попробую скачать свою"));
  EXPECT_EQ(call("doctor_last_crash"), "null");
  EXPECT_EQ(prefs_of("1.20.1"), R"({"discordHidden":false,"javaMin":17})");
}

// A mod is removed by its plain file name inside the row's mods folder. The extension may be in
// capitals, as X.JAR shows.
TEST_F(CrashDoctor, RemoveAModFile) {
  const fs::path mods = lib.home_of("1.20.1") / "mods";
  write_text(mods / "X.JAR", "x");
  write_text(mods / "keep.jar", "k");
  // The record names the same file, so the later check can show that removing the jar leaves
  // content.json as it was.
  const std::string content =
      R"({"projects": {"p": {"versionId": "v", "fileName": "X.JAR", "folder": "mods"}}})";
  write_text(lib.home_of("1.20.1") / ".vorn/content.json", content);
  store_pending_crash(diagnosis("1.20.1", "modError"));
  // Names with a slash, a backslash or two dots in a row are refused, even a..jar, which is not a
  // path at all. A blank name and another extension are refused too, and the diagnosis survives
  // each refusal.
  for (const char* bad : {"..\\x.jar", "sub/x.jar", "x.zip", "   ", "a..jar"})
    EXPECT_EQ(call("doctor_remove_mod_file", {{"rowId", "1.20.1"}, {"fileName", bad}}),
              "Странное имя файла")
        << bad;
  EXPECT_NE(call("doctor_last_crash"), "null");

  {
    // This time the running game is the row itself, since the file belongs to its mods folder. The
    // block ends before the removal that has to succeed.
    test::FakeRunningGame running("1.20.1");
    EXPECT_EQ(call("doctor_remove_mod_file", {{"rowId", "1.20.1"}, {"fileName", "X.JAR"}}),
              kRunning);
  }
  EXPECT_TRUE(fs::exists(mods / "X.JAR"));

  // Both the row and the file name are trimmed, so the padding does not stop the file from being
  // found.
  EXPECT_EQ(call("doctor_remove_mod_file", {{"rowId", " 1.20.1"}, {"fileName", " X.JAR "}}),
            "null");
  EXPECT_FALSE(fs::exists(mods / "X.JAR"));
  EXPECT_TRUE(fs::exists(mods / "keep.jar"));
  EXPECT_EQ(read_text(lib.home_of("1.20.1") / ".vorn/content.json"), content);
  EXPECT_EQ(call("doctor_last_crash"), "null");
  store_pending_crash(diagnosis("1.20.1", "modError"));
  // A file that is already gone counts as removed: the user has what they wanted, so the diagnosis
  // is cleared as well.
  EXPECT_EQ(call("doctor_remove_mod_file", {{"rowId", "1.20.1"}, {"fileName", "gone.jar"}}),
            "null");
  EXPECT_EQ(call("doctor_last_crash"), "null");
  // The file name is valid, so the refusal comes from the unknown row.
  EXPECT_EQ(call("doctor_remove_mod_file", {{"rowId", "nope"}, {"fileName", "a.jar"}}),
            "Сборка не найдена");
}

// A mod id is turned into catalogue names by changing underscores to hyphens. For fabric the API
// mod is tried first, and the order of the list is the order of the attempts.
TEST_F(CrashDoctor, InstallAMissingModFromTheCatalogue) {
  EXPECT_EQ(doctor_mod_candidates("cloth_config"), (std::vector<std::string>{"cloth-config"}));
  EXPECT_EQ(doctor_mod_candidates("fabric"), (std::vector<std::string>{"fabric-api", "fabric"}));
  EXPECT_EQ(doctor_mod_candidates("some_lib"), (std::vector<std::string>{"some-lib"}));
  store_pending_crash(diagnosis("1.20.1", "missingDependency"));

  // The catalogue's own install is tried against the loopback catalogue with the content
  // tests, through the command that hands it in; here a stand-in records what the doctor asks
  // for, and the answer reads as the command's would.
  cmd::register_all_commands();
  std::vector<std::string> asked;
  // The installer has three answers that must not be mixed up. A project id means installed, an
  // empty optional means not in the catalogue, so the next candidate is tried, and an error ends
  // the search with its own text.
  const DoctorModInstaller catalogue =
      [&](const std::string& row,
          const std::string& project) -> Result<std::optional<std::string>> {
    EXPECT_EQ(row, "1.20.1");
    asked.push_back(project);
    if (project == "fabric") return std::optional<std::string>("P7dR8mSH");
    if (project == "broken") return fail("Не удалось скачать мод");
    return std::optional<std::string>();
  };
  // Turns either outcome into text: an installed project comes out as JSON in quotes, and a
  // failure as the bare sentence.
  const auto install = [&](const std::string& row, const std::string& mod) {
    auto installed = doctor_install_mod(row, mod, catalogue);
    return installed ? json(*installed).dump() : installed.error().text();
  };
  // The catalogue was asked for unknown-lib, but the message repeats the id as the game gave it,
  // with the underscore.
  EXPECT_EQ(install("1.20.1", "unknown_lib"), "Не нашёл мод «unknown_lib» на Modrinth");
  EXPECT_EQ(install("1.20.1", "broken"), "Не удалось скачать мод");
  // Neither failure above may clear the diagnosis, so the player can try again.
  EXPECT_NE(call("doctor_last_crash"), "null");
  // The command trims the row and the mod it hands over (the content tests send them padded).
  EXPECT_EQ(install("1.20.1", "fabric"), "\"P7dR8mSH\"");
  // All three installs are recorded in order. fabric-api was not found and led on to fabric, while
  // the error for broken ended that install after one request.
  EXPECT_EQ(asked, (std::vector<std::string>{"unknown-lib", "broken", "fabric-api", "fabric"}));
  EXPECT_EQ(call("doctor_last_crash"), "null");

  test::FakeRunningGame running("1.20.1");
  EXPECT_EQ(install("1.20.1", "fabric"), kRunning);
}

// ---- A game that crashes, end to end ----

constexpr const char* kVersion = "old-1.0";

// Launches a small game from a copy of an old version, with a real Java and with Mojang's host
// redirected to the local server. Launches happen in this process or through the command program,
// which is given the same home.
class CrashedGame : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_pending_crash();
    // The redirect has to be in place before the harness starts. The manifest lists no versions,
    // so the version that is launched comes from the files installed below.
    mojang.rewrite_hosts({"https://piston-meta.mojang.com/"}, lib.home);
    mojang.serve_json(
        "/piston-meta.mojang.com/mc/game/version_manifest_v2.json",
        {{"latest", {{"release", kVersion}, {"snapshot", kVersion}}}, {"versions", json::array()}});
    test::harness_start(app);
    test::install_fake_legacy_version(lib.games, kVersion);
    // Both flags are global and meant for a single launch, so one left set by an earlier test
    // would change this one.
    skip_memory_check_once = false;
    skip_launch_tweaks_once = false;
    auto made = test::answer_of(app, "instances_create_copy",
                                json{{"sourceVersionId", kVersion}, {"label", "Моя"}});
    ASSERT_TRUE(made.ok) << made.text;
    // The row id is chosen by the command, so it has to be read from the answer.
    copy = json::parse(made.text)["rowId"];
    dir = lib.copy_dir(copy);
    // A chosen Java spares the launch a download, and it is why the diagnosis later names its
    // source as chosen.
    ASSERT_TRUE(change_instance_prefs(
        copy, [](InstancePrefs& p) { p.java_path = test::test_java().string(); }));
  }
  void TearDown() override {
    // The harness is finished first, so a game that ends late cannot leave a diagnosis behind
    // after the clearing.
    test::harness_finish(app);
    clear_pending_crash();
  }
  std::vector<std::string> crashes(const test::ScriptRun& run) {
    std::vector<std::string> out;
    for (const auto& e : run.events)
      if (e.starts_with("game-crashed ")) out.push_back(e.substr(13));
    return out;
  }
  std::string launch_step() {
    return "start instances_launch_row " + json{{"rowId", copy}, {"nick", "Steve"}}.dump();
  }

  test::LibraryHome lib;
  test::FixtureServer mojang;
  test::FakeApp app;
  std::string copy;
  fs::path dir;
};

// The event and the stored diagnosis have to be the same text, so a window that missed the event
// can still ask for the crash later.
TEST_F(CrashedGame, AnOutOfMemoryEndGivesOneDiagnosisThroughTheHarness) {
  test::set_fake_game_behaviour(
      dir, 1, 0,
      "Exception in thread \"Render thread\" java.lang.OutOfMemoryError: Java heap space");
  auto run = test::run_harness_script(
      test::vorn_cmd_path(),
      {launch_step(), "wait-event game-crashed", "wait", "call doctor_last_crash {}",
       "call doctor_last_crash {}", "call doctor_dismiss {}", "call doctor_last_crash {}"},
      lib.home.root());
  // Only the start and call lines give an answer, so the seven steps make five. The launch is
  // answer 0, the two reads are 1 and 2, the dismissal is 3 and the last read is 4.
  ASSERT_EQ(run.answers.size(), 5u) << run.errors;
  EXPECT_EQ(run.answers[0].text, R"({"status":"started"})");
  const auto events = crashes(run);
  ASSERT_EQ(events.size(), 1u) << run.errors;
  const json sent = json::parse(events[0]);
  EXPECT_EQ(sent["kind"], "outOfMemory");
  EXPECT_EQ(sent["rowId"], copy);
  EXPECT_EQ(sent["rowLabel"], "Моя");
  EXPECT_EQ(sent["javaSource"], "chosen");
  EXPECT_EQ(sent["title"], "Игре не хватило памяти");
  EXPECT_EQ(run.answers[1].text, events[0]);
  EXPECT_EQ(run.answers[2].text, events[0]);
  EXPECT_EQ(json::parse(run.answers[1].text).size(), 17u);
  EXPECT_EQ(run.answers[3].text, "null");
  EXPECT_EQ(run.answers[4].text, "null");
  EXPECT_TRUE(read_text(lib.log()).contains("Daradaz-доктор: «" + copy +
                                            "» закрылась с кодом 1 — outOfMemory"));
}

// The exit code comes first: a game that ends with 0 is not a crash, even if it printed an out of
// memory error on the way.
TEST_F(CrashedGame, ACleanEndNeverGivesADiagnosisAndANewCrashReplacesTheOld) {
  test::set_fake_game_behaviour(dir, 0, 0, "java.lang.OutOfMemoryError: Java heap space");
  auto run = test::run_harness_script(
      test::vorn_cmd_path(),
      {launch_step(), "wait", "wait-event play-stats-changed 2", "call doctor_last_crash {}"},
      lib.home.root());
  ASSERT_EQ(run.answers.size(), 2u) << run.errors;
  EXPECT_TRUE(crashes(run).empty());
  EXPECT_EQ(run.answers[1].text, "null");

  // In this process: two crashes of the row, the second one's finding is kept.
  auto launch = [&] {
    return test::answer_of(app, "instances_launch_row", json{{"rowId", copy}, {"nick", "A"}});
  };
  test::set_fake_game_behaviour(dir, 1, 0, "java.lang.OutOfMemoryError: Metaspace");
  ASSERT_EQ(launch().text, R"({"status":"started"})");
  // The first game has to be over and its crash handled before the behaviour is changed for the
  // second.
  test::harness_finish(app);
  test::set_fake_game_behaviour(dir, 3, 0, "plain trouble");
  ASSERT_EQ(launch().text, R"({"status":"started"})");
  test::harness_finish(app);
  // Each crash sends its own event, but only one diagnosis is kept, and it has to match the later
  // event.
  ASSERT_EQ(app.events_named("game-crashed").size(), 2u);
  // The second game's output fits no known cause, so the kind is unknown. It still replaces the
  // more precise finding from before.
  EXPECT_EQ(pending_crash()->kind, "unknown");
  EXPECT_EQ(app.events_named("game-crashed").back().payload.dump(),
            serialize_crash_diagnosis(*pending_crash()).dump());
}

// A game that prints a megabyte on one line before it dies is diagnosed like any other.
TEST_F(CrashedGame, AMegabyteLineOfOutputIsDiagnosedLikeAnyOther) {
  // 1 << 20 makes 1,048,576 characters. The text begins like a complaint about a missing mod,
  // while the real cause comes only after the long run, so reading must not stop there.
  test::set_fake_game_behaviour(dir, 1, 0,
                                "\t - Mod 'A' (a) 1.0 requires " + std::string(1 << 20, 'x') +
                                    "|java.lang.OutOfMemoryError: Java heap space");
  ASSERT_EQ(test::answer_of(app, "instances_launch_row", json{{"rowId", copy}, {"nick", "A"}}).text,
            R"({"status":"started"})");
  test::harness_finish(app);
  ASSERT_EQ(app.events_named("game-crashed").size(), 1u);
  // The diagnosis may be absent, so this has to stop the test before the next line looks inside
  // it.
  ASSERT_TRUE(pending_crash());
  EXPECT_EQ(pending_crash()->kind, "outOfMemory");
}

// The game is set to end cleanly, so the diagnosis can only come from Java failing to start with
// such a heap. 100,000,000 MB is about 95 TB.
TEST_F(CrashedGame, AHeapTheComputerCannotGiveIsTooMuchMemory) {
  auto settings = *load_launcher_settings();
  settings.memory_mb = 100000000;
  ASSERT_TRUE(save_launcher_settings(settings));
  // The confirmation has to come before the launch, because it lets the next launch past the
  // memory check that such a setting would not pass.
  ASSERT_TRUE(test::answer_of(app, "launcher_memory_confirm", json::object()).ok);
  test::set_fake_game_behaviour(dir, 0, 0);
  ASSERT_EQ(test::answer_of(app, "instances_launch_row", json{{"rowId", copy}, {"nick", "A"}}).text,
            R"({"status":"started"})");
  test::harness_finish(app);
  ASSERT_TRUE(pending_crash());
  EXPECT_EQ(pending_crash()->kind, "tooMuchMemory");
  EXPECT_EQ(pending_crash()->row_id, copy);
}

}  // namespace
}  // namespace vorn
