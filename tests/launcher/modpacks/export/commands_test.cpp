// Exporting an instance as a Modrinth pack or a server pack through the dispatcher, against the
// loopback catalogue: the written archive as other tools read it, the round trip through the
// modpack install, the server pack's contents, and the runs that are refused or cancelled.
#include "launcher/modpacks/export/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/hash.h"
#include "launcher/base/storage.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/modpacks/export/plan.h"
#include "launcher/modpacks/export/scan.h"
#include "support/cmd_runner.h"
#include "support/commands.h"
#include "support/deadline.h"
#include "support/modpack_world.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_text;
using test::write_text;

// One entry of a written archive as libzip reads it back.
struct WrittenEntry {
  std::string name;
  // True when the entry lies in the archive without compression.
  bool stored = false;
  // As libzip converts it from the archive's date field, to be read as local time.
  std::time_t mtime = 0;
  std::string body;
};

// Gives the entries in the order in which they stand in the archive. An archive that can't be
// opened gives an empty list, so callers that index into the result check its size first.
std::vector<WrittenEntry> read_archive(const fs::path& file) {
  std::vector<WrittenEntry> out;
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    // The body is sized to the uncompressed length beforehand, because zip_fread writes straight
    // into it. The name is copied into a string, since libzip's pointer doesn't outlive the open
    // archive.
    WrittenEntry e{st.name, st.comp_method == ZIP_CM_STORE, st.mtime, std::string(st.size, '\0')};
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, e.body.data(), st.size);
    zip_fclose(f);
    out.push_back(std::move(e));
  }
  zip_close(z);
  return out;
}

// A Fabric instance with three jars, two of which the catalogue knows, plus config, options, a
// save and hidden launcher data. Tests export it through run() and compare the archive, the report
// or the written folder with files, which lists what a default pack has to contain.
class PackExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both flags belong to the process, not to the fixture. One left raised by an earlier test
    // would get the next export refused or cancelled.
    export_running.store(false);
    export_cancel_requested.store(false);
    // A Fabric 1.20.1 instance whose version document names its loader build.
    json document = test::fake_modern_document("1.20.1-fabric");
    // The build number 0.15.7 in this library name is where the export's loaderVersion comes from;
    // without the entry a Modrinth export is refused.
    document["libraries"].push_back(
        {{"name", "net.fabricmc:fabric-loader:0.15.7"}, {"url", "https://maven.fabricmc.net/"}});
    test::install_fake_version(w.games, "1.20.1-fabric", document);
    const auto copy = *create_instance_copy("1.20.1-fabric", "Exp", std::nullopt);
    row = copy.id;
    game = copy.folder;

    // a: known, client only; b: known, server only; c: unknown to the catalogue.
    a = {.id = "VA", .project = "A", .file_name = "a.jar", .bytes = test::mod_jar("a", 500, {}, 1)};
    b = {.id = "VB", .project = "B", .file_name = "b.jar", .bytes = test::mod_jar("b", 500, {}, 2)};
    w.modrinth.add(a);
    w.modrinth.add(b);
    // The sides decide what a server pack takes: a.jar is unsupported on the server and stays out,
    // b.jar goes in.
    w.modrinth.add_project(
        {{"id", "A"}, {"client_side", "required"}, {"server_side", "unsupported"}});
    w.modrinth.add_project(
        {{"id", "B"}, {"client_side", "unsupported"}, {"server_side", "required"}});
    // Relative path to bytes of each file in a default pack. The round trip compares a freshly
    // installed instance with this same map, so a file added here must survive both export and
    // install.
    files = {{"mods/a.jar", a.bytes},
             {"mods/b.jar", b.bytes},
             {"mods/c.jar", test::mod_jar("c", 500, {}, 3)},
             {"config/x.txt", "x=1\n"},
             {"options.txt", "fov:1.0\n"}};
    for (const auto& [rel, bytes] : files) write_text(game / rel, bytes);
    // Not chosen by default, hidden, or no jar: none of these is in a default pack.
    write_text(game / "saves/W/level.dat", "level");
    // The folder with the leading dot holds the launcher's own data and is expected in neither
    // kind of pack.
    write_text(game / ".vorn/content.json", "{}");
    write_text(game / "mods/readme.txt", "read me");
    // The readme does belong to a default pack: the mods folder is taken with everything in it, so
    // the text is carried under overrides/mods and joins the expected map.
    files["mods/readme.txt"] = "read me";
  }
  void TearDown() override {
    export_running.store(false);
    export_cancel_requested.store(false);
  }

  cmd::Answer run(const json& settings) {
    return test::call(w.app, "pack_export_run",
                      json{{"rowId", row}, {"settings", settings}}.dump());
  }
  // Collapses neighbouring reports with the same key, so the result is the sequence of phases no
  // matter how many progress steps a phase reports.
  std::vector<std::string> export_keys() const {
    std::vector<std::string> out;
    for (const auto& r : test::progress_reports(w.app, "export"))
      if (out.empty() || out.back() != r["key"]) out.push_back(r["key"]);
    return out;
  }
  fs::path downloads() const { return w.home.home() / "Downloads"; }

  test::ModpackWorld w;
  std::string row;
  fs::path game;
  test::CatalogVersion a, b;
  std::map<std::string, std::string> files;
};

