// The scan's registry and the import run: a Prism instance becomes a copy of the library with
// its mods, worlds and settings (and none of the other launcher's files), marked as imported;
// cancel, a second run and failing instances; the progress the interface sees.
#include "launcher/import/importer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/hash.h"
#include "launcher/import/import_scan.h"
#include "launcher/import/sources/import_source.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instances.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/import_fixtures.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

// The members build a fresh home for each test, with the mirror and the other launchers' folders
// made from it, so home has to be declared first. SetUp scans after that, which gives found() its
// instances and the import its ids.
class ImportRun : public ::testing::Test {
 protected:
  void SetUp() override { scanned = scan_other_launchers(); }

  // Gives a reference into scanned, so a test that assigns scanned anew must do it before it takes
  // one. A missing name throws, which fails the test at once.
  const FoundInstance& found(const std::string& name) const {
    for (const auto& f : scanned)
      if (f.name == name) return f;
    throw std::runtime_error("not scanned: " + name);
  }
  // Scans again, since the marks in scanned date from the last scan. False also comes back for a
  // name the scan does not find, so it does not prove that the instance is still listed.
  bool imported(const std::string& name) {
    for (const auto& f : scan_other_launchers())
      if (f.name == name) return f.imported;
    return false;
  }
  // The payload keeps its keys in insertion order; the dump and parse turn it into plain json, so
  // that tests can compare params with a json literal whatever the order of the keys.
  std::vector<json> console(std::string_view key) const {
    std::vector<json> out;
    for (const auto& e : app.events_named("console-progress"))
      if (e.payload.value("key", "") == key) out.push_back(json::parse(e.payload.dump()));
    return out;
  }
  std::vector<json> progress() const {
    std::vector<json> out;
    for (const auto& e : app.events_named("import-progress"))
      out.push_back(json::parse(e.payload.dump()));
    return out;
  }

  TempHome home;
  ImportMirror mirror{home};
  OtherLaunchers other = build_other_launchers(home);
  FakeApp app;
  std::vector<FoundInstance> scanned;
};

