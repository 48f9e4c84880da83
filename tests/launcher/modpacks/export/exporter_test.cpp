// Export naming, the icon's kind, the per-entry ZIP options, and what the collection and the
// plans take from an instance.
#include "launcher/modpacks/export/exporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "core/archive.h"
#include "core/hash.h"
#include "launcher/base/storage.h"
#include "launcher/modpacks/export/hashes.h"
#include "launcher/modpacks/export/lookup.h"
#include "launcher/modpacks/export/plan.h"
#include "support/deadline.h"
#include "support/fake_app.h"
#include "support/modpack_world.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::write_text;

// Drives the export from its helpers up: free file names, the sinks that hold an unfinished pack,
// the writers that fill them, the collecting of files from a game folder, and the plans that split
// those files between links and embedded copies. The tests build real files under a temporary home
// and compare exact results, including the user-facing Russian error texts. The writing tests act
// in the middle of an export by hooking the "progress.exportWriting" event of a fake app. Data
// root and cancel flag outlive a single test, so the writing tests reset the root right after
// making their home, and the cancel test lowers its flag again.
TEST(ExportNaming, NamesAreSafeOnEverySystem) {
  struct Case {
    std::string in, out;
  };
  // The table also fixes the order of the steps. 78 letters plus "..yyy" make 83; cutting to 80
  // leaves two trailing dots, and only a trim after the cut gives 78. Underscores at an end stay,
  // as in "My_ Pack_", but a name of nothing except underscores, dots and spaces falls back to
  // "modpack". Device names are matched without regard to case and on the part before the dot, so
  // "con.1" gets a prefix while "Console" and "COM0" do not.
  const Case cases[] = {
      {"My: Pack*", "My_ Pack_"},
      {"a/b\\c|d?e<f>g\"h", "a_b_c_d_e_f_g_h"},
      {"tab\there", "tab_here"},
      {"...", "modpack"},
      {" _._ ", "modpack"},
      {"", "modpack"},
      {std::string(100, 'x'), std::string(80, 'x')},
      {std::string(78, 'x') + "..yyy", std::string(78, 'x')},
      {"con.1", "_con.1"},
      {"CON", "_CON"},
      {"Nul", "_Nul"},
      {"LPT1.zip", "_LPT1.zip"},
      {"Console", "Console"},
      {"Auxiliary", "Auxiliary"},
      {"COM0", "COM0"},
      {"  Сборка  ", "Сборка"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize_export_name(c.in), c.out);
  }
}

TEST(ExportNaming, TheFirstFreeNameIsTakenAndAPartFileCountsAsTaken) {
  test::TempHome home;
  const fs::path dir = home.root() / "out";
  EXPECT_EQ(unique_export_path(dir, "P", "zip"), dir / "P.zip");
  write_text(dir / "P.zip", "");
  EXPECT_EQ(unique_export_path(dir, "P", "zip"), dir / "P (2).zip");
  // Only the part file exists here, not "P (2).zip" itself, yet the number 2 is passed over and
  // the answer is 3.
  write_text(dir / "P (2).zip.part", "");
  EXPECT_EQ(unique_export_path(dir, "P", "zip"), dir / "P (3).zip");
  // Without an extension the bare name is the candidate, so the existing "P.zip" does not make it
  // taken.
  EXPECT_EQ(unique_export_path(dir, "P", std::nullopt), dir / "P");
}