// Settings are filled in before use: the name loses its outer spaces, an empty version becomes
// 1.0.0, and a null selection means the default one.
TEST_F(PackExport, AModrinthPackLinksWhatTheCatalogueServesAndCarriesTheRest) {
  const auto answer = run({{"name", "  My Pack  "}, {"version", ""}, {"selected", nullptr}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const fs::path out = downloads() / "My Pack 1.0.0.mrpack";
  // The answer is compared as text, so the order of its fields counts. Only a.jar is linked; the
  // five embedded files are x.txt, b.jar, c.jar, readme.txt and options.txt. The mods and
  // clientOnly counters stay at 0 for this target.
  EXPECT_EQ(answer.text, R"({"path":")" + out.string() +
                             R"(","fileName":"My Pack 1.0.0.mrpack","target":"mrpack","linked":1,)"
                             R"("embedded":5,"skipped":0,"mods":0,"clientOnly":0,"offline":false,)"
                             R"("minecraft":"1.20.1","loader":"fabric","loaderVersion":"0.15.7"})");

  const auto entries = read_archive(out);
  // Has to stop the test on a mismatch, because entries[0] and entries[2] are read below.
  ASSERT_EQ(entries.size(), 6u);
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
    // Jars are zip archives already and are stored as they are; the other entries are compressed.
    EXPECT_EQ(e.stored, e.name.ends_with(".jar")) << e.name;
    const std::tm* t = std::localtime(&e.mtime);
    // Entries don't carry the date of their file. 1980 is the earliest year a zip date can
    // express.
    EXPECT_EQ(t->tm_year + 1900, 1980) << e.name;
  }
  // The index comes first and the overrides follow sorted by path. a.jar is absent here, since it
  // is only linked.
  EXPECT_EQ(names,
            (std::vector<std::string>{"modrinth.index.json", "overrides/config/x.txt",
                                      "overrides/mods/b.jar", "overrides/mods/c.jar",
                                      "overrides/mods/readme.txt", "overrides/options.txt"}));
  // b.jar is known to the catalogue too, but its project doesn't support the client, and its bytes
  // travel in the pack.
  EXPECT_EQ(entries[2].body, b.bytes);
  // The index is compared byte for byte, with keys in alphabetical order. Size and hashes are
  // computed from the bytes of a.jar, and the env values are the sides its project was registered
  // with.
  EXPECT_EQ(entries[0].body, R"({
  "dependencies": {
    "fabric-loader": "0.15.7",
    "minecraft": "1.20.1"
  },
  "files": [
    {
      "downloads": [
        "https://cdn.modrinth.com/data/A/versions/VA/a.jar"
      ],
      "env": {
        "client": "required",
        "server": "unsupported"
      },
      "fileSize": )" + std::to_string(a.bytes.size()) +
                                 R"(,
      "hashes": {
        "sha1": ")" + core::sha1_hex(a.bytes) +
                                 R"(",
        "sha512": ")" + core::hash_hex(core::HashKind::Sha512, a.bytes) +
                                 R"("
      },
      "path": "mods/a.jar"
    }
  ],
  "formatVersion": 1,
  "game": "minecraft",
  "name": "My Pack",
  "versionId": "1.0.0"
})");
  // The preset is saved with the filled-in values, such as the trimmed name and version 1.0.0,
  // while the selection stays null and isn't expanded into a list of paths.
  EXPECT_EQ(read_text(game / ".vorn/export.json"), R"({
  "name": "My Pack",
  "version": "1.0.0",
  "selected": null,
  "target": "mrpack",
  "serverFormat": "zip",
  "includeIcon": null
})");
  // The whole sequence of a successful run. Other tests hook into the lookup and writing steps, so
  // moving a phase changes what they interrupt.
  EXPECT_EQ(export_keys(),
            (std::vector<std::string>{"progress.exportCollecting", "progress.exportHashing",
                                      "progress.exportLookup", "progress.exportWriting",
                                      "progress.exportDone"}));
  EXPECT_FALSE(fs::exists(out.string() + ".part"));

  // Installed again, the pack gives the same files, the linked one from the file host.
  w.publish_pack({.bytes = read_text(out)});
  // Drops the requests made by the export, so the single hit counted at the end can only come from
  // the install.
  w.server().clear_requests();
  const auto installed =
      test::call(w.app, "modpack_install", R"({"projectId":"P1","title":"T","versionId":"V1"})");
  ASSERT_TRUE(installed.ok) << installed.text;
  const fs::path again =
      *instances_copies_dir(std::nullopt, json::parse(installed.text)["rowId"].get<std::string>());
  // Equality works in both directions: nothing from the pack is lost, and neither the save nor the
  // launcher's own data comes along.
  EXPECT_EQ(test::instance_files(again), files);
  EXPECT_EQ(w.server().hits(test::ModrinthFixture::file_path(a)), 1u);
}