TEST_F(ImportRun, APrismInstanceBecomesAMarkedCopy) {
  const FoundInstance& pack = found("My Pack");
  const auto before = tree_snapshot(other.prism);
  auto report = run_import(app, {pack.id});
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->outcomes.size(), 1u);
  ASSERT_TRUE(report->outcomes[0].row_id) << *report->outcomes[0].error;
  const std::string row = *report->outcomes[0].row_id;
  // Comparing the dumped text also fixes the order of the keys, and shows that versionId and
  // skippedAssets are absent when no asset was skipped.
  EXPECT_EQ(to_json(*report).dump(), R"({"outcomes":[{"id":")" + pack.id +
                                         R"(","name":"My Pack","rowId":")" + row +
                                         R"(","error":null}],"cancelled":false})");
  EXPECT_EQ(tree_snapshot(other.prism), before) << "the other launcher's files stay as they were";

  auto manifest = load_instances_manifest();
  ASSERT_EQ(manifest->copies.size(), 1u);
  EXPECT_EQ(manifest->copies[0].label, "My Pack");
  EXPECT_EQ(manifest->copies[0].source_version_id, "1.20.1-fabric");
  EXPECT_TRUE(fs::exists(mirror.games / "versions/1.20.1-fabric/1.20.1-fabric.json"));

  const fs::path copy = *instances_copies_dir(std::nullopt, row);
  for (const std::string& rel : other.prism_copied) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(read_text(copy / rel), read_text(pack.game_folder / rel));
  }
  for (const std::string& rel : other.prism_left_out) EXPECT_FALSE(fs::exists(copy / rel)) << rel;
  EXPECT_FALSE(fs::exists(copy / "logs"));
  std::vector<std::string> vorn;
  for (const auto& e : fs::directory_iterator(copy / ".vorn")) vorn.push_back(e.path().filename());
  EXPECT_EQ(vorn, std::vector<std::string>{"imported.json"});
  // sourceId is the launcher's key, a colon and the canonical folder of the pack, by which a later
  // scan knows the instance again; path is the text the scan reported.
  EXPECT_EQ(read_text(copy / ".vorn/imported.json"),
            R"({"launcher":"prism","path":")" + pack.path + R"(","sourceId":"prism:)" +
                fs::canonical(other.prism_pack).string() + R"("})");

  EXPECT_TRUE(imported("My Pack"));
  EXPECT_FALSE(imported("Pack, Deluxe"));
  ASSERT_TRUE(delete_instance_row(row));
  EXPECT_FALSE(imported("My Pack"));

  // The progress: the loader stage first, then the copy from 0 to its size; one console report
  // with each event; the run's end.
  auto events = progress();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(
      app.events_named("import-progress")[0].payload.dump(),
      R"({"id":")" + pack.id + R"(","index":0,"total":1,"stage":"loader","done":0,"size":0})");
  EXPECT_EQ(events[1]["stage"], "copy");
  EXPECT_EQ(events[1]["done"], 0);
  EXPECT_GT(events[1]["size"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(events.back()["done"], events.back()["size"]);
  auto copies = console("progress.importCopy");
  // One less than the events, because the first event is the loader stage and has its console
  // report under progress.importLoader.
  ASSERT_EQ(copies.size(), events.size() - 1);
  EXPECT_EQ(copies.back()["done"], 1000);
  // The console counts instances from 1 and the import-progress event from 0: the same instance is
  // index 1 here and index 0 there, both with a total of 1.
  EXPECT_EQ(copies.back()["params"], json({{"name", "My Pack"}, {"index", 1}, {"total", 1}}));
  EXPECT_EQ(console("progress.importLoader").at(0)["variant"], "indeterminate");
  ASSERT_EQ(console("progress.importDone").size(), 1u);
  EXPECT_EQ(console("progress.importDone")[0]["params"], json({{"count", 1}}));
}

// The version an import installs may go through with asset objects the server did not give:
// the instance's outcome says how many, with the version to fetch them again for.
TEST_F(ImportRun, AnOutcomeCountsGameFilesTheServerDidNotGive) {
  // Each object has a real hash and size and the three differ, so the index itself is in order and
  // what fails is the fetch. These three names are the 3 of skippedAssets below.
  json objects = json::object();
  for (const char* body : {"sound-a", "sound-b", "sound-c"})
    objects[std::string("minecraft/sounds/") + body + ".ogg"] = {
        {"hash", core::sha1_hex(body)}, {"size", std::string(body).size()}};
  write_text(mirror.games / "assets/indexes/fake.json", json{{"objects", objects}}.dump());
  const FoundInstance& pack = found("My Pack");
  auto report = run_import(app, {pack.id});
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->outcomes.size(), 1u);
  ASSERT_TRUE(report->outcomes[0].row_id) << *report->outcomes[0].error;
  EXPECT_EQ(to_json(*report).dump(), R"({"outcomes":[{"id":")" + pack.id +
                                         R"(","name":"My Pack","rowId":")" +
                                         *report->outcomes[0].row_id +
                                         R"(","error":null,"versionId":"1.20.1-fabric",)"
                                         R"("skippedAssets":3}],"cancelled":false})");
}

