// The import commands end to end: through build/vorn-cmd a scan over a home holding every
// other launcher finds their instances; a Fabric instance is imported and its copy's game
// starts; the other launchers' files are byte-identical afterwards. In this process: the
// picked-folder scan and the import offer.
#include <gtest/gtest.h>

#include "launcher/import/import_scan.h"
#include "launcher/import/importer.h"
#include "launcher/instances/instance_prefs.h"
#include "launcher/instances/instances.h"
#include "support/cmd_runner.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/harness.h"
#include "support/import_fixtures.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;
using nlohmann::ordered_json;

// Builds one expected scan row. ordered_json keeps the order in which keys are set and the scan
// test compares dumped text, so the order of these assignments is part of what is checked. The
// version and loader parameters are json rather than strings so that a caller can pass nullptr for
// a null value.
ordered_json row(const std::string& id, const std::string& launcher, const std::string& name,
                 const json& game, const json& loader, const json& loader_version, bool guessed,
                 int mods, int worlds, const fs::path& path) {
  ordered_json r;
  r["id"] = id;
  r["launcher"] = launcher;
  r["name"] = name;
  r["gameVersion"] = game;
  r["loader"] = loader;
  r["loaderVersion"] = loader_version;
  r["versionGuessed"] = guessed;
  r["mods"] = mods;
  r["worlds"] = worlds;
  r["path"] = path.string();
  r["imported"] = false;
  return r;
}

// Maps each launcher folder to its tree snapshot, so two calls can be compared with a single ==. A
// launcher folder left out of this list would change without the comparison noticing.
std::map<std::string, std::map<std::string, std::string>> snapshot_all(const OtherLaunchers& o) {
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const fs::path& p : {o.minecraft, o.prism, o.multimc, o.modrinth, o.modrinth_flatpak,
                            o.theseus, o.atlauncher, o.curseforge})
    out[p.string()] = tree_snapshot(p);
  return out;
}