TEST(ExportWriting, IconKindAndEntryOptionsFollowTheBytesAndTheName) {
  struct Icon {
    std::string bytes, kind;
  };
  // PNG is both a real kind and the fallback for anything unrecognised, empty bytes included.
  // Signatures cut short must not match or read past the end: "GI" is too short for GIF, and
  // "RIFF0000WEB" has 11 bytes where the WEBP tag ends at the twelfth.
  const Icon icons[] = {
      {"\xFF\xD8", "jpg"},    {"GIF89a", "gif"},      {"GI", "png"}, {"RIFF0000WEBPVP8", "webp"},
      {"RIFF0000WEB", "png"}, {"\x89PNG\r\n", "png"}, {"", "png"},
  };
  for (const Icon& i : icons) {
    SCOPED_TRACE(i.bytes);
    EXPECT_EQ(export_icon_kind(i.bytes), i.kind);
  }
  struct Entry {
    std::string name;
    std::uint64_t size;
    bool store, zip64;
  };
  // Archives are stored because their content is already compressed, and the extension is matched
  // without regard to case. The sizes stand on both sides of the 32-bit limit: 4294967294 is the
  // largest that fits, since ZIP reserves 4294967295 as its ZIP64 marker, while 5368709120 (5 GiB)
  // needs the wider fields.
  const Entry entries[] = {
      {"mods/a.JAR", 1, true, false},        {"x.mrpack", 1, true, false},
      {"config/a.txt", 1, false, false},     {"saves/w/region.mca", 5368709120ull, false, true},
      {"a.zip", 4294967294ull, true, false}, {"noext", 1, false, false},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    const ZipEntryOptions o = zip_entry_options(e.name, e.size);
    EXPECT_EQ(o.store, e.store);
    EXPECT_EQ(o.zip64, e.zip64);
  }
}

TEST(ExportWriting, SinksShowTheirOutputOnlyWhenFinished) {
  test::TempHome home;
  reset_data_root_for_tests();
  const fs::path dir = home.root() / "out";
  fs::create_directories(dir);
  const fs::path work = export_work_folder(dir);
  // If the two were the same folder, the later checks that the work folder is empty would trip
  // over the finished pack.
  ASSERT_NE(work, dir);
  const fs::path source = write_text(home.root() / "src.txt", "s");
  {
    SCOPED_TRACE("zip");
    auto sink = open_zip_export_sink({dir, "Z", "zip"});
    ASSERT_TRUE(sink) << sink.error();
    ASSERT_TRUE((*sink)->put_bytes("a.txt", "a"));
    // A missing source is not an error: the call succeeds and its value is false, which lets a
    // caller count the file and go on.
    EXPECT_EQ((*sink)->put_file("gone.txt", home.root() / "gone.txt").value(), false);
    EXPECT_EQ((*sink)->put_file("b.txt", source).value(), true);
    EXPECT_FALSE(fs::exists(dir / "Z.zip"));
    EXPECT_EQ((*sink)->finish().value(), dir / "Z.zip");
    // Finishing closes the sink for good, so a second finish and a later put both report an error
    // and leave the finished archive in place.
    EXPECT_EQ((*sink)->finish().error().text(),
              "Не получилось записать выгрузку: архив уже закрыт");
    EXPECT_EQ((*sink)->put_bytes("c.txt", "c").error().text(),
              "Не получилось записать выгрузку: архив уже закрыт");
    EXPECT_FALSE(fs::exists(dir / "Z.zip.part"));
    EXPECT_TRUE(fs::is_empty(work));
  }
  {
    SCOPED_TRACE("folder refused name");
    auto sink = open_folder_export_sink({dir, "F", std::nullopt});
    ASSERT_TRUE(sink) << sink.error();
    // Opening a folder sink already creates its one partial directory in the work folder, before
    // any file is put.
    ASSERT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_directory(*fs::directory_iterator(work)));
    // A Linux name another system cannot hold is left out, not the whole pack.
    EXPECT_EQ((*sink)->put_file("config/a:b.txt", source).value(), false);
    EXPECT_EQ((*sink)->put_file("config/a\\b.txt", source).value(), false);
    // Here "config/.." is the pack's root and the next ".." climbs above it. Such a path fails
    // with an error, unlike the two names before it, which merely return false.
    EXPECT_EQ((*sink)->put_file("config/../../x", source).error().text(),
              "Не получилось записать выгрузку: config/../../x");
    // This destroys the sink without a finish. Its destructor has to remove the partial output, as
    // nothing else here would.
    sink->reset();
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_FALSE(fs::exists(dir / "F"));
  }
  {
    SCOPED_TRACE("zip discarded");
    auto sink = open_zip_export_sink({dir, "D", "zip"});
    ASSERT_TRUE(sink);
    // A file goes in first, so that the discard has an archive with content to throw away.
    ASSERT_TRUE((*sink)->put_file("b.txt", source));
    sink->reset();
    EXPECT_FALSE(fs::exists(dir / "D.zip"));
    EXPECT_FALSE(fs::exists(dir / "D.zip.part"));
    EXPECT_TRUE(fs::is_empty(work));
  }
}