TEST_F(ImportRun, CancelDuringTheCopyRemovesTheHalfMadeCopy) {
  const FoundInstance& pack = found("My Pack");
  // 300 MB of world, sparse on disk.
  {
    std::ofstream(pack.game_folder / "saves/World/region.mca");
    fs::resize_file(pack.game_folder / "saves/World/region.mca", 300'000'000);
  }
  // second doubles as the latch of the handler: once it holds a result, later copy events return
  // early, so the nested runs and the cancel happen once.
  std::optional<Result<ImportReport>> second, unknown;
  app.on_event = [&](const RecordedEvent& e) {
    if (e.name != "import-progress" || e.payload["stage"] != "copy" || second) return;
    second = run_import(app, {pack.id});
    unknown = run_import(app, {"prism:nobody"});
    import_cancel();
  };
  auto report = run_import(app, {pack.id, found("Pack, Deluxe").id});
  // The handler holds references to this test's locals and app outlives them, so it is taken off
  // before they go.
  app.on_event = nullptr;
  ASSERT_TRUE(report);
  ASSERT_EQ(report->outcomes.size(), 1u) << "nothing after a cancelled instance";
  EXPECT_EQ(report->outcomes[0].error, "Отменено");
  EXPECT_EQ(report->outcomes[0].row_id, std::nullopt);
  EXPECT_TRUE(report->cancelled);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->error().text(), "Перенос уже идёт");
  // An id nobody registered gets the nothing-chosen error even while a run is under way, so the
  // ids are looked up before the guard against a second run has its say.
  EXPECT_EQ(unknown->error().text(), "Не выбрано ни одной сборки");
  EXPECT_EQ(load_instances_manifest()->copies.size(), 0u);
  EXPECT_TRUE(fs::is_empty(mirror.games / "home/_instances"));
  EXPECT_EQ(console("progress.importCancelled").size(), 1u);
  // One for each refused call, second and unknown; the cancelled run itself reports
  // progress.importCancelled instead.
  EXPECT_EQ(console("progress.importFailedWith").size(), 2u);
  // The shared flag of installs and launches was never raised.
  EXPECT_FALSE(operation_cancel_requested.load());

  // The guard is gone: the next run works.
  auto again = run_import(app, {found("Pack, Deluxe").id});
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->cancelled);
}