TEST(ImportCommandsHarness, ScanEveryLauncherImportAFabricPackAndPlayIt) {
  TempHome home;
  ImportMirror mirror{home};
  const OtherLaunchers o = build_other_launchers(home);
  // Taken after the fixtures are written and before the first command runs, so any later
  // difference comes from the commands.
  const auto before = snapshot_all(o);
  const fs::path mc = o.minecraft;
  // A row id is the launcher, a colon and the instance folder. This one is used twice: in the
  // expected row and as the id handed to import_run.
  const std::string prism_a = "prism:" + (o.prism / "packs/A").string();

  // The order counts, because rows are compared index by index. Official ids also carry "#" and a
  // profile key, since profiles a and b share one folder and the path alone could not tell them
  // apart. MyProfile is the one row with a guessed version, and its loader version is null.
  // "Fabulously Optimized 1.19.2" is expected as 1.20.1, so a number in the name must not decide
  // the game version.
  const std::vector<ordered_json> expected = {
      row("official:" + mc.string() + "#a", "official", "Fab", "1.20.1", "fabric", "0.15.7", false,
          1, 1, mc),
      row("official:" + mc.string() + "#b", "official", "Minecraft 1.20.4", "1.20.4", nullptr,
          nullptr, false, 1, 1, mc),
      row("official:" + (mc / "profiles/forge").string() + "#c", "official", "Forge", "1.20.1",
          "forge", "47.2.0", false, 1, 0, mc / "profiles/forge"),
      row(prism_a, "prism", "My Pack", "1.20.1", "fabric", "0.15.7", false, 2, 1,
          o.prism_pack / ".minecraft"),
      row("prism:" + (o.prism / "packs/B").string(), "prism", "Pack, Deluxe", "1.20.1", "forge",
          "47.2.0", false, 0, 0, o.prism / "packs/B/minecraft"),
      row("multimc:" + (o.multimc / "instances/M").string(), "multimc", "Best #1", "1.19.2",
          "quilt", "0.20.2", false, 0, 0, o.multimc / "instances/M/minecraft"),
      row("curseforge:" + (o.curseforge / "CF Pack").string(), "curseforge", "CF Pack", "1.20.1",
          "forge", "47.2.0", false, 0, 0, o.curseforge / "CF Pack"),
      row("modrinth:" + (o.modrinth / "profiles/Fabulously Optimized 1.19.2").string(), "modrinth",
          "Fabulously Optimized 1.19.2", "1.20.1", "fabric", "0.15.7", false, 2, 0,
          o.modrinth / "profiles/Fabulously Optimized 1.19.2"),
      row("modrinth:" + (o.modrinth_flatpak / "profiles/MyProfile").string(), "modrinth",
          "MyProfile", "1.20.1", "fabric", nullptr, true, 0, 0,
          o.modrinth_flatpak / "profiles/MyProfile"),
      row("modrinth:" + (o.theseus / "profiles/Old").string(), "modrinth", "Old Pack", "1.19.4",
          "forge", "45.2.0", false, 0, 0, o.theseus / "profiles/Old"),
      row("atlauncher:" + (o.atlauncher / "instances/ATPack").string(), "atlauncher", "AT Pack",
          "1.20.1", "fabric", "0.15.7", false, 0, 0, o.atlauncher / "instances/ATPack"),
  };

  // The CurseForge folder, picked, gives the instance the scan found there.
  home.set_env("VORN_CMD_PICKED_FOLDER", o.curseforge.string());
  // The answers come back in call order: 0 is the scan, 1 the picked folder, 2 the import. The
  // scan has to precede import_run, which picks its instances by ids that a scan has found.
  auto run = run_harness_script(
      vorn_cmd_path(),
      {"call import_scan {}", "call import_scan_folder {\"title\":\"Где сборки CurseForge?\"}",
       "call import_run " + json{{"ids", {prism_a}}}.dump()},
      home.root());
  // Stops the test here, because the lines below index the answers directly.
  ASSERT_EQ(run.answers.size(), 3u) << run.errors;
  ASSERT_TRUE(run.answers[0].ok) << run.answers[0].text;
  const ordered_json scan = ordered_json::parse(run.answers[0].text);
  // Equal sizes must be settled first, or the loop could index past the end of the scan's rows.
  ASSERT_EQ(scan["instances"].size(), expected.size()) << scan.dump(1);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(scan["instances"][i].dump(), expected[i].dump()) << i;
  // The whole answer text is compared, so the object may hold no key besides "instances", and the
  // row must equal the one from the full scan.
  ordered_json picked;
  picked["instances"] = ordered_json::array(
      {row("curseforge:" + (o.curseforge / "CF Pack").string(), "curseforge", "CF Pack", "1.20.1",
           "forge", "47.2.0", false, 0, 0, o.curseforge / "CF Pack")});
  EXPECT_EQ(run.answers[1].text, picked.dump());

  ASSERT_TRUE(run.answers[2].ok) << run.answers[2].text;
  const json report = json::parse(run.answers[2].text);
  EXPECT_EQ(report["cancelled"], false);
  // One id was sent, so the first outcome is the Prism pack. Its rowId names the new copy and is
  // what the launch below uses, not the prism: id.
  const std::string copy = report["outcomes"][0]["rowId"];
  // The folder is worked out in this process, so it matches only while the test and vorn-cmd
  // resolve the same home.
  const fs::path folder = *instances_copies_dir(std::nullopt, copy);
  for (const std::string& rel : o.prism_copied) EXPECT_TRUE(fs::exists(folder / rel)) << rel;
  // Each event line starts with its name and a space, and starts_with adds 1 or 0 to the count.
  // The check is a lower bound, so the import may report more steps without breaking the test.
  std::size_t copy_events = 0;
  for (const std::string& e : run.events) copy_events += e.starts_with("import-progress ");
  EXPECT_GE(copy_events, 3u);

  // The copy plays: its Java chosen, the fake game in its own folder on the Fabric profile.
  ASSERT_TRUE(
      change_instance_prefs(copy, [](InstancePrefs& p) { p.java_path = test_java().string(); }));
  // Has to be in place before the launch, since the fake game runs in this folder.
  set_fake_game_behaviour(folder, 0, 0);
  // A separate run from the import, so the copy has to be found again from what the import left on
  // disk.
  auto play = run_harness_script(
      vorn_cmd_path(),
      {"call instances_launch_row " + json{{"rowId", copy}, {"nick", "Steve"}}.dump()},
      home.root());
  ASSERT_EQ(play.answers.size(), 1u) << play.errors;
  EXPECT_EQ(play.answers[0].text, R"({"status":"started"})");
  // The recorded arguments stand one per line, which is why "--version\n1.20.1-fabric" checks that
  // the value directly follows its flag. Finding the file here also shows that the game wrote into
  // the copy's folder.
  const std::string argv = read_text(folder / "fakegame-argv.txt");
  EXPECT_NE(argv.find("user.dir=" + folder.string()), std::string::npos) << argv;
  EXPECT_NE(argv.find("--version\n1.20.1-fabric"), std::string::npos) << argv;
  EXPECT_NE(argv.find("fabric-loader-0.15.7.jar"), std::string::npos) << argv;

  // Compared last, so it covers both the import and the game start.
  EXPECT_EQ(snapshot_all(o), before) << "nothing of the other launchers was written";
}

// Runs the import commands in this process against a temporary home and a fake app. The data root
// is process-wide state, so it is reset before and after each test to keep one test's home from
// leaking into the next.
class ImportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    harness_start(app);
  }
  void TearDown() override { reset_data_root_for_tests(); }
  // Sets what the folder dialog will return, then runs the command that opens it. nullopt plays
  // the user closing the dialog without a choice.
  cmd::Answer pick(const std::optional<fs::path>& folder) {
    app.picked_folder = folder ? std::optional<std::string>(folder->string()) : std::nullopt;
    return call(app, "import_scan_folder", R"({"title":"Папка со сборками"})");
  }
  // Flattens an answer to "launcher name" strings such as "prism My Pack", in answer order. A
  // failed command yields its error text as the single element, so a mismatch prints the reason.
  std::vector<std::string> names(const cmd::Answer& a) {
    std::vector<std::string> out;
    if (!a.ok) return {a.text};
    const json answer = json::parse(a.text);
    for (const auto& f : answer["instances"])
      out.push_back(f["launcher"].get<std::string>() + " " + f["name"].get<std::string>());
    return out;
  }
  // Declared before app, so the home exists before the app is built and outlives it on teardown.
  TempHome home;
  FakeApp app;
};