// The selection names only saves, yet the result has no save and does have config and mods: a
// server pack goes by its own rules, not by the selection.
TEST_F(PackExport, AServerPackHoldsOnlyWhatAServerRuns) {
  write_text(game / "kubejs/startup.js", "js");
  // The repeated zip is deliberate: the second run finds its name taken and has to write
  // "Exp-server (2).zip" beside the first. The folder run has no extension, so its name is still
  // free.
  for (const std::string format : {"zip", "zip", "folder"}) {
    SCOPED_TRACE(format);
    const auto answer =
        run({{"target", "server"}, {"serverFormat", format}, {"selected", {"saves"}}});
    ASSERT_TRUE(answer.ok) << answer.text;
    const json report = json::parse(answer.text);
    // The two mods are b.jar and c.jar; a jar the catalogue doesn't know is kept. The one counted
    // as client only is a.jar, and readme.txt in the mods folder is left out without being
    // counted.
    EXPECT_EQ(report["mods"], 2);
    EXPECT_EQ(report["clientOnly"], 1);
    EXPECT_EQ(report["target"], "server");
    std::map<std::string, std::string> got;
    const fs::path out = report["path"].get<std::string>();
    if (format == "zip") {
      for (const auto& e : read_archive(out)) got[e.name] = e.body;
    } else {
      got = test::instance_files(out);
      EXPECT_FALSE(fs::exists(out.string() + ".part"));
    }
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"config/x.txt", "x=1\n"},
                                                       {"kubejs/startup.js", "js"},
                                                       {"mods/b.jar", b.bytes},
                                                       {"mods/c.jar", files["mods/c.jar"]}}));
  }
  EXPECT_TRUE(fs::exists(downloads() / "Exp-server.zip"));
  EXPECT_TRUE(fs::exists(downloads() / "Exp-server (2).zip"));
  EXPECT_TRUE(fs::is_directory(downloads() / "Exp-server"));
}