// A file deleted after it was chosen is left out and counted, in both writers and both forms
// of a server pack; the rest of the export is written whole.
TEST(ExportWriting, AFileDeletedWhileTheExportIsWrittenIsSkipped) {
  // The mrpack flag picks the writer; folder matters only for a server pack, where it also means
  // that the destination has no extension.
  struct Case {
    std::string name;
    bool mrpack, folder;
  };
  const Case cases[] = {
      {"mrpack", true, false}, {"server zip", false, false}, {"server folder", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    reset_data_root_for_tests();
    const fs::path dir = home.root() / "out";
    std::vector<ExportFile> files;
    for (int i = 0; i < 40; ++i) {
      const std::string rel = "config/c" + std::to_string(100 + i) + ".txt";
      files.push_back(
          ExportFile{rel, write_text(home.root() / "game" / rel, "v" + std::to_string(i)), 2});
    }
    // The last file goes as soon as the writing reports its first files done: the archive
    // reads its sources then, the folder copies them one by one.
    test::FakeApp app;
    // A copy of the path, which the callback uses while the writer works on the list.
    const fs::path last = files.back().disk_path;
    app.on_event = [&](const test::RecordedEvent& e) {
      // The default value lets events without a key pass. The event may come more than once:
      // removing a path that is already gone just returns false.
      if (e.payload.value("key", "") == "progress.exportWriting") fs::remove(last);
    };
    const ExportProgress progress{&app};
    // The optional is spelled out because std::nullopt and a bare string literal have no common
    // type in a conditional expression.
    auto written =
        c.mrpack
            ? write_mrpack(progress, {dir, "P", "mrpack"}, json{{"files", json::array()}},
                           std::nullopt, files)
            : write_server_pack(
                  progress, {dir, "S", c.folder ? std::nullopt : std::optional<std::string>("zip")},
                  c.folder, files);
    // The callback holds the path by reference, and that variable is destroyed before the app, so
    // the hook is cleared first.
    app.on_event = nullptr;
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->skipped, 1u);
    EXPECT_FALSE(fs::exists(written->path.string() + ".part"));
    // An mrpack keeps its embedded files under "overrides/", while a server pack has them at its
    // root.
    const std::string prefix = c.mrpack ? "overrides/" : "";
    std::set<std::string> names;
    if (c.folder) {
      for (const auto& e : fs::recursive_directory_iterator(written->path))
        if (e.is_regular_file())
          names.insert(fs::relative(e.path(), written->path).generic_string());
    } else {
      auto zip = core::ZipReader::open(written->path);
      ASSERT_TRUE(zip) << zip.error();
      for (const auto& e : zip->entries()) names.insert(e.name);
      EXPECT_EQ(zip->read(prefix + files[0].relative_path).value(), "v0");
    }
    // Stops one short of the end, because the last file is the deleted one: c100 to c138 must be
    // there and c139 must not.
    for (std::size_t i = 0; i + 1 < files.size(); ++i)
      EXPECT_TRUE(names.contains(prefix + files[i].relative_path)) << files[i].relative_path;
    EXPECT_FALSE(names.contains(prefix + files.back().relative_path));
  }
}