TEST_F(ImportCommands, PickedFolders) {
  const OtherLaunchers o = build_other_launchers(home);
  // Picking a known launcher's folder gives rows under that launcher's name, not under "folder".
  EXPECT_EQ(names(pick(o.prism)),
            (std::vector<std::string>{"prism My Pack", "prism Pack, Deluxe"}));
  EXPECT_EQ(app.calls().back(), "pick_folder Папка со сборками");

  // The folder has a game's marks both at its top and in .minecraft, yet must be reported once,
  // under its own name.
  const fs::path plain = home.root() / "Picked";
  write_text(plain / "options.txt", "");
  fs::create_directories(plain / ".minecraft/mods");
  EXPECT_EQ(names(pick(plain)), std::vector<std::string>{"folder Picked"});

  // The parent has no marks of its own, so its children are examined. A saves or a mods folder is
  // enough for a child to count, "stuff" is not, and the result is sorted by name although b-game
  // was created first.
  const fs::path parent = home.root() / "Parent";
  fs::create_directories(parent / "b-game/saves");
  fs::create_directories(parent / "a-game/mods");
  fs::create_directories(parent / "not-a-game/stuff");
  auto two = pick(parent);
  EXPECT_EQ(names(two), (std::vector<std::string>{"folder a-game", "folder b-game"}));

  fs::create_directories(home.root() / "Empty");
  EXPECT_EQ(pick(home.root() / "Empty").text, "В этой папке не нашёл сборок Minecraft");
  EXPECT_EQ(pick(home.root() / "Missing").text, "Папка не найдена");
  // A file gets the same answer as a missing path, while an existing folder without instances has
  // its own text.
  write_text(home.root() / "file.txt", "");
  EXPECT_EQ(pick(home.root() / "file.txt").text, "Папка не найдена");
  // Closing the dialog is a success with null, neither an error nor an empty list. A call without
  // a title is refused, and a cancel with no import running still answers null.
  EXPECT_EQ(pick(std::nullopt).text, "null");
  EXPECT_EQ(call(app, "import_scan_folder", "{}").ok, false);
  EXPECT_EQ(call(app, "import_cancel").text, "null");
}

TEST_F(ImportCommands, TheOfferWhileTheLibraryIsEmpty) {
  // Three instances: two Prism packs and one ATLauncher pack.
  const fs::path prism = home.data_home() / "PrismLauncher/instances";
  for (const char* n : {"One", "Two"}) {
    write_text(prism / n / "instance.cfg", std::string("name=") + n + "\n");
    fs::create_directories(prism / n / ".minecraft");
  }
  write_text(home.data_home() / "atlauncher/instances/AT/instance.json",
             R"({"id":"1.20.1","launcher":{"name":"AT"}})");
  EXPECT_EQ(call(app, "import_offer").text, "3");

  // Dismissed: no scan at all, so an instance added now is not even known to the run.
  write_text(*settings_dir() / "transfer.json",
             R"({"copyControlsToNew":false,"importOfferSeen":true})");
  write_text(prism / "Three/instance.cfg", "name=Three\n");
  fs::create_directories(prism / "Three/.minecraft");
  // The offer is 0 although four instances are on disk. The import_run below then fails because
  // Three's id was never scanned, which shows that the dismissed offer skipped the scan instead of
  // hiding its result.
  EXPECT_EQ(call(app, "import_offer").text, "0");
  EXPECT_EQ(
      call(app, "import_run", json{{"ids", {"prism:" + (prism / "Three").string()}}}.dump()).text,
      "Не выбрано ни одной сборки");

  // Not dismissed, but a version is installed: the library is not empty.
  write_text(*settings_dir() / "transfer.json", "{broken");
  // Settings that don't parse count as not dismissed, so the scan runs again and now includes
  // Three: three Prism packs and one ATLauncher pack make 4.
  EXPECT_EQ(call(app, "import_offer").text, "4");
  const fs::path games = *games_root_dir(std::nullopt);
  // A jar and a json named after the version folder are enough to count as installed. The settings
  // are still the broken ones, so the 0 below comes from the library alone.
  write_text(games / "versions/1.20.1/1.20.1.jar", "jar");
  write_text(games / "versions/1.20.1/1.20.1.json", "{}");
  EXPECT_EQ(call(app, "import_offer").text, "0");
}

}  // namespace
}  // namespace vorn
