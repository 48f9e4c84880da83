/*
 * Tests the instance library from its manifest text up to the folders on disk. The manifest lists
 * the copies, favourites and categories; commands load it, change it and save it, and several
 * tests run this cycle from many threads or launcher processes at once to show that no change is
 * lost. The remaining tests cover rows: how ids and nicks are checked, how an id becomes a game
 * folder, and how copies are made, filled by a job and deleted. LibraryHome gives the tests that
 * touch the disk their own library.
 */
#include "launcher/instances/instances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instance_library.h"
#include "support/cmd_runner.h"
#include "support/fake_app.h"
#include "support/held_save.h"
#include "support/library_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;

TEST(InstanceManifest, ReadsWhatItWritesAndDropsUnknownKeys) {
  // The two copies differ on purpose: the first has a negative time, a null icon and no nick, the
  // second has both a nick and an icon. libraryCategories is absent and must still read as an
  // empty list.
  auto m = parse_instances_manifest(R"({
    "copies": [
      {"id": "c00000000000000ff", "sourceVersionId": "1.21", "label": "Ä \"q\"",
       "createdAt": -5, "iconUrl": null, "extra": 1},
      {"id": "c0000000000000001", "sourceVersionId": "1.20", "label": "B", "nick": "Steve",
       "createdAt": 7, "iconUrl": "https://cdn/x.png"}
    ],
    "favoriteRowIds": ["1.21"], "unknown": {"a": [1, 2]}
  })");
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->copies.size(), 2u);
  EXPECT_EQ(m->copies[0].created_at, -5);
  EXPECT_FALSE(m->copies[0].nick);
  EXPECT_FALSE(m->copies[0].icon_url);
  EXPECT_EQ(m->copies[1].icon_url, "https://cdn/x.png");
  // The optional fields are written differently: a missing nick becomes null, while a missing icon
  // leaves no line. Non-ASCII letters stay as they are, and just the quotes are escaped.
  EXPECT_EQ(instances_manifest_text(*m),
            "{\n"
            "  \"copies\": [\n"
            "    {\n"
            "      \"id\": \"c00000000000000ff\",\n"
            "      \"sourceVersionId\": \"1.21\",\n"
            "      \"label\": \"Ä \\\"q\\\"\",\n"
            "      \"nick\": null,\n"
            "      \"createdAt\": -5\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"c0000000000000001\",\n"
            "      \"sourceVersionId\": \"1.20\",\n"
            "      \"label\": \"B\",\n"
            "      \"nick\": \"Steve\",\n"
            "      \"createdAt\": 7,\n"
            "      \"iconUrl\": \"https://cdn/x.png\"\n"
            "    }\n"
            "  ],\n"
            "  \"favoriteRowIds\": [\n"
            "    \"1.21\"\n"
            "  ],\n"
            "  \"libraryCategories\": []\n"
            "}");
  EXPECT_EQ(instances_manifest_text({}),
            "{\n  \"copies\": [],\n  \"favoriteRowIds\": [],\n  \"libraryCategories\": []\n}");
}