// A cancel while an instance's version installs stops that install and the run, whether it
// comes from the import or from the shared cancel of installs: the instance before stays
// imported, the one after is not tried.
TEST_F(ImportRun, ACancelDuringAnInstallStopsTheRun) {
  struct Case {
    std::string name;
    std::function<void()> cancel;
  };
  const Case cases[] = {
      {"minecraft_operation_cancel",
       [&] { ASSERT_TRUE(test::call(app, "minecraft_operation_cancel").ok); }},
      {"import_cancel", [] { import_cancel(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // app records across both cases, so the second case has to count from what the first left.
    const std::size_t cancelled_before = console("progress.importCancelled").size();
    // The second instance runs on Forge 1.20.1, whose install starts after the first's.
    bool first_done = false, cancelled = false;
    app.on_event = [&](const RecordedEvent& e) {
      if (e.name != "console-progress" || e.payload.value("phase", "") != "install") return;
      // The first progress.init after an installDone belongs to the second instance. In the second
      // case My Pack's version is already on disk from the first, and the trigger still relies on
      // an installDone being reported for it.
      if (e.payload.value("key", "") == "progress.installDone") first_done = true;
      if (first_done && !cancelled && e.payload.value("key", "") == "progress.init") {
        cancelled = true;
        c.cancel();
      }
    };
    auto report =
        run_import(app, {found("My Pack").id, found("Pack, Deluxe").id, found("AT Pack").id});
    app.on_event = nullptr;
    ASSERT_TRUE(report) << report.error();
    ASSERT_TRUE(cancelled);
    ASSERT_EQ(report->outcomes.size(), 2u);
    EXPECT_TRUE(report->outcomes[0].row_id) << report->outcomes[0].error.value_or("");
    EXPECT_EQ(report->outcomes[1].error, "Отменено");
    EXPECT_EQ(report->outcomes[1].row_id, std::nullopt);
    EXPECT_TRUE(report->cancelled);
    EXPECT_EQ(console("progress.importCancelled").size(), cancelled_before + 1);
    ASSERT_TRUE(delete_instance_row(*report->outcomes[0].row_id));
  }
}

TEST_F(ImportRun, AFailedCopyIsRemovedAgain) {
  const FoundInstance& pack = found("My Pack");
  // A planned file disappears before it is copied.
  app.on_event = [&](const RecordedEvent& e) {
    // The first copy event comes with done at 0, after the files were listed and before they are
    // copied, which is the moment this needs. The handler also runs for later events and for AT
    // Pack, where fs::remove on a missing file just returns false.
    if (e.name == "import-progress" && e.payload["stage"] == "copy")
      fs::remove(pack.game_folder / "saves/World/level.dat");
  };
  auto report = run_import(app, {pack.id, found("AT Pack").id});
  app.on_event = nullptr;
  ASSERT_TRUE(report);
  ASSERT_EQ(report->outcomes.size(), 2u);
  EXPECT_TRUE(report->outcomes[1].row_id) << *report->outcomes[1].error;
  // The error is the path and then the system's text for ENOENT, which is 2 on Linux. The failed
  // instance does not end the run, as the outcome after it shows.
  EXPECT_EQ(report->outcomes[0].error, (pack.game_folder / "saves/World/level.dat").string() +
                                           ": No such file or directory (os error 2)");
  EXPECT_FALSE(report->cancelled);
  // Only the second instance's copy is in the library.
  auto manifest = load_instances_manifest();
  ASSERT_EQ(manifest->copies.size(), 1u);
  EXPECT_EQ(manifest->copies[0].label, "AT Pack");
  std::size_t folders = 0;
  for (const auto& e : fs::directory_iterator(mirror.games / "home/_instances"))
    folders += e.is_directory();
  EXPECT_EQ(folders, 1u);
}

TEST_F(ImportRun, FailingInstancesStillGiveAReport) {
  // No version anywhere; a folder gone since the scan; a name over 128 bytes.
  const fs::path plain = home.root() / "Plain";
  write_text(plain / "options.txt", "");
  const fs::path gone = other.prism / "packs/Gone";
  write_text(gone / "instance.cfg", "name=Gone\n");
  write_text(gone / "mmc-pack.json",
             R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})");
  fs::create_directories(gone / "minecraft");
  std::string long_name;
  // The letter takes two bytes in UTF-8, so 70 of them are 140 bytes, over the limit of 128, while
  // 70 characters are few enough for the scan to keep the name whole and for found() to match it.
  for (int i = 0; i < 70; ++i) long_name += "ё";
  const fs::path wide = other.prism / "packs/Wide";
  write_text(wide / "instance.cfg", "name=" + long_name + "\n");
  write_text(wide / "mmc-pack.json",
             R"({"components":[{"uid":"net.minecraft","version":"1.20.4"}]})");
  fs::create_directories(wide / "minecraft");
  // Both scans have to run before Gone is deleted, or it would not be found; its id then stays
  // known to the import while the folder is missing.
  scanned = *scan_picked_folder(plain);
  for (const auto& f : scan_other_launchers()) scanned.push_back(f);
  fs::remove_all(gone);

  EXPECT_EQ(run_import(app, {}).error().text(), "Не выбрано ни одной сборки");
  auto report = run_import(app, {found("Plain").id, found("Gone").id, found(long_name).id});
  ASSERT_TRUE(report);
  ASSERT_EQ(report->outcomes.size(), 3u);
  EXPECT_EQ(report->outcomes[0].error, "Не понял, какая версия Minecraft у этой сборки");
  EXPECT_EQ(report->outcomes[1].error, "Папка сборки пропала");
  EXPECT_EQ(report->outcomes[2].error, "Некорректное имя сборки");
  EXPECT_FALSE(report->cancelled);
  // The version was installed before the copy was refused, and stays.
  bool installed = false;
  for (const auto& e : console("progress.installDone"))
    installed |= e["params"]["version"] == "1.20.4";
  EXPECT_TRUE(installed);
  EXPECT_EQ(load_instances_manifest()->copies.size(), 0u);
  EXPECT_EQ(app.events_named("console-progress").back().payload["key"], "progress.importFailed");
}

TEST_F(ImportRun, CopyProgressIsThrottled) {
  const FoundInstance& pack = found("My Pack");
  {
    std::ofstream(pack.game_folder / "saves/World/big.mca");
    fs::resize_file(pack.game_folder / "saves/World/big.mca", 128ull << 20);
  }
  // The launcher's shared cancel of installs and launches is not the import's.
  app.on_event = [&](const RecordedEvent& e) {
    if (e.name == "import-progress" && e.payload["stage"] == "copy")
      operation_cancel_requested.store(true);
  };
  const auto start = std::chrono::steady_clock::now();
  auto report = run_import(app, {pack.id});
  app.on_event = nullptr;
  // The flag is global, so left raised it would reach later tests in the same process.
  operation_cancel_requested.store(false);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  ASSERT_TRUE(report && report->outcomes[0].row_id);
  std::size_t copy_events = 0;
  // For example, a run of 450 ms allows 3 + 450 / 150 = 6 copy events. The time also covers the
  // install, so the limit is loose, and it grows on a slow machine.
  for (const auto& e : progress()) copy_events += e["stage"] == "copy";
  // The first and the last report, and at most one per 150 ms between them.
  EXPECT_LE(copy_events, 3u + static_cast<std::size_t>(ms / 150));
  EXPECT_GE(copy_events, 2u);
}

TEST(ImportCopyFilter, WhatIsLeftOut) {
  TempHome home;
  const fs::path src = home.root() / "game";
  const fs::path own = home.root() / "launcher/minecraft";
  for (const char* d : {"LOGS", "config/logs", "home", "versions", "libraries", "target", "saves"})
    fs::create_directories(src / d);
  fs::create_directories(own);
  // Makes the launcher's home a link into the source, so the source's home matches by its resolved
  // path and not by its spelling.
  fs::create_directory_symlink(src / "home", own / "home");
  const ImportCopyFilter filter{src, src / "target", {own / "home", own / "versions"}};
  struct Case {
    fs::path entry;
    bool left_out;
  };
  // Names at the top of the source are matched without regard to case, so LOGS goes while
  // config/logs stays. The prefix launcher_ is enough, launcher without the underscore is not. The
  // .part ending counts in subfolders too. own/versions is not linked to the source, so versions
  // there is left out by its name.
  for (const Case& c : std::vector<Case>{
           {src / "LOGS", true},
           {src / "config/logs", false},
           {src / "latest.log", true},
           {src / "config/a.log", false},
           {src / "Launcher_Profiles.json", true},
           {src / "launcher_", true},
           {src / "launcher", false},
           {src / "INSTANCE.CFG", true},
           {src / "saves/x/region.part", true},
           {src / ".part", true},
           {src / "config/part", false},
           {src / "options.txt", false},
           {src / "home", true},  // the launcher's own home, reached through its real path
           {src / "versions", true},
           {src / "libraries", true},
           {src / "target", true},
           {src / "saves", false},
       }) {
    SCOPED_TRACE(c.entry.string());
    EXPECT_EQ(exclude_from_import_copy(filter, c.entry), c.left_out);
  }
}

TEST(FoundRegistry, FirstOfAnIdAndTheMarksOfTheCopies) {
  TempHome home;
  ImportMirror mirror{home};
  auto make = [](std::string id, std::string name) {
    FoundInstance f;
    f.id = std::move(id);
    f.name = std::move(name);
    return f;
  };
  auto copy_with_marker = [](const std::string& marker) {
    auto copy = create_instance_copy("1.20.1", "x", std::nullopt);
    write_text(copy->folder / ".vorn/imported.json", marker);
  };
  // Three markers: a good one, one whose sourceId is a number, and one cut short that still
  // contains folder:/c. A marker that does not parse or holds the wrong type is passed over, so
  // folder:/c below is not marked.
  copy_with_marker(R"({"launcher":"folder","path":"/a","sourceId":"folder:/a"})");
  copy_with_marker(R"({"sourceId":7})");
  copy_with_marker(R"({"sourceId":"folder:/c")");
  auto kept = register_found_instances({make("folder:/a", "first"), make("folder:/b", "b"),
                                        make("folder:/a", "second"), make("folder:/c", "c")});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].name, "first");
  EXPECT_TRUE(kept[0].imported);
  EXPECT_FALSE(kept[1].imported);
  EXPECT_FALSE(kept[2].imported);

  // An unreadable manifest marks nothing.
  write_text(*instances_dir() / "manifest.json", "{broken");
  // The marker for folder:/a is still on disk, yet without a readable manifest its copy is not
  // reached.
  EXPECT_FALSE(register_found_instances({make("folder:/a", "again")})[0].imported);
  // The registry keeps what earlier scans found: the import still takes it.
  FakeApp app;
  // The last call registered just folder:/a, so folder:/b is known from the call before it. That
  // instance was made with an id and a name but no version, so its name is checked and not its
  // success.
  auto report = run_import(app, {"folder:/b"});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->outcomes[0].name, "b");
}

}  // namespace
}  // namespace vorn