// What stands at a collected file's name when the writing opens it is what counts: a file gone,
// or swapped for a pipe, a folder or a link, is left out and counted, never waited on, whether
// the swap came before the writing began or while the archive was being written.
TEST(ExportWriting, AFileNoLongerRegularWhenWrittenIsSkipped) {
  struct Writer {
    std::string name;
    bool mrpack, folder;
  };
  const Writer writers[] = {
      {"mrpack", true, false}, {"server zip", false, false}, {"server folder", false, true}};
  struct Swap {
    std::string name;
    std::function<void(const fs::path& file, const fs::path& outside)> make;
  };
  // Each swap clears the name first, since mkfifo and create_symlink fail on a path that exists.
  const Swap swaps[] = {
      {"gone", [](const fs::path& f, const fs::path&) { fs::remove_all(f); }},
      {"pipe",
       [](const fs::path& f, const fs::path&) {
         fs::remove_all(f);
         // A failed ASSERT returns from this lambda only, not from the test, and it compiles here
         // because the lambda returns void.
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       }},
      {"folder",
       [](const fs::path& f, const fs::path&) {
         fs::remove_all(f);
         // Writing a file below the old name turns that name into a folder. The inner file shows
         // whether a writer descends into it.
         write_text(f / "inner.txt", "inner");
       }},
      {"link out",
       [](const fs::path& f, const fs::path& outside) {
         fs::remove_all(f);
         // The link leads to a readable regular file outside the game folder, so a writer that
         // followed it would pack "secret" under the old name.
         fs::create_symlink(outside, f);
       }},
  };
  // Three writers, four swaps and two moments make 24 runs, each with its own home and game
  // folder.
  for (const Writer& w : writers)
    for (const Swap& swap : swaps)
      for (const bool while_writing : {false, true}) {
        SCOPED_TRACE(w.name + ", " + swap.name + (while_writing ? ", while writing" : ", before"));
        test::TempHome home;
        reset_data_root_for_tests();
        const fs::path game = home.root() / "game";
        // Numbers from 100 to 139 all have three digits, so sorting by name gives the same order
        // as sorting by number. The content check below relies on that to pair files[i] with "v"
        // and i.
        for (int i = 0; i < 40; ++i)
          write_text(game / "config" / ("c" + std::to_string(100 + i) + ".txt"),
                     "v" + std::to_string(i));
        const fs::path outside = write_text(home.root() / "secret.txt", "secret");
        // Collected before any swap, so the list describes 40 regular files and the writer alone
        // has to notice what changed.
        auto hashed = hash_export_files(game, {"config"}, {});
        ASSERT_TRUE(hashed) << hashed.error();
        const std::vector<ExportFile>& files = hashed->files;
        ASSERT_EQ(files.size(), 40u);
        const fs::path last = files.back().disk_path;

        test::FakeApp app;
        bool swapped = false;
        // The flag makes the swap happen once, however many progress events arrive, and keeps the
        // hook idle when the swap was already made before the writing.
        auto swap_once = [&] {
          if (swapped) return;
          swapped = true;
          swap.make(last, outside);
        };
        if (!while_writing) swap_once();
        app.on_event = [&](const test::RecordedEvent& e) {
          if (e.payload.value("key", "") == "progress.exportWriting") swap_once();
        };
        const fs::path dir = home.root() / "out";
        const ExportProgress progress{&app};
        // Declared outside the block so that the deadline covers only the writing and the result
        // is still there for the checks.
        Result<WrittenExport> written;
        {
          // Opening a pipe for reading in blocking mode waits until some writer opens it, and here
          // none ever does. The limit turns such a hang into a bounded one.
          test::Deadline deadline("the export's writing", std::chrono::seconds(60));
          written =
              w.mrpack
                  ? write_mrpack(progress, {dir, "P", "mrpack"}, json{{"files", json::array()}},
                                 std::nullopt, files)
                  : write_server_pack(
                        progress,
                        {dir, "S", w.folder ? std::nullopt : std::optional<std::string>("zip")},
                        w.folder, files);
        }
        app.on_event = nullptr;
        ASSERT_TRUE(written) << written.error();
        // A file that became a folder still counts as one skipped entry, not one for each file
        // inside.
        EXPECT_EQ(written->skipped, 1u);
        const std::string prefix = w.mrpack ? "overrides/" : "";
        std::map<std::string, std::string> got;
        if (w.folder) {
          got = test::instance_files(written->path);
        } else {
          auto zip = core::ZipReader::open(written->path);
          ASSERT_TRUE(zip) << zip.error();
          for (const auto& e : zip->entries()) got[e.name] = zip->read(e.name).value();
        }
        // operator[] inserts an empty string for a missing name, which then fails the comparison.
        // It is used for the first 39 names only, so it cannot create the entry whose absence is
        // checked next.
        for (std::size_t i = 0; i + 1 < files.size(); ++i)
          EXPECT_EQ(got[prefix + files[i].relative_path], "v" + std::to_string(i));
        EXPECT_FALSE(got.contains(prefix + files.back().relative_path));
        EXPECT_FALSE(got.contains(prefix + files.back().relative_path + "/inner.txt"));
      }
}