TEST(InstanceManifest, FaultsNameTheirPlace) {
  struct Case {
    const char* text;
    // Null where only the refusal matters and the wording is left open.
    const char* error;
  };
  // Columns count from 1, and what they point at depends on the fault. A wrong map or a repeated
  // key is placed at its first character: in {"copies": {}} the inner brace is column 12. A wrong
  // number or null is placed at its last character, so 1.5 in columns 16 to 18 gives 18. A missing
  // field is reported at the closing brace of its object, here column 52.
  const Case cases[] = {
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", nullptr},
      {"{\"copies\": [],\n \"copies\": []}", "duplicate key \"copies\" at line 2 column 2"},
      {"[]", "invalid type: sequence, expected struct InstancesManifest at line 1 column 1"},
      {"{\"copies\": {}}", "invalid type: map, expected a sequence at line 1 column 12"},
      {"{\"copies\": [\n  {\"id\": \"c1\", \"sourceVersionId\": \"v\", \"label\": \"l\"}\n]}",
       "missing field `createdAt` at line 2 column 52"},
      {"{\"copies\": [{\"id\": \"c1\", \"sourceVersionId\": \"v\", \"label\": \"l\",\n"
       "  \"createdAt\": 1.5}]}",
       "invalid type: floating point `1.5`, expected i64 at line 2 column 18"},
      {"{\"favoriteRowIds\": [\"a\", 3]}",
       "invalid type: integer `3`, expected a string at line 1 column 26"},
      {"{\"libraryCategories\": [{\"id\": \"g\", \"label\": \"x\", \"rowIds\": [\"a\", null]}]}",
       "invalid type: null, expected a string at line 1 column 69"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = parse_instances_manifest(c.text);
    ASSERT_FALSE(m);
    if (c.error) {
      EXPECT_EQ(m.error().text(), c.error);
    }
  }
  // The three lists are optional, unlike createdAt inside a copy: a manifest with just one of them
  // reads, and the others are empty.
  auto only_favourites = parse_instances_manifest(R"({"favoriteRowIds": ["x"]})");
  ASSERT_TRUE(only_favourites);
  EXPECT_TRUE(only_favourites->copies.empty());
}

// A file that does not read is kept aside under its own name with the reader's text in the
// log, and the library goes on from an empty manifest: no command fails on it from then on.
TEST(InstanceManifest, AFileThatDoesNotReadIsSetAsideAndTheLibraryGoesOn) {
  LibraryHome lib;
  // Loading when there is no file succeeds and must not create one.
  ASSERT_TRUE(load_instances_manifest());
  EXPECT_FALSE(fs::exists(lib.manifest()));
  struct Case {
    std::string name, bytes, reason;
  };
  const Case cases[] = {
      {"not UTF-8", "{\"copies\": [\"\xFF\"]}", "stream did not contain valid UTF-8"},
      {"empty", "", "at line 1 column 1"},
      {"torn by two writers", "{\n  \"copies\": [],\n  \"favoriteRowIds\": []\n}ies\": []\n}",
       "at line 4 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the round before set aside, so that the count of one below speaks for this case
    // alone.
    for (const auto& e : fs::directory_iterator(lib.instances))
      if (e.path().filename().string().starts_with("manifest.json.broken-")) fs::remove(e.path());
    write_text(lib.manifest(), c.bytes);
    auto m = load_instances_manifest();
    ASSERT_TRUE(m) << m.error();
    EXPECT_TRUE(m->copies.empty());
    // The load itself moves the file away and writes no empty one in its place; a manifest appears
    // again with the next change.
    EXPECT_FALSE(fs::exists(lib.manifest()));
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(lib.instances))
      if (e.path().filename().string().starts_with("manifest.json.broken-"))
        aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    // The bytes are kept exactly, including the one that is not UTF-8, so nothing the file held is
    // lost by setting it aside.
    EXPECT_EQ(read_text(aside[0]), c.bytes);
    // The log is not cleared between rounds, so each case looks for a reason of its own.
    EXPECT_NE(read_text(lib.log()).find(c.reason), std::string::npos);
    // A change must work straight after the fault, starting from the empty manifest.
    ASSERT_TRUE(instances_category_create("after"));
  }
}

// Two launchers have no guard against each other: thirty processes changing the manifest at
// once leave one readable file that holds every change, and no temporary file behind.
TEST(InstanceManifest, ParallelLauncherProcessesKeepEveryChange) {
  LibraryHome lib;
  constexpr int kProcesses = 30;
  // Declared before the futures, which use it by reference. They are destroyed first, and a future
  // from std::async waits for its task, so the app outlives every run.
  FakeApp app;
  std::vector<std::future<cmd::Answer>> runs;
  // The async policy starts each run on its own thread at once. Deferred runs would start one by
  // one inside get(), and the processes would not compete for the file.
  for (int i = 0; i < kProcesses; ++i)
    runs.push_back(std::async(std::launch::async, [&app, i] {
      return run_command(Through::Harness, app, vorn_cmd_path(), "instances_category_create",
                         "{\"label\": \"group " + std::to_string(i) + "\"}");
    }));
  for (auto& r : runs) {
    auto answer = r.get();
    EXPECT_TRUE(answer.ok) << answer.text;
  }
  auto m = load_instances_manifest();
  ASSERT_TRUE(m) << m.error();
  // The labels run from "group 0" to "group 29", so a set of 30 means that each process's change
  // is there.
  std::set<std::string> labels;
  for (const auto& c : m->library_categories) labels.insert(c.label);
  EXPECT_EQ(labels.size(), static_cast<std::size_t>(kProcesses));
  for (const auto& e : fs::directory_iterator(lib.instances)) {
    const std::string name = e.path().filename().string();
    // Any other name would be a temporary file left by a save, or a manifest set aside because
    // some process read it half written.
    EXPECT_TRUE(name == "manifest.json" || name == "prefs.json") << name;
  }
}

// A launcher that changes the manifest holds the manifest's own key until its save is in place:
// whoever takes that key waits, and a second launcher changing the manifest meanwhile keeps its
// change and the first one's.
TEST(InstanceManifest, ALauncherSavingTheManifestHoldsItsKeyAndTheOtherLosesNothing) {
  LibraryHome lib;
  lib.install("1.21");
  write_text(lib.home_of("1.21") / "options.txt", "fov:0.5");
  struct Case {
    const char* command;
    const char* args;
    std::function<bool(const InstancesManifest&)> changed;
  };
  // One command for each list of the manifest, with a check that looks for that command's own
  // change.
  const Case cases[] = {
      {"instances_category_create", R"({"label": "A"})",
       [](const InstancesManifest& m) {
         return std::ranges::any_of(m.library_categories,
                                    [](const auto& c) { return c.label == "A"; });
       }},
      {"instances_favorite_add", R"({"rowId": "1.21"})",
       [](const InstancesManifest& m) {
         return m.favorite_row_ids == std::vector<std::string>{"1.21"};
       }},
      {"instances_create_copy", R"({"sourceVersionId": "1.21", "label": "Copy", "nick": null})",
       [](const InstancesManifest& m) {
         return m.copies.size() == 1 && m.copies[0].label == "Copy";
       }},
  };
  FakeApp app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Every round starts from an empty manifest plus the category "before", which shows whether
    // the content from before the two launchers also survives.
    ASSERT_TRUE(save_instances_manifest({}));
    ASSERT_TRUE(instances_category_create("before"));
    // The environment from hold.env() goes to the first command alone, so the second launcher
    // saves without being held.
    HeldSave hold(lib.home.root() / "hold" / c.command, lib.manifest());
    auto first = std::async(std::launch::async, [&] {
      return run_harness_command(vorn_cmd_path(), c.command, c.args, hold.env());
    });
    // The callback polls with a zero timeout to tell whether the first command has already ended,
    // in which case its save can no longer be caught. The message calls first.get() only when the
    // assertion has failed.
    ASSERT_TRUE(hold.wait_until_held([&] {
      return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << first.get().text;
    // Checked while the first save is still held; the same check after both commands have ended
    // must find the key free again.
    EXPECT_TRUE(record_key_held(lib.manifest()));
    auto second = std::async(std::launch::async, [&] {
      return run_command(Through::Harness, app, vorn_cmd_path(), "instances_category_create",
                         R"({"label": "B"})");
    });
    // The release has to come before the two get() calls, which wait for the processes to finish.
    // The second launcher is started earlier, while the first still holds the key.
    hold.release();
    const auto a = first.get(), b = second.get();
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_TRUE(b.ok) << b.text;
    EXPECT_FALSE(record_key_held(lib.manifest()));
    auto m = load_instances_manifest();
    ASSERT_TRUE(m) << m.error();
    // The first command's change must be there whichever save came last. The labels below then
    // cover the old content and the second launcher's "B".
    EXPECT_TRUE(c.changed(*m)) << instances_manifest_text(*m);
    std::set<std::string> labels;
    for (const auto& category : m->library_categories) labels.insert(category.label);
    EXPECT_TRUE(labels.contains("before") && labels.contains("B")) << instances_manifest_text(*m);
  }
}

// One lock around every load, change and save: writers on different threads never undo each
// other's change.
TEST(InstanceManifest, ConcurrentChangesAreAllKept) {
  LibraryHome lib;
  lib.install("1.21");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Each round makes two kinds of change to the same file, so the lock has to cover categories
      // and copies together. Four threads with ten rounds give the 40 of each expected below.
      for (int i = 0; i < 10; ++i) {
        // ASSERT inside the lambda ends this thread's work and not the test, but the missing
        // entries would then also show in the counts.
        ASSERT_TRUE(instances_category_create("t" + std::to_string(t) + "-" + std::to_string(i)));
        ASSERT_TRUE(create_instance_copy("1.21", "copy", std::nullopt));
      }
    });
  for (auto& t : threads) t.join();
  auto m = load_instances_manifest();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->library_categories.size(), 40u);
  // The copies share one label, so nothing but their number can show a lost one.
  EXPECT_EQ(m->copies.size(), 40u);
}