TEST_F(PackExport, WithoutTheCatalogueEveryFileIsCarried) {
  // The lookup by file hash fails on the main address and on the mirror alike; with only one of
  // them down, the other could still answer.
  for (const char* path : {"/version_files"}) {
    w.server().serve(test::ModrinthFixture::api(path), "down", 503);
    w.server().serve(test::ModrinthFixture::mirror_api(path), "down", 503);
  }
  const auto mrpack = run({{"name", "Off"}});
  ASSERT_TRUE(mrpack.ok) << mrpack.text;
  const json report = json::parse(mrpack.text);
  EXPECT_EQ(report["offline"], true);
  EXPECT_EQ(report["linked"], 0);
  // The five files embedded in the ordinary pack plus a.jar, which can't be linked without an
  // answer from the catalogue.
  EXPECT_EQ(report["embedded"], 6);
  const auto server = run({{"target", "server"}});
  ASSERT_TRUE(server.ok) << server.text;
  // With the sides unknown no jar is dropped, so a.jar is counted as a mod here and nothing as
  // client only.
  EXPECT_EQ(json::parse(server.text)["mods"], 3);
  EXPECT_EQ(json::parse(server.text)["clientOnly"], 0);
}

// The cases share one instance, and what a setup does stays in force for the cases after it and
// for the checks behind the loop.
TEST_F(PackExport, RefusedRunsSayWhyAndWriteNoPack) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    json settings;
    std::string error;
    // False for a run turned away before it starts: it reports no progress and leaves the saved
    // preset alone.
    bool failure_reported;  // "progress.exportFailed" follows
  };
  const std::string busy = std::string(kExportBusyText);
  const Case cases[] = {
      {"nothing chosen",
       [] {},
       {{"selected", json::array()}},
       "Нечего выгружать — отметь хотя бы одну папку",
       true},
      {"loader build unknown",
       [&] {
         // Replaces the version document with one that lacks the fabric-loader library, so the
         // build number can no longer be found.
         test::install_fake_version(w.games, "1.20.1-fabric",
                                    test::fake_modern_document("1.20.1-fabric"));
       },
       {{"name", "N"}},
       "Не нашёл версию загрузчика — запусти сборку один раз и попробуй снова",
       true},
      {"another export runs", [] { export_running.store(true); }, {{"name", "Busy"}}, busy, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A known content that the export itself would not write, so any save of the preset shows as a
    // difference.
    write_text(game / ".vorn/export.json", "{}");
    c.setup();
    // Reports pile up over the cases, so only growth beyond this number belongs to the current
    // run.
    const std::size_t before = test::progress_reports(w.app, "export").size();
    const auto answer = run(c.settings);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, c.error);
    const auto reports = test::progress_reports(w.app, "export");
    if (c.failure_reported) {
      ASSERT_GT(reports.size(), before);
      EXPECT_EQ(reports.back()["key"], "progress.exportFailed");
      EXPECT_EQ(reports.back()["params"], json({{"error", c.error}}));
      EXPECT_NE(read_text(game / ".vorn/export.json"), "{}");  // the preset is kept
    } else {
      // The refused run must not touch the progress or the preset of the export that is already
      // running.
      EXPECT_EQ(reports.size(), before);
      EXPECT_EQ(read_text(game / ".vorn/export.json"), "{}");
    }
  }
  // A row that does not exist answers its own text, even while an export runs.
  EXPECT_EQ(test::call(w.app, "pack_export_run", R"({"rowId":"nope","settings":{}})").text,
            "Сборка не найдена");
  // The folder may not have been created at all, which is just as good as an empty one.
  EXPECT_TRUE(!fs::exists(downloads()) || fs::is_empty(downloads()));
  // The loader is needed by a Modrinth pack only.
  export_running.store(false);
  // The version document still lacks the loader library from the second case, so success here
  // shows that a server pack does without the build number.
  EXPECT_TRUE(run({{"target", "server"}}).ok);
}