// Downloads belongs to the player: an export is built in the launcher's own folder (on the same
// mount) and only the finished pack appears there; what a killed export left, there or in the
// launcher's folder, goes at the next export, and what a live one or the player has stays.
TEST(ExportWriting, PartialExportsStayOutOfThePlayersFolder) {
  test::TempHome home;
  reset_data_root_for_tests();
  const fs::path downloads = home.home() / "Downloads";
  fs::create_directories(downloads);
  const fs::path work = *launcher_dir() / "exports";
  ASSERT_EQ(export_work_folder(downloads), work);
  const fs::path source = write_text(home.root() / "src.txt", "s");
  const std::vector<ExportFile> files = {ExportFile{"config/a.txt", source, 1}};

  struct Writer {
    std::string name;
    std::optional<std::string> extension;
    bool folder;
  };
  // The empty braces give the folder writer no extension.
  const Writer writers[] = {
      {"mrpack", "mrpack", false}, {"server zip", "zip", false}, {"server folder", {}, true}};
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    test::FakeApp app;
    std::vector<std::string> seen;  // what Downloads held while the export was written
    app.on_event = [&](const test::RecordedEvent& e) {
      if (e.payload.value("key", "") != "progress.exportWriting") return;
      // With an error code, a folder that cannot be opened yields no entries instead of throwing
      // inside the callback.
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(downloads, ec))
        seen.push_back(entry.path().filename().string());
    };
    const ExportProgress progress{&app};
    const ExportDestination destination{downloads, "P", w.extension};
    // An empty optional compares unequal to any string, so the folder case falls through to the
    // server pack.
    auto written = w.extension == "mrpack"
                       ? write_mrpack(progress, destination, json{{"files", json::array()}},
                                      std::nullopt, files)
                       : write_server_pack(progress, destination, w.folder, files);
    app.on_event = nullptr;
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->path.parent_path(), downloads);
    // The three runs share one Downloads folder, so the second may see P.mrpack and the third
    // P.zip as well. Any other name, such as a part file or a half-filled folder P, fails.
    for (const std::string& name : seen) EXPECT_TRUE(name == "P.mrpack" || name == "P.zip") << name;
    EXPECT_TRUE(fs::is_empty(work));
  }

  // Leftovers: of a process that is gone, of one that runs, and the player's own files.
  const pid_t child = ::fork();
  // Leaves at once with _exit, so the child neither runs exit handlers nor flushes output buffers
  // copied from the parent.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // An exited child keeps its process id until it is waited for; only after this does the id
  // belong to no process.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = ".vorn-export." + std::to_string(child);
  // Process 1 exists as long as the system or container runs, which makes it a dependable live
  // owner.
  const std::string live = ".vorn-export.1";
  // Plants five names: two of the dead process, one of them a folder that needs recursive removal,
  // one of the live process, and two lookalikes. The lookalikes have "x" where the process id
  // belongs, or the prefix in the middle of the name, and must survive.
  auto plant = [&](const fs::path& folder) {
    write_text(folder / (dead + ".0.mrpack.part.Ab12Cd"), "torn");
    write_text(folder / (dead + ".1.part/config/a.txt"), "torn");
    write_text(folder / (live + ".0.mrpack.part"), "busy");
    write_text(folder / ".vorn-export.x.0.zip", "mine");
    write_text(folder / "notes.vorn-export.1.txt", "mine");
  };
  auto left = [&](const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> kept = {live + ".0.mrpack.part", ".vorn-export.x.0.zip",
                                      "notes.vorn-export.1.txt"};
  plant(work);
  plant(downloads);
  const std::set<std::string> packs = left(downloads);
  // Asking for the work folder is also what sweeps: this one call clears the dead process's
  // leftovers from both folders.
  ASSERT_EQ(export_work_folder(downloads), work);
  EXPECT_EQ(left(work), kept);
  std::set<std::string> expected = kept;
  for (const char* pack : {"P.mrpack", "P.zip", "P"}) expected.insert(pack);
  EXPECT_EQ(left(downloads), expected);

  // Without a folder of its own, the export is built beside its output, and the leftovers
  // there still go.
  fs::remove_all(work);
  // A regular file at this path keeps the folder from being created, which forces the fallback to
  // the output folder.
  write_text(work, "a file where the folder should be");
  plant(downloads);
  EXPECT_EQ(export_work_folder(downloads), downloads);
  EXPECT_EQ(left(downloads), expected);
  auto written = write_mrpack({}, {downloads, "Q", "mrpack"}, json{{"files", json::array()}},
                              std::nullopt, files);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->path, downloads / "Q.mrpack");
  expected.insert("Q.mrpack");
  // The pack built here leaves only Q.mrpack behind; its own partial file must not remain beside
  // it.
  EXPECT_EQ(left(downloads), expected);
}