TEST(InstanceRows, IdsAndNicks) {
  // The number is padded to 16 hex digits: 255 is ff with 14 zeros before it.
  EXPECT_EQ(prefixed_hex_id('c', 255), "c00000000000000ff");
  EXPECT_TRUE(is_copy_id(new_copy_id()));
  // Upper-case digits, one digit too few, another prefix and a path are all refused. Ids name
  // folders, so "../x" must not pass as one.
  for (const char* bad : {"c00000000000000FF", "c0000000000000ff", "d00000000000000ff", "../x"})
    EXPECT_FALSE(is_copy_id(bad)) << bad;
  // The limit is counted in UTF-8 bytes, not letters. ё takes two bytes, so 16 of them make 32 and
  // pass, while 17 make 34 and are refused, as are 33 plain letters.
  std::string cyr16;
  for (int i = 0; i < 16; ++i) cyr16 += "ё";
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  };
  for (const Case& c :
       // The commands trim the nick first (their tests send padded ones).
       {Case{"Steve", "Steve"}, Case{std::string(33, 'a'), std::nullopt}, Case{"", std::nullopt},
        Case{std::nullopt, std::nullopt}, Case{cyr16, cyr16}, Case{cyr16 + "ё", std::nullopt}}) {
    SCOPED_TRACE(c.in.value_or("<none>"));
    EXPECT_EQ(check_instance_label(c.in), c.out);
  }
}