TEST_F(PackExport, ACancelWhileWritingLeavesNeitherThePackNorItsPart) {
  // The extra files give the writer many entries still to go when the cancel arrives at the start
  // of writing.
  for (int i = 0; i < 40; ++i)
    write_text(game / "config" / ("f" + std::to_string(i) + ".txt"), "f");
  // The hook raises the flag from within the run, at the first report of the writing phase, so the
  // moment of the cancel doesn't depend on timing.
  w.app.on_event = [](const test::RecordedEvent& e) {
    if (e.name == "console-progress" && e.payload.value("key", "") == "progress.exportWriting")
      export_cancel_requested.store(true);
  };
  const auto answer = run({{"name", "Stop"}});
  w.app.on_event = nullptr;
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "Отменено");
  EXPECT_FALSE(fs::exists(downloads() / "Stop 1.0.0.mrpack"));
  EXPECT_FALSE(fs::exists(downloads() / "Stop 1.0.0.mrpack.part"));
  // back() on the next line needs at least one key.
  EXPECT_FALSE(export_keys().empty());
  // A cancel is not a failure: the run ends with the cancel text and clears the progress display,
  // without the failure report.
  EXPECT_NE(export_keys().back(), "progress.exportFailed");
  EXPECT_FALSE(w.app.events_named("console-progress-clear").empty());
  EXPECT_TRUE(fs::exists(game / ".vorn/export.json"));
  // Both flags have to be down again after a cancelled run; otherwise the next export would be
  // refused as busy or stop at once.
  EXPECT_FALSE(export_running.load());
  EXPECT_FALSE(export_cancel_requested.load());
}

// Files swapped for a pipe and a folder after they were collected are left out and counted;
// nothing waits on the pipe, so a cancel reaches the run and the next export is not refused.
TEST_F(PackExport, AFileSwappedAfterCollectionNeitherHoldsNorFailsTheExport) {
  const fs::path pipe = game / "config/x.txt";
  const fs::path folder = game / "options.txt";
  // The swap happens at the lookup report, when the files have been collected and hashed but
  // nothing is written yet.
  w.app.on_event = [&](const test::RecordedEvent& e) {
    if (e.name != "console-progress" || e.payload.value("key", "") != "progress.exportLookup")
      return;
    fs::remove(pipe);
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A writer that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::remove(folder);
    // Writing a file below options.txt turns that path into a folder, so it exists but can't be
    // read as a file.
    write_text(folder / "inner.txt", "inner");
  };
  cmd::Answer answer;
  {
    // The inner block ends the deadline together with the run, so the checks that follow don't
    // count against the 60 seconds.
    test::Deadline deadline("the export with a pipe swapped in", std::chrono::seconds(60));
    answer = run({{"name", "Swap"}});
  }
  w.app.on_event = nullptr;
  ASSERT_TRUE(answer.ok) << answer.text;
  const json report = json::parse(answer.text);
  // x.txt and options.txt. The run still succeeds, and the archive must hold no empty entries in
  // their place.
  EXPECT_EQ(report["skipped"], 2);
  std::vector<std::string> names;
  for (const auto& e : read_archive(report["path"].get<std::string>())) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"modrinth.index.json", "overrides/mods/b.jar",
                                             "overrides/mods/c.jar", "overrides/mods/readme.txt"}));

  // The pipe is still there; the cancel command reaches the run.
  w.app.on_event = [](const test::RecordedEvent& e) {
    // The cancel goes through the command itself this time, so its own check for a running export
    // is covered as well.
    if (e.name == "console-progress" && e.payload.value("key", "") == "progress.exportLookup")
      pack_export_cancel();
  };
  {
    test::Deadline deadline("the cancelled export", std::chrono::seconds(60));
    answer = run({{"name", "Stop"}});
  }
  w.app.on_event = nullptr;
  EXPECT_EQ(answer.text, "Отменено");
  EXPECT_FALSE(export_running.load());
  {
    test::Deadline deadline("the next export", std::chrono::seconds(60));
    answer = run({{"name", "Again"}});
  }
  // The hook is gone and the pipe still lies in the instance, so this run succeeds only if the
  // cancelled one released the running flag.
  EXPECT_TRUE(answer.ok) << answer.text;
}