TEST(ExportCollection, OnlyPathsInsideTheGameFolderAreReadAndOnlyLinkableFilesHashed) {
  test::TempHome home;
  const fs::path game = home.root() / "game";
  for (int i = 0; i < 40; ++i) write_text(game / "mods" / ("m" + std::to_string(i) + ".jar"), "j");
  write_text(game / "mods/sub/deep.jar", "d");
  write_text(game / "config/c.txt", "c");
  write_text(game / ".vorn/export.json", "{}");
  write_text(home.root() / "outside/secret.txt", "s");
  // Three kinds of link: to a folder outside the game, to a regular file inside it, and to
  // nothing. Only the second is collected, under the link's own name.
  fs::create_directory_symlink(home.root() / "outside", game / "config/linked");
  fs::create_symlink(game / "config/c.txt", game / "config/file-link.txt");
  fs::create_symlink(game / "missing", game / "config/broken");

  // A leading slash is dropped, so "/config" is read as the config folder. Backslashes count as
  // separators, and both spellings of the .vorn paths are left out without adding to the skipped
  // count.
  const auto hashed = hash_export_files(
      game, {"mods", "/config", "..", "C:/x", "config/../..", ".vorn", "\\.vorn\\export.json"}, {});
  ASSERT_TRUE(hashed) << hashed.error();
  // Three refused texts, a link to a folder and a broken link.
  EXPECT_EQ(hashed->skipped, 5u);
  std::map<std::string, bool> got;  // path -> hashed
  for (const auto& f : hashed->files) {
    got[f.relative_path] = f.sha1.has_value();
    // A file has both digests or neither, so later steps may test one of them.
    EXPECT_EQ(f.sha1.has_value(), f.sha512.has_value());
  }
  // 40 jars, the nested jar, c.txt and the link to it make 43.
  EXPECT_EQ(got.size(), 43u);
  EXPECT_TRUE(got.at("mods/m7.jar"));
  EXPECT_FALSE(got.at("mods/sub/deep.jar"));
  EXPECT_FALSE(got.at("config/c.txt"));
  EXPECT_FALSE(got.at("config/file-link.txt"));
  EXPECT_FALSE(got.contains("config/linked/secret.txt"));

  // A file that cannot be read is dropped and counted; a cancel stops the step.
  fs::permissions(game / "mods/m3.jar", fs::perms::none);
  // Root reads files whatever their mode, so the check runs only where the permission change
  // really blocks reading.
  if (::access((game / "mods/m3.jar").c_str(), R_OK) != 0) {
    const auto again = hash_export_files(game, {"mods"}, {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->skipped, 1u);
  }
  export_cancel_requested.store(true);
  EXPECT_EQ(hash_export_files(game, {"mods"}, {}).error().text(), "Отменено");
  // The flag is global: left raised, it would cancel later collections in the same process.
  export_cancel_requested.store(false);
}

// Reading a pipe or a device never ends: neither one in the game folder, nor a link to one,
// goes into a pack; each is left out and counted.
TEST(ExportCollection, PipesAndDevicesAreLeftOut) {
  test::TempHome home;
  const fs::path game = home.root() / "game";
  write_text(game / "config/c.txt", "c");
  ASSERT_EQ(::mkfifo((game / "config/pipe").c_str(), 0600), 0);
  // The entry itself is a link, so its kind shows only once the link is followed.
  fs::create_symlink(game / "config/pipe", game / "config/pipe-link");
  fs::create_symlink("/dev/zero", game / "config/zero");
  const auto hashed = hash_export_files(game, {"config"}, {});
  ASSERT_TRUE(hashed) << hashed.error();
  std::vector<std::string> paths;
  for (const auto& f : hashed->files) paths.push_back(f.relative_path);
  EXPECT_EQ(paths, std::vector<std::string>{"config/c.txt"});
  // The pipe, the link to it and the link to /dev/zero.
  EXPECT_EQ(hashed->skipped, 3u);
}

TEST(ExportCollection, DigestsAreThoseOfTheWholeFile) {
  test::TempHome home;
  // Large enough to need several reads with common buffer sizes: in 64 KiB blocks it is three full
  // ones and a last one of 3392 bytes. The pattern includes zero bytes, which must not end the
  // data early.
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const auto d = hash_file_sha1_sha512(write_text(home.root() / "f.jar", bytes));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->sha1, core::sha1_hex(bytes));
  EXPECT_EQ(d->sha512, core::hash_hex(core::HashKind::Sha512, bytes));
}