TEST(InstanceRows, FoldersOfRows) {
  LibraryHome lib;
  lib.install("1.21");
  EXPECT_EQ(instance_game_dir("").error().text(), "Пустой id");
  // The id is taken as it stands: a leading space is not trimmed and makes it an unknown row.
  EXPECT_EQ(instance_game_dir(" 1.21").error().text(), "Сборка не найдена");
  EXPECT_FALSE(copy_row_folder("1.21"));  // never creates
  // Resolving creates the game folder as a side effect, which is why copy_row_folder finds nothing
  // just before this call and finds the folder after it.
  auto row = resolve_instance_row("1.21");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->source_version_id, "1.21");
  EXPECT_EQ(row->game_dir, lib.home_of("1.21"));
  EXPECT_EQ(copy_row_folder("1.21"), lib.home_of("1.21"));

  // A copy whose version is gone still resolves, and gets its folder back when it was removed.
  InstancesManifest m;
  // Version 1.9 is not installed in this library, and the manifest is saved without making any
  // folder for the copy.
  m.copies.push_back({"c0000000000000001", "1.9", "Old", std::nullopt, 1, std::nullopt});
  ASSERT_TRUE(save_instances_manifest(m));
  EXPECT_FALSE(copy_row_folder("c0000000000000001"));
  row = resolve_instance_row("c0000000000000001");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->source_version_id, "1.9");
  EXPECT_TRUE(fs::is_directory(lib.copy_dir("c0000000000000001")));

  // A refused relative path leaves the folder created all the same.
  fs::remove_all(lib.home_of("1.21"));
  EXPECT_EQ(safe_instance_path("1.21", "..").error().text(), "Некорректный путь");
  EXPECT_TRUE(fs::is_directory(lib.home_of("1.21")));
  // Backslashes count as separators, and leading or doubled ones are dropped, so both spellings
  // give the same path.
  EXPECT_EQ(*safe_instance_path("1.21", "screenshots/a.png"),
            *safe_instance_path("1.21", "\\screenshots\\\\a.png"));
  // Parts are not trimmed, and three dots are an ordinary name; of the dotted names tried here,
  // ".." is the one refused.
  EXPECT_EQ(*safe_instance_path("1.21", "a /.../ b"), lib.home_of("1.21") / "a " / "..." / " b");
}