// Two launcher processes: one killed while it writes its pack leaves nothing in Downloads but
// finished packs, and what it left in the launcher's own folder goes with the next export.
TEST_F(PackExport, AKilledExportLeavesNothingInDownloadsAndTheNextClearsItsPart) {
  // A big file that does not compress keeps the first export writing while it is killed.
  std::string big(std::size_t{48} << 20, '\0');
  // The start value must not be zero: shifting and xoring zero gives zero for ever. Being fixed,
  // it gives the same bytes on each run.
  std::uint64_t x = 88172645463325252ull;
  for (char& c : big) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  write_text(game / "config/big.bin", big);
  // Gives the 48 MiB back before the process forks.
  big = {};
  // The launcher's own working folder for exports, where an unfinished pack may lie instead of in
  // Downloads.
  const fs::path work = *launcher_dir() / "exports";
  fs::create_directories(downloads());
  // Lists the file names of a folder. A missing folder sets the error code and gives an empty
  // list, so it can be polled before anything has created it.
  auto names = [](const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path().filename().string());
    return out;
  };
  // True once the export has visibly begun to write: something other than a finished pack in
  // Downloads, or anything in the working folder.
  auto partial = [&] {
    for (const std::string& name : names(downloads()))
      if (!name.ends_with(".mrpack")) return true;
    return !names(work).empty();
  };

  const std::string program = test::vorn_cmd_path().string();
  // The arguments are built before the fork, so the child has nothing left to do but redirect its
  // output and start the program.
  const std::string args = json{{"rowId", row}, {"settings", {{"name", "Killed"}}}}.dump();
  const pid_t first = ::fork();
  if (first == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(program.c_str(), program.c_str(), "pack_export_run", args.c_str(), nullptr);
    ::_exit(127);
  }
  ASSERT_GT(first, 0);
  // waitpid with WNOHANG returns 0 while the child is running, so the loop also ends when the
  // child exits before a partial file was seen, instead of polling for ever.
  while (!partial() && ::waitpid(first, nullptr, WNOHANG) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
  // A pack finished before the kill is allowed; a partial file under any other name is not.
  for (const std::string& name : names(downloads())) EXPECT_TRUE(name.ends_with(".mrpack")) << name;

  // Without the big file the second export is short.
  fs::remove(game / "config/big.bin");
  const auto second =
      test::run_command(test::Through::Harness, w.app, test::vorn_cmd_path(), "pack_export_run",
                        json{{"rowId", row}, {"settings", {{"name", "Next"}}}}.dump());
  ASSERT_TRUE(second.ok) << second.text;
  // Empty means that the second export removed both what the killed one left and its own working
  // file.
  EXPECT_EQ(names(work), std::vector<std::string>{});
  const std::vector<std::string> left = names(downloads());
  EXPECT_NE(std::ranges::find(left, "Next 1.0.0.mrpack"), left.end());
  for (const std::string& name : left) EXPECT_TRUE(name.ends_with(".mrpack")) << name;
}

TEST_F(PackExport, TheOverviewShowsTheTreeAndTheSavedPreset) {
  write_text(game / "A/one.txt", "1");
  write_text(game / "mods/x.part", "partial");
  // A preset with an unknown value is dropped as a whole: the valid target "server" isn't shown
  // either.
  write_text(game / ".vorn/export.json", R"({"target":"server","serverFormat":"tar"})");
  auto answer = test::call(w.app, "pack_export_overview", json{{"rowId", row}}.dump());
  ASSERT_TRUE(answer.ok) << answer.text;
  json overview = json::parse(answer.text);
  EXPECT_EQ(overview["label"], "Exp");
  EXPECT_EQ(overview["loaderVersion"], "0.15.7");
  EXPECT_EQ(overview["saved"], nullptr);  // an unknown format
  std::vector<std::string> top;
  for (const auto& n : overview["tree"]) top.push_back(n["name"]);
  // Folders come before files, each group in order of name. The hidden launcher folder isn't
  // listed.
  EXPECT_EQ(top, (std::vector<std::string>{"A", "config", "mods", "saves", "options.txt"}));
  // The indexes 2 and 3 used below follow from the order just checked: mods, then saves.
  const json& mods = overview["tree"][2];
  EXPECT_EQ(mods["defaultOn"], true);
  // The 7 is the length of "read me". The unfinished x.part adds nothing to the size and is
  // missing from the children.
  EXPECT_EQ(mods["size"], a.bytes.size() + b.bytes.size() + files["mods/c.jar"].size() + 7);
  for (const auto& child : mods["children"]) {
    EXPECT_EQ(child["defaultOn"], true);
    EXPECT_NE(child["name"], "x.part");
  }
  EXPECT_EQ(overview["tree"][3]["defaultOn"], false);

  // Fields that a preset leaves out get their defaults, so one without a target comes back as
  // mrpack.
  write_text(game / ".vorn/export.json", R"({"name":"N","selected":["mods"]})");
  overview =
      json::parse(test::call(w.app, "pack_export_overview", json{{"rowId", row}}.dump()).text);
  EXPECT_EQ(overview["saved"]["selected"], json({"mods"}));
  EXPECT_EQ(overview["saved"]["target"], "mrpack");
}