TEST(ExportPlans, LinkabilityAndTheSidesDecideWhereEachFileGoes) {
  struct Link {
    std::string path;
    bool linkable;
  };
  // The file must lie directly in one of the three folders. The folder's name is matched exactly,
  // so "Mods" fails, while the extension ignores case, and it must come last, so "a.jar.disabled"
  // fails.
  const Link links[] = {
      {"mods/a.jar", true},          {"mods/A.JAR", true},    {"resourcepacks/p.zip", true},
      {"shaderpacks/s.zip", true},   {"mods/x.zip", true},    {"Mods/a.jar", false},
      {"mods/sub/a.jar", false},     {"config/a.jar", false}, {"a.jar", false},
      {"mods/a.jar.disabled", false}};
  for (const Link& l : links) {
    SCOPED_TRACE(l.path);
    EXPECT_EQ(is_linkable_export_file(l.path), l.linkable);
  }

  // The plans work from these records alone: the disk path is a dummy, and a file without a SHA-1
  // gets no SHA-512 either.
  auto file = [](std::string rel, std::optional<std::string> sha1) {
    return ExportFile{std::move(rel), "/x", 3, sha1,
                      sha1 ? std::optional<std::string>("5") : std::nullopt};
  };
  ExportLookup lookup;
  // Hits go from a SHA-1 to a project and its link, and sides from that project to its client and
  // server support, in this order. The keys are lower case while the first file carries "AA", so
  // the lookup must ignore case.
  lookup.hits = {{"aa", {"A", "https://cdn/a.jar"}},
                 {"bb", {"B", "https://cdn/b.jar"}},
                 {"cc", {"C", "https://cdn/c.jar"}}};
  lookup.sides = {{"A", {"optional", "unsupported"}}, {"B", {"unsupported", "required"}}};
  const std::vector<ExportFile> files = {file("mods/a.jar", "AA"),    file("mods/b.jar", "bb"),
                                         file("mods/c.jar", "cc"),    file("mods/d.jar", "dd"),
                                         file("mods/readme.txt", {}), file("mods/sub/e.jar", {}),
                                         file("config/x.txt", {})};

  const MrpackPlan mrpack = plan_mrpack_export(files, lookup);
  // Only a.jar and c.jar are linked. b.jar has a hit too, but its client side is unsupported, so
  // it is embedded, as is d.jar, which has no hit.
  ASSERT_EQ(mrpack.index_files.size(), 2u);
  EXPECT_EQ(mrpack.index_files[0]["env"],
            json({{"client", "optional"}, {"server", "unsupported"}}));
  EXPECT_EQ(mrpack.index_files[0]["downloads"], json({"https://cdn/a.jar"}));
  // C has no sides entry: both required.
  EXPECT_EQ(mrpack.index_files[1]["env"], json({{"client", "required"}, {"server", "required"}}));
  std::vector<std::string> embedded;
  for (const auto& f : mrpack.embed) embedded.push_back(f.relative_path);
  EXPECT_EQ(embedded, (std::vector<std::string>{"mods/b.jar", "mods/d.jar", "mods/readme.txt",
                                                "mods/sub/e.jar", "config/x.txt"}));

  // Of the seven files, a.jar is dropped because its server side is unsupported, and readme.txt
  // because it is no mod though it lies in mods.
  const ServerPlan server = plan_server_pack(files, lookup);
  std::vector<std::string> in;
  for (const auto& f : server.files) in.push_back(f.relative_path);
  EXPECT_EQ(in, (std::vector<std::string>{"mods/b.jar", "mods/c.jar", "mods/d.jar",
                                          "mods/sub/e.jar", "config/x.txt"}));
  // Counts b, c, d and the nested e; config/x.txt is packed but is no mod. Only a.jar counts as
  // client-only, so the dropped readme adds to neither number.
  EXPECT_EQ(server.mods, 4u);
  EXPECT_EQ(server.client_only, 1u);
}