TEST(InstanceCopies, TheFolderCopyNeverFollowsLinks) {
  LibraryHome lib;
  const fs::path src = lib.home.root() / "src";
  write_text(src / "a/file.txt", "data");
  write_text(lib.home.root() / "big/huge.bin", "outside");
  // Following this link would lead back into src and descend without end, while the link to big
  // would pull in data from outside the instance.
  fs::create_directory_symlink(src, src / "a/loop");  // a link to an ancestor
  fs::create_directory_symlink(lib.home.root() / "big", src / "big");
  fs::create_symlink("file.txt", src / "a/rel-link");
  const fs::path dst = lib.home.root() / "dst";
  ASSERT_TRUE(copy_instance_folder(src, dst));
  EXPECT_EQ(read_text(dst / "a/file.txt"), "data");
  EXPECT_TRUE(fs::is_symlink(dst / "a/loop"));
  EXPECT_TRUE(fs::is_symlink(dst / "big"));
  // The link keeps its text "file.txt", and since that is relative it now points to the file
  // inside the copy and not back into the source.
  EXPECT_EQ(fs::read_symlink(dst / "a/rel-link"), "file.txt");
  EXPECT_FALSE(fs::exists(dst / "a/loop/a/file.txt/x"));
  // The copy refuses to merge into an existing folder, so a second run with the same destination
  // fails.
  EXPECT_EQ(copy_instance_folder(src, dst).error().text(), "Папка назначения уже существует");
}

TEST(InstanceCopies, AnEmptyCopyForAJob) {
  LibraryHome lib;
  // The source version is not installed here, and the copy is made all the same. The label is
  // trimmed, so "Pack" is what gets stored.
  auto made = create_instance_copy("1.20.1-fabric", "  Pack  ", "https://cdn/icon.png");
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_directory(made->folder));
  EXPECT_TRUE(fs::is_empty(made->folder));
  auto record = find_instance_copy(made->id);
  // There are two layers to check: the lookup itself can fail, and a lookup that worked can still
  // find no such copy. After the deletion below, the outer layer holds and the inner one is empty.
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->label, "Pack");
  EXPECT_EQ((*record)->icon_url, "https://cdn/icon.png");
  EXPECT_EQ(create_instance_copy("1.20.1", " ", std::nullopt).error().text(),
            "Некорректное имя сборки");
  // Deleting a copy whose folder is already gone succeeds (the command, which trims the id, is
  // tried with the library commands).
  fs::remove_all(made->folder);
  EXPECT_TRUE(delete_instance_row(made->id));
  EXPECT_FALSE(*find_instance_copy(made->id));
}

// A copy a job fills counts in the library only once the job says its files are in place. While
// the job works its folder stays, whoever lists the library; a job that gives up takes the
// folder with it.
TEST(InstanceCopies, ACopyBeingFilledCountsOnlyOnceItIsFinished) {
  LibraryHome lib;
  // Collects the ids of all rows that are not primary. Listing is part of what is tested, since it
  // runs while a job still has an unfinished folder on disk.
  auto copies = [] {
    std::vector<std::string> ids;
    const auto view = list_instance_rows();
    for (const auto& row : view->rows)
      if (!row.primary) ids.push_back(row.row_id);
    return ids;
  };
  fs::path dropped;
  {
    auto filling = begin_instance_copy("1.20.1", "  Pack  ", "https://cdn/icon.png");
    ASSERT_TRUE(filling) << filling.error();
    // Kept outside the block because the path is needed after the job is gone. When the block
    // ends, filling is destroyed without finish_instance_copy, and that is what counts as giving
    // up.
    dropped = filling->folder();
    write_text(dropped / "mods/a.jar", "a");
    EXPECT_TRUE(copies().empty());
    EXPECT_TRUE(fs::exists(dropped / "mods/a.jar"));  // the listing leaves a job at work alone
  }
  EXPECT_FALSE(fs::exists(dropped));
  // The parent must be empty as well: an abandoned job leaves neither its folder nor its mark
  // behind.
  EXPECT_TRUE(fs::is_empty(dropped.parent_path()));

  auto filling = begin_instance_copy("1.20.1", "Pack", std::nullopt);
  ASSERT_TRUE(filling) << filling.error();
  write_text(filling->folder() / "mods/a.jar", "a");
  // Finishing is the step that makes the copy count: the listing now shows its id, and the file
  // the job wrote is found in the finished folder.
  auto made = finish_instance_copy(*filling);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(copies(), std::vector<std::string>{made->id});
  EXPECT_EQ(read_text(made->folder / "mods/a.jar"), "a");
  // Only the folder is left beside the others: the mark went with the job.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(made->folder.parent_path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{made->id});
  EXPECT_EQ(begin_instance_copy("1.20.1", " ", std::nullopt).error().text(),
            "Некорректное имя сборки");
}

}  // namespace
}  // namespace vorn