TEST_F(PackExport, RevealShowsOnlyAPackInTheExportFolder) {
  const fs::path rec = w.home.root() / "opened.txt";
  // Stands in for the system's opener and writes each argument on a line of its own, which is why
  // the expected texts below are the action and the path, each followed by a newline.
  write_text(w.home.root() / "rec.sh",
             "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + rec.string() + "\n");
  fs::permissions(w.home.root() / "rec.sh", fs::perms::owner_all);
  w.home.set_env("VORN_OPENER", (w.home.root() / "rec.sh").string());
  const fs::path pack = write_text(downloads() / "P.mrpack", "zip");
  write_text(w.home.root() / "elsewhere.mrpack", "zip");
  struct Case {
    std::string path, opened;
  };
  // Spaces around the path are trimmed. A pack outside the export folder or one that doesn't exist
  // is not revealed; the export folder is opened instead, and the command still answers as a
  // success.
  const Case cases[] = {
      {" " + pack.string() + " ", "reveal\n" + pack.string() + "\n"},
      {(w.home.root() / "elsewhere.mrpack").string(), "open\n" + downloads().string() + "\n"},
      {(downloads() / "missing.mrpack").string(), "open\n" + downloads().string() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The script appends, so the record of the previous case has to go first.
    fs::remove(rec);
    const auto a = test::call(w.app, "pack_export_reveal", json{{"path", c.path}}.dump());
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_EQ(read_text(rec), c.opened);
  }
  // A cancel while nothing runs is no cancel for the next run.
  EXPECT_EQ(test::call(w.app, "pack_export_cancel").text, "null");
  EXPECT_FALSE(export_cancel_requested.load());
}

// The version id gives the game version and the kind of loader; the document only supplies the
// build number. Where it is missing or doesn't fit the loader, the build stays unknown.
TEST_F(PackExport, TheLoaderIsReadFromTheVersionsOwnDocument) {
  struct Case {
    std::string id;
    json document;  // null: none installed
    InstanceLoader expected;
  };
  // Used with a NeoForge id, where it gives 20.4.80, and with a Fabric id, where it must be
  // ignored.
  const json neo_args = {{"game", {"--fml.neoForgeVersion", "20.4.80"}}};
  // The Forge case names its library without a version after the last colon. The result is no
  // build number, even though the game arguments carry one.
  const Case cases[] = {
      {"1.20.1", json::object(), {"1.20.1", std::nullopt, std::nullopt}},
      {"1.20.4-neoforge", {{"arguments", neo_args}}, {"1.20.4", "neoforge", "20.4.80"}},
      {"1.20.2-fabric", {{"arguments", neo_args}}, {"1.20.2", "fabric", std::nullopt}},
      {"1.20.3-forge",
       {{"libraries", {{{"name", "net.minecraftforge:forge:"}}}},
        {"arguments", {{"game", {"--fml.forgeVersion", "49.0.1"}}}}},
       {"1.20.3", "forge", std::nullopt}},
      {"1.19.2-quilt", nullptr, {"1.19.2", "quilt", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Skipping the write leaves the id without any document, and the Quilt case still gets its
    // game version and loader from the id alone.
    if (!c.document.is_null())
      write_text(w.games / "versions" / c.id / (c.id + ".json"), c.document.dump());
    const InstanceLoader got = detect_instance_loader(c.id);
    EXPECT_EQ(got.minecraft, c.expected.minecraft);
    EXPECT_EQ(got.loader, c.expected.loader);
    EXPECT_EQ(got.loader_version, c.expected.loader_version);
  }
}

}  // namespace
}  // namespace vorn