TEST(ExportPlans, TheLoaderBuildComesFromTheVersionsOwnDocument) {
  struct Case {
    std::string name;
    json libraries;
    std::string loader, game;
    std::optional<std::string> version;
  };
  // The version is the third part of the library's name, so a classifier after it is ignored.
  // Forge puts the game version in front, and "1.20.1-47.2.0" must give "47.2.0". Entries that are
  // not objects are passed over without an error, even a string that spells a matching library.
  const Case cases[] = {
      {"fabric",
       json::array({{{"name", "x:y:1"}}, {{"name", "net.fabricmc:fabric-loader:0.15.7"}}}),
       "fabric", "1.20.1", "0.15.7"},
      {"forge with classifier",
       json::array({{{"name", "net.minecraftforge:forge:1.20.1-47.2.0:universal"}}}), "forge",
       "1.20.1", "47.2.0"},
      {"quilt", json::array({{{"name", "org.quiltmc:quilt-loader:0.26.0"}}}), "quilt", "1.20.1",
       "0.26.0"},
      {"neoforge", json::array({{{"name", "net.neoforged:neoforge:20.4.80"}}}), "neoforge",
       "1.20.4", "20.4.80"},
      {"no match", json::array({{{"name", "net.fabricmc:fabric-loader:1"}}}), "forge", "1.20.1",
       std::nullopt},
      {"not objects", json::array({"net.fabricmc:fabric-loader:1", 5}), "fabric", "1.20.1",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loader_library_version(c.libraries, c.loader, c.game), c.version);
  }

  struct Pack {
    InstanceLoader loader;
    std::string result;
  };
  // Without a loader only the game version is listed. A loader whose version is unknown gives an
  // error instead of a pack that silently lacks it.
  const Pack packs[] = {
      {{"1.20.1", std::nullopt, std::nullopt}, R"({"minecraft":"1.20.1"})"},
      {{"1.20.1", "quilt", "0.26.0"}, R"({"minecraft":"1.20.1","quilt-loader":"0.26.0"})"},
      {{"1.20.1", "neoforge", "20.4.80"}, R"({"minecraft":"1.20.1","neoforge":"20.4.80"})"},
      {{"1.20.1", "forge", std::nullopt},
       "Не нашёл версию загрузчика — запусти сборку один раз и попробуй снова"},
  };
  for (const Pack& p : packs) {
    SCOPED_TRACE(p.result);
    auto deps = mrpack_dependencies(p.loader);
    // One string covers both outcomes: the compact JSON on success, the error text on failure.
    EXPECT_EQ(deps ? deps->dump() : deps.error().text(), p.result);
  }
}

}  // namespace
}  // namespace vorn
