// The library commands as the interface calls them, each check run twice: in this process
// through the dispatcher, and through build/vorn-cmd against the same temporary home.
#include <gtest/gtest.h>

#include <regex>

#include "core/file_lock.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/instances/instance_library.h"
#include "launcher/instances/instances.h"
#include "support/cmd_runner.h"
#include "support/fake_app.h"
#include "support/library_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

// Relative path -> contents ("<dir>" for folders) of a tree, links followed as diff -r does.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  // A sorted map, because the order a directory walk yields entries in is unspecified; two equal
  // trees then compare equal whatever order they were read in.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    out[rel] = fs::is_directory(it->path()) ? "<dir>" : read_text(it->path());
  }
  return out;
}

// The test parameter picks the route a command takes, so a test body is written once and must hold
// for both. Files are checked directly in the temporary home, while answers come back through
// run(), ok() or err(). googletest builds a new fixture for each test and parameter, so nothing
// carries over from one run to the next.
class InstancesCommands : public ::testing::TestWithParam<Through> {
 protected:
  // The arguments are dumped to JSON text before the route is chosen, so both routes start from
  // the same bytes.
  cmd::Answer run(std::string_view name, const json& args = json::object()) {
    return run_command(GetParam(), app, vorn_cmd_path(), name, args.dump());
  }
  // For calls that must succeed. A value-returning helper cannot use ASSERT, so a failure is
  // recorded and a null json returned; a test that then reads a string out of it stops with a json
  // type error. An answer of "null" also parses to a null json, which is why some checks compare
  // with nullptr.
  json ok(std::string_view name, const json& args = json::object()) {
    auto a = run(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.text;
    return a.ok ? json::parse(a.text) : json();
  }
  // For calls that must be refused. The text is returned even when the command succeeded, so the
  // caller's comparison fails too and shows what was answered.
  std::string err(std::string_view name, const json& args = json::object()) {
    auto a = run(name, args);
    EXPECT_FALSE(a.ok) << name << " answered " << a.text;
    return a.text;
  }
  // Keeps the order of the answer, since several tests check the order of rows and not just which
  // ones are there.
  std::vector<std::string> row_ids() {
    std::vector<std::string> ids;
    const json view = ok("instances_list");
    for (const auto& r : view["rows"]) ids.push_back(r["rowId"]);
    return ids;
  }
  // Makes the copy through the command itself. The version must be installed and its game folder
  // must exist beforehand, or the command refuses; CreateCopyRefusals shows both cases.
  std::string new_copy(const std::string& version, const std::string& label) {
    return ok("instances_create_copy", {{"sourceVersionId", version}, {"label", label}})["rowId"];
  }

  LibraryHome lib;
  FakeApp app;
};

// Compares the raw text, so key order and the absence of other keys count as well. Listing must
// not create the manifest as a side effect.
TEST_P(InstancesCommands, EmptyRootListsNothingAndWritesNothing) {
  auto a = run("instances_list");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, R"({"rows":[],"categories":[]})");
  EXPECT_FALSE(fs::exists(lib.manifest()));
}

// With a loader version installed, the base row disappears only while its folder holds "natives"
// and nothing besides it but ".cache". The cases step around that rule: one more folder such as
// "saves" brings the row back, ".cache" alone is not enough to hide it, the name is
// case-sensitive, and a missing folder leaves the row listed.
TEST_P(InstancesCommands, BaseVersionsHideBehindTheirLoaderVersion) {
  lib.install("1.20.1");
  lib.install("1.20.1-fabric");
  const fs::path base = lib.home_of("1.20.1");
  struct Case {
    std::vector<std::string> folders;  // inside home/1.20.1; "-" removes the folder
    bool listed;
  };
  const Case cases[] = {
      {{"natives", ".cache"}, false},
      {{"natives", ".cache", "saves"}, true},
      {{".cache"}, true},
      {{"Natives"}, true},
      {{"-"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.folders));
    // Each case starts from no folder at all, otherwise "saves" from the second case would still
    // be there in the third. For "-" the loop below creates nothing, so the folder stays missing
    // until the listing runs.
    fs::remove_all(base);
    for (const auto& f : c.folders)
      if (f != "-") fs::create_directories(base / f);
    std::vector<std::string> expected{"1.20.1-fabric"};
    if (c.listed) expected.insert(expected.begin(), "1.20.1");
    EXPECT_EQ(row_ids(), expected);
    EXPECT_TRUE(fs::is_directory(base));  // created when it was missing
  }
}

// The copies are made in the reverse of the expected order, so creation order cannot pass by
// accident. Without lower-casing, "Zebra" (Z is 0x5A) would come before "alpha" (a is 0x61).
// "Ärger" is last because its first UTF-8 byte, 0xC3, is above "z" (0x7A) in either case. The
// primary row is named zz-1.0 so that it leads for being primary and not for its name.
TEST_P(InstancesCommands, CopiesComeAfterPrimaryRowsByLowerCaseLabel) {
  lib.install("zz-1.0");
  fs::create_directories(lib.home_of("zz-1.0"));
  const std::string arger = new_copy("zz-1.0", "Ärger");
  const std::string zebra = new_copy("zz-1.0", "Zebra");
  const std::string alpha = new_copy("zz-1.0", "alpha");
  EXPECT_EQ(row_ids(), (std::vector<std::string>{"zz-1.0", alpha, zebra, arger}));
}

TEST_P(InstancesCommands, CreateCopyCopiesThePrimaryFolderAndRecordsIt) {
  lib.install("1.20.1");
  const fs::path source = lib.home_of("1.20.1");
  write_text(source / "options.txt", "key_jump:key.keyboard.space\n");
  write_text(source / "saves/World/level.dat", "level");
  write_text(source / "mods/a/b/deep.jar", "deep");
  // An empty folder has no file to bring it along, so it is lost if only files are copied;
  // tree_of() records it as "<dir>" and would show the difference.
  fs::create_directories(source / "empty");

  // The padded version id must come back as "1.20.1", and a nick of blanks only must become null,
  // not an empty string.
  json row = ok("instances_create_copy",
                {{"sourceVersionId", " 1.20.1 "}, {"label", "Test"}, {"nick", "   "}});
  const std::string id = row["rowId"];
  EXPECT_TRUE(std::regex_match(id, std::regex("^c[0-9a-f]{16}$"))) << id;
  // The whole object is compared, so a key added to or dropped from the row fails here.
  EXPECT_EQ(row, json({{"rowId", id},
                       {"kind", "copy"},
                       {"sourceVersionId", "1.20.1"},
                       {"label", "Test"},
                       {"nick", nullptr},
                       {"deletable", true},
                       {"isFavorite", false},
                       {"lastPlayed", nullptr},
                       {"totalSeconds", 0},
                       {"iconUrl", nullptr},
                       {"unfinished", false}}));
  EXPECT_EQ(tree_of(lib.copy_dir(id)), tree_of(source));

  const std::string text = read_text(lib.manifest());
  // The creation time cannot be known in advance, so it is read from the file and put back into
  // the expected text. Everything else is fixed byte for byte: the key order, the two-space indent
  // and the lack of a newline at the end.
  const auto created = json::parse(text)["copies"][0]["createdAt"].get<std::int64_t>();
  EXPECT_EQ(text,
            "{\n"
            "  \"copies\": [\n"
            "    {\n"
            "      \"id\": \"" +
                id +
                "\",\n"
                "      \"sourceVersionId\": \"1.20.1\",\n"
                "      \"label\": \"Test\",\n"
                "      \"nick\": null,\n"
                "      \"createdAt\": " +
                std::to_string(created) +
                "\n"
                "    }\n"
                "  ],\n"
                "  \"favoriteRowIds\": [],\n"
                "  \"libraryCategories\": []\n"
                "}");
}

// The letter "ж" takes two bytes in UTF-8, which tells bytes from characters. Sixteen of them are
// 32 bytes and fit as a nick; seventeen are 34 and do not. Sixty-five are 130 bytes, over the 128
// allowed for a label, though only 65 characters. The two limits act differently: a label that is
// too long refuses the command, while a nick that is too long is dropped to null and the copy is
// still made.
TEST_P(InstancesCommands, LabelAndNickLimitsCountBytes) {
  lib.install("1.20.1");
  fs::create_directories(lib.home_of("1.20.1"));
  std::string cyr16;
  for (int i = 0; i < 16; ++i) cyr16 += "ж";
  struct Case {
    std::string label;
    json nick;
    std::string error;  // empty: accepted
    json stored_nick;
  };
  std::string cyr65;
  for (int i = 0; i < 65; ++i) cyr65 += "ж";
  const Case cases[] = {
      {std::string(128, 'a'), cyr16, "", cyr16},
      {"ok", cyr16 + "ж", "", nullptr},
      {"ok", std::string(33, 'n'), "", nullptr},
      {"ok", nullptr, "", nullptr},
      {std::string(129, 'a'), nullptr, "Некорректное имя сборки", nullptr},
      {cyr65, nullptr, "Некорректное имя сборки", nullptr},
      {"   ", nullptr, "Некорректное имя сборки", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label.substr(0, 8) + " " + c.nick.dump());
    auto a = run("instances_create_copy",
                 {{"sourceVersionId", "1.20.1"}, {"label", c.label}, {"nick", c.nick}});
    if (!c.error.empty()) {
      EXPECT_EQ(a.text, c.error);
      continue;
    }
    // ASSERT, because the text of a refusal is not JSON and parsing it on the next line would
    // throw.
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(json::parse(a.text)["nick"], c.stored_nick);
  }
  const std::string id = new_copy("1.20.1", "Named");
  // Renaming keeps the same label limit as creating but answers with its own, shorter text.
  for (const std::string& bad : {std::string(129, 'a'), cyr65, std::string(" ")})
    EXPECT_EQ(err("instances_rename_copy", {{"rowId", id}, {"label", bad}}), "Некорректное имя");
  EXPECT_TRUE(run("instances_rename_copy", {{"rowId", id}, {"label", std::string(128, 'b')}}).ok);
  // A primary row's id is its version id. The new label here is valid, so the refusal is about the
  // row.
  EXPECT_EQ(err("instances_rename_copy", {{"rowId", "1.20.1"}, {"label", "x"}}),
            "Основную сборку нельзя переименовать");
}

// Each request gets one step further than the last: a blank id, then a version that is not
// installed, then an installed one without a game folder. The last depends on install() leaving
// that folder unmade, which is why other tests create it themselves.
TEST_P(InstancesCommands, CreateCopyRefusals) {
  lib.install("1.20.1");
  EXPECT_EQ(err("instances_create_copy", {{"sourceVersionId", "  "}, {"label", "x"}}),
            "Пустая версия");
  EXPECT_EQ(err("instances_create_copy", {{"sourceVersionId", "1.19"}, {"label", "x"}}),
            "Версия не установлена");
  EXPECT_EQ(err("instances_create_copy", {{"sourceVersionId", "1.20.1"}, {"label", "x"}}),
            "Нет папки игры для этой версии");
  // A refused copy leaves nothing behind, neither the folder that holds copies nor a manifest.
  EXPECT_FALSE(fs::exists(lib.games / "home/_instances"));
  EXPECT_FALSE(fs::exists(lib.manifest()));
}

TEST_P(InstancesCommands, DeleteRemovesTheCopyAndItsTracesButNotItsStatistics) {
  lib.install("1.20.1");
  fs::create_directories(lib.home_of("1.20.1"));
  const std::string id = new_copy("1.20.1", "Doomed");
  const std::string other = new_copy("1.20.1", "Stays");
  ok("instances_favorite_add", {{"rowId", id}});
  // Two categories, each with both copies: the deleted id has to leave every category, and the
  // other copy has to stay in them.
  for (const std::string label : {"A", "B"}) {
    const std::string cat = ok("instances_category_create", {{"label", label}})["categoryId"];
    ok("instances_category_add_row", {{"categoryId", cat}, {"rowId", id}});
    ok("instances_category_add_row", {{"categoryId", cat}, {"rowId", other}});
  }
  ok("instance_prefs_set_discord", {{"rowId", id}, {"hidden", true}});
  // Written by hand in a layout of its own and compared as text further down, so even a rewrite
  // that kept the values would show.
  const std::string stats = "{\n  \"" + id + "\": {\"lastPlayed\": 5, \"totalSeconds\": 7}\n}";
  write_text(lib.instances / "play_stats.json", stats);

  EXPECT_EQ(run("instances_delete", {{"rowId", "  " + id + "  "}}).text, "null");
  EXPECT_FALSE(fs::exists(lib.copy_dir(id)));
  json view = ok("instances_list");
  // ASSERT guards the index below. Row 0 is the primary one, so the remaining copy is row 1.
  ASSERT_EQ(view["rows"].size(), 2u);
  EXPECT_EQ(view["rows"][1]["rowId"], other);
  for (const auto& cat : view["categories"]) EXPECT_EQ(cat["rowIds"], json::array({other}));
  EXPECT_EQ(json::parse(read_text(lib.manifest()))["favoriteRowIds"], json::array());
  // The deleted row had the only entry, so the file is left as an empty object and is not removed.
  EXPECT_EQ(read_text(lib.prefs()), "{}");
  EXPECT_EQ(read_text(lib.instances / "play_stats.json"), stats);

  EXPECT_EQ(err("instances_delete", {{"rowId", "1.20.1"}}), "Нельзя удалить основную сборку");
  // Once the record is gone, a second delete is an error. That differs from a copy whose folder is
  // missing but whose record remains; see PaddedArgumentsAreTrimmedAtTheCommand.
  EXPECT_EQ(err("instances_delete", {{"rowId", id}}), "Сборка не найдена");
}

// Checks whose running game is registered in this process.
class InstancesCommandsInProcess : public InstancesCommands {};

// The harness side of this check runs a real game: InstanceLaunch.HarnessGuardsARunningRow.
TEST_P(InstancesCommandsInProcess, DeleteRefusesARowWhoseGameRunsOrWhoseLaunchPrepares) {
  lib.install("1.20.1");
  fs::create_directories(lib.home_of("1.20.1"));
  const std::string id = new_copy("1.20.1", "Busy");
  RunningGame game;
  game.row_id = id;
  game.game_dir = lib.copy_dir(id);
  // No game is started; the entry in this process's list of running games is what makes the delete
  // refuse.
  game.pid = 4242;
  const auto registered = running_games_add(game);
  EXPECT_EQ(err("instances_delete", {{"rowId", id}}),
            "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз");
  running_games_remove(registered);
  EXPECT_TRUE(fs::is_directory(lib.copy_dir(id)));
  {
    // A launch that has not registered its game yet holds the row from its first step.
    auto busy = take_row_busy(id, "Запуск");
    // Without this check a hold that was not obtained would go unnoticed. The hold lasts as long
    // as "busy", so it ends with this block and the delete after it can go through.
    ASSERT_TRUE(busy);
    EXPECT_EQ(err("instances_delete", {{"rowId", id}}),
              "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз");
  }
  EXPECT_TRUE(fs::is_directory(lib.copy_dir(id)));
  EXPECT_TRUE(run("instances_delete", {{"rowId", id}}).ok);
  // The refusals are also written to the launcher's log with the row's id, not only answered to
  // the caller.
  EXPECT_NE(read_text(lib.log()).find("Отказ: Удаление сборки сборки " + id), std::string::npos);
}

TEST_P(InstancesCommands, CategoriesAndFavourites) {
  lib.install("1.20.1");
  lib.install("1.20.1-fabric");
  fs::create_directories(lib.home_of("1.20.1") / "natives");  // the base version is hidden
  json mods = ok("instances_category_create", {{"label", " Моды "}});
  const std::string cat = mods["categoryId"];
  EXPECT_TRUE(std::regex_match(cat, std::regex("^g[0-9a-f]{16}$"))) << cat;
  EXPECT_EQ(mods, json({{"categoryId", cat}, {"label", "Моды"}, {"rowIds", json::array()}}));
  // Names are compared without regard to case, for Cyrillic letters too: "моды" clashes with the
  // stored "Моды". The message quotes the name as it was sent, not the stored one.
  EXPECT_EQ(err("instances_category_create", {{"label", "моды"}}), "Категория «моды» уже есть");
  EXPECT_EQ(err("instances_category_create", {{"label", std::string(129, 'x')}}),
            "Некорректное имя категории");

  // The base version is hidden from the list at this point, yet its id can still be put in a
  // category. The second call repeats the first without the padding; both succeed, and the view
  // below shows a single entry.
  ok("instances_category_add_row", {{"categoryId", cat}, {"rowId", " 1.20.1 "}});
  ok("instances_category_add_row", {{"categoryId", cat}, {"rowId", "1.20.1"}});
  EXPECT_EQ(err("instances_category_add_row", {{"categoryId", cat}, {"rowId", "1.19"}}),
            "Сборка не найдена");
  EXPECT_EQ(err("instances_category_add_row", {{"categoryId", "g0"}, {"rowId", "1.20.1"}}),
            "Категория не найдена");
  ok("instances_favorite_add", {{"rowId", "1.20.1-fabric"}});
  // Adding a favourite twice succeeds and keeps one entry, as the manifest check below shows.
  ok("instances_favorite_add", {{"rowId", "1.20.1-fabric"}});
  EXPECT_EQ(err("instances_favorite_add", {{"rowId", "1.19"}}), "Сборка не найдена");
  json view = ok("instances_list");
  EXPECT_EQ(view["categories"][0]["rowIds"], json::array({"1.20.1"}));
  // The hidden base version takes no place in the rows, so the loader version is row 0.
  EXPECT_EQ(view["rows"][0]["isFavorite"], true);
  EXPECT_EQ(json::parse(read_text(lib.manifest()))["favoriteRowIds"],
            json::array({"1.20.1-fabric"}));

  ok("instances_category_remove_row", {{"categoryId", cat}, {"rowId", "1.20.1"}});
  ok("instances_favorite_remove", {{"rowId", "1.20.1-fabric"}});
  // Removing is lenient where adding is strict: an id that is neither a row nor a favourite is
  // accepted.
  ok("instances_favorite_remove", {{"rowId", "never"}});
  // Taken before the two refused deletes; the same text afterwards shows that neither of them
  // changed the file.
  const std::string before = read_text(lib.manifest());
  EXPECT_EQ(err("instances_category_delete", {{"categoryId", "g1"}}), "Категория не найдена");
  EXPECT_EQ(err("instances_category_delete", {{"categoryId", " "}}), "Пустой id категории");
  EXPECT_EQ(read_text(lib.manifest()), before);
  ok("instances_category_delete", {{"categoryId", cat}});
  EXPECT_EQ(ok("instances_list")["categories"], json::array());
}

TEST_P(InstancesCommands, AtMostSixtyFourCategories) {
  InstancesManifest m;
  // Sixty-three are written straight to the manifest, so the command itself makes the
  // sixty-fourth, the last one allowed, and is refused at the next.
  for (int i = 0; i < 63; ++i)
    m.library_categories.push_back({prefixed_hex_id('g', i), "c" + std::to_string(i), {}});
  ASSERT_TRUE(save_instances_manifest(m));
  ok("instances_category_create", {{"label", "sixty-four"}});
  EXPECT_EQ(err("instances_category_create", {{"label", "one more"}}), "Слишком много категорий");
  // The library is full here, yet the answer names the clash with "c0": the duplicate check comes
  // before the limit.
  EXPECT_EQ(err("instances_category_create", {{"label", "C0"}}), "Категория «C0» уже есть");
}

// The commands trim the names, nicks and ids they hand over; the functions behind them take
// them as given.
TEST_P(InstancesCommands, PaddedArgumentsAreTrimmedAtTheCommand) {
  lib.install("1.20.1");
  fs::create_directories(lib.home_of("1.20.1"));
  // The second pair has an ideographic space (U+3000) and a no-break space (U+00A0) around the
  // nick, so trimming has to know Unicode blanks and not just ASCII ones.
  for (const auto& [sent, kept] :
       {std::pair<std::string, std::string>{" Steve ", "Steve"}, {"\u3000Nick\u00a0", "Nick"}}) {
    SCOPED_TRACE(sent);
    EXPECT_EQ(ok("instances_create_copy",
                 {{"sourceVersionId", "1.20.1"}, {"label", "x"}, {"nick", sent}})["nick"],
              kept);
  }

  const fs::path shots = lib.home_of("1.20.1") / "screenshots";
  write_text(shots / "a b.png", "x");
  EXPECT_EQ(err("instance_screenshot_delete", {{"rowId", "1.20.1"}, {"name", " "}}),
            "Некорректное имя файла");
  // Only the outer blanks go: the space inside "a b.png" is part of the file's name and must
  // survive.
  EXPECT_EQ(ok("instance_screenshot_delete", {{"rowId", "1.20.1"}, {"name", "  a b.png\t"}}),
            nullptr);
  EXPECT_FALSE(fs::exists(shots / "a b.png"));

  // Deleting a copy whose folder is already gone succeeds.
  const std::string id = new_copy("1.20.1", "Gone");
  fs::remove_all(lib.copy_dir(id));
  EXPECT_EQ(ok("instances_delete", {{"rowId", " " + id}}), nullptr);
  // The record has to go even though there was no folder left to remove.
  EXPECT_FALSE(*find_instance_copy(id));
}

TEST_P(InstancesCommands, RelativePathsStayInsideTheGameFolder) {
  lib.install("1.20.1");
  write_text(lib.home_of("1.20.1") / "options.txt", "x");
  // Three dots are an ordinary folder name, unlike "." and "..", so a check that refuses whatever
  // starts with two dots would be too broad.
  fs::create_directories(lib.home_of("1.20.1") / "...");
  // A null path means the game folder itself, and its listing of options.txt and "..." is the
  // reference for the other spellings of the top below.
  const json top = ok("instances_browse_list", {{"rowId", "1.20.1"}, {"relativePath", nullptr}});
  ASSERT_EQ(top.size(), 2u);
  for (const std::string rel : {"", " ", "   ", "\\", "/", "."}) {
    SCOPED_TRACE("[" + rel + "]");
    EXPECT_EQ(ok("instances_browse_list", {{"rowId", "1.20.1"}, {"relativePath", rel}}), top);
  }
  // "saves/../x" would still end inside the game folder, but a ".." piece is refused wherever it
  // stands. A colon is refused too, both after a drive letter and in the middle of a name.
  for (const std::string rel : {"saves/../x", "..", "C:\\x", "a:b"}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(err("instances_browse_list", {{"rowId", "1.20.1"}, {"relativePath", rel}}),
              "Некорректный путь");
  }
  EXPECT_EQ(ok("instances_browse_list", {{"rowId", "1.20.1"}, {"relativePath", "..."}}),
            json::array());
  // The blanks around the path go; those inside its pieces stay.
  write_text(lib.home_of("1.20.1") / "a " / "..." / " b" / "x.txt", "x");
  // Trimming turns " a /.../ b " into "a /.../ b", which names the folders "a ", "..." and " b"
  // made above. Trimming each piece as well would look for "a" and "b" and miss them.
  const json inner =
      ok("instances_browse_list", {{"rowId", "1.20.1"}, {"relativePath", " a /.../ b "}});
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0]["name"], "x.txt");
}

// Ids become folder names only when they are plain names: a planted version document
// outside the versions folder never makes an absolute or climbing id a row.
TEST_P(InstancesCommands, IdsThatLeaveTheirFoldersAreNoRows) {
  const fs::path outside = lib.home.root() / "evil";
  // Two ways out of the folder: joining an absolute path to another drops the left side, so
  // versions / id is just id, while "../evil" climbs one level.
  for (const std::string& id : {outside.string(), std::string("../evil")}) {
    SCOPED_TRACE(id);
    const fs::path doc_dir = lib.games / "versions" / id;
    // The id is joined twice, as versions/<id>/<id>.jar. For the absolute id the second join
    // starts over again, so the files land beside the "evil" folder and not in it. The refusals
    // below must therefore come from the id, not from files that are not there.
    write_text(doc_dir / (id + ".jar"), "j");
    write_text(doc_dir / (id + ".json"), "{}");
    EXPECT_EQ(err("instances_browse_list", {{"rowId", id}}), "Сборка не найдена");
    EXPECT_EQ(err("instances_favorite_add", {{"rowId", id}}), "Сборка не найдена");
    EXPECT_EQ(err("instances_create_copy", {{"sourceVersionId", id}, {"label", "x"}}),
              "Версия не установлена");
  }
  // A hand-edited copy id is neither listed nor resolved nor deleted.
  write_text(lib.home.root() / "keep/file.txt", "keep");
  InstancesManifest m;
  // Put straight into the manifest, because the create command makes its ids itself and would not
  // give out one like this.
  m.copies.push_back({"../../../keep", "1.20.1", "Bad", std::nullopt, 1, std::nullopt});
  ASSERT_TRUE(save_instances_manifest(m));
  EXPECT_EQ(ok("instances_list")["rows"], json::array());
  EXPECT_EQ(err("instances_browse_list", {{"rowId", "../../../keep"}}), "Сборка не найдена");
  EXPECT_EQ(err("instances_delete", {{"rowId", "../../../keep"}}), "Сборка не найдена");
  EXPECT_EQ(read_text(lib.home.root() / "keep/file.txt"), "keep");
}

TEST_P(InstancesCommands, Preferences) {
  // The row "r" is neither installed nor a copy: preferences are kept by id, without checking that
  // such a row exists.
  EXPECT_EQ(run("instance_prefs_get", {{"rowId", "r"}}).text, R"({"discordHidden":false})");
  EXPECT_EQ(run("instance_prefs_set_discord", {{"rowId", " r "}, {"hidden", true}}).text,
            R"({"discordHidden":true})");
  EXPECT_EQ(run("instance_prefs_get", {{"rowId", "r"}}).text, R"({"discordHidden":true})");
  EXPECT_EQ(run("instance_prefs_set_discord", {{"rowId", "r"}, {"hidden", false}}).text,
            R"({"discordHidden":false})");
  // Going back to the default drops the entry instead of storing false, so the file does not fill
  // up with rows that have nothing set.
  EXPECT_EQ(read_text(lib.prefs()), "{}");
  EXPECT_EQ(err("instance_prefs_set_discord", {{"rowId", "  "}, {"hidden", true}}), "Пустой id");
  // A blank id is refused when writing, but reading it just answers the defaults.
  EXPECT_EQ(run("instance_prefs_get", {{"rowId", "  "}}).text, R"({"discordHidden":false})");

  // Written by hand to give the row two Java settings at once. The reset must take away javaPath
  // alone, and javaMin shows up in the answer only because it is set.
  write_text(lib.prefs(), R"({"r": {"javaPath": "/j/bin/java", "javaMin": 17}})");
  EXPECT_EQ(run("launcher_java_reset", {{"rowId", "r"}}).text, "null");
  EXPECT_EQ(run("instance_prefs_get", {{"rowId", "r"}}).text,
            R"({"discordHidden":false,"javaMin":17})");
  EXPECT_NE(read_text(lib.log()).find(
                "Java: для «r» игрок выбрал «пусть Daradaz сам» — выбранную Java убрал"),
            std::string::npos);
  EXPECT_EQ(err("launcher_java_reset", {{"rowId", ""}}), "Пустой id");
}

TEST_P(InstancesCommands, AnUnreadablePrefsFileIsKeptAsideNotEmptied) {
  // This is well-formed JSON, so it is the contents that are turned down. The file is refused as a
  // whole: row "b" has the same javaMin that the Preferences test reads back, yet it gets the
  // defaults here.
  const std::string broken = R"({"a": {"track": "weekly", "javaMin": 21}, "b": {"javaMin": 17}})";
  write_text(lib.prefs(), broken);
  // Reading it is lenient: every row has the defaults.
  EXPECT_EQ(run("instance_prefs_get", {{"rowId", "b"}}).text, R"({"discordHidden":false})");
  EXPECT_EQ(read_text(lib.prefs()), broken);

  // Writing cannot be lenient the way reading is: saving over the file would lose the settings of
  // "a" and "b". It is moved aside first and a new one started.
  EXPECT_EQ(run("instance_prefs_set_discord", {{"rowId", "c"}, {"hidden", true}}).text,
            R"({"discordHidden":true})");
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(lib.instances))
    if (e.path().filename().string().starts_with("prefs.json.broken-")) aside.push_back(e.path());
  // The suffix of the name is not fixed, so the file is found by its prefix. There must be exactly
  // one, and the checks below read it by index.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), broken);
  // Only the row just set is in the new file; nothing is carried over from the one set aside.
  EXPECT_EQ(json::parse(read_text(lib.prefs())), json::parse(R"({"c": {"discordHidden": true}})"));
  EXPECT_NE(read_text(lib.log()).find("отложил его как " + aside[0].filename().string()),
            std::string::npos);
}

// A launcher that keeps the library's record and does not let it go (stopped in a terminal)
// holds another one up only for a while: the other answers busy, in words the interface
// translates, and changes nothing; once the record is let go, the same command goes through.
TEST(LibraryLocks, ALauncherKeepingTheLibraryMakesAnotherAnswerBusy) {
  LibraryHome lib;
  FakeApp app;
  const json args = {{"label", "Новая"}};
  {
    std::lock_guard kept(instances_manifest_mutex());  // across processes too
    // Through the harness, so that the command runs in another process than the one holding the
    // record.
    auto a = run_command(Through::Harness, app, vorn_cmd_path(), "instances_category_create",
                         args.dump());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, core::kRecordsBusyText);
  }
  // Read after the block has let the record go; the refused command must have stored nothing.
  EXPECT_TRUE(load_instances_manifest()->library_categories.empty());
  auto a =
      run_command(Through::Harness, app, vorn_cmd_path(), "instances_category_create", args.dump());
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(load_instances_manifest()->library_categories.size(), 1u);
}

// The lock files are in the data folder: a launcher whose XDG_RUNTIME_DIR names a folder that is
// not there (the session makes that folder, or no one does) makes none.
TEST(LibraryLocks, AMissingRuntimeFolderIsNotMade) {
  LibraryHome lib;
  FakeApp app;
  const fs::path gone = lib.home.root() / "gone";
  // The variable names a folder inside the missing one, so the later check on "gone" notices if
  // either level was made.
  lib.home.set_env("XDG_RUNTIME_DIR", (gone / "run").string());
  auto a = run_command(Through::Harness, app, vorn_cmd_path(), "instances_category_create",
                       json{{"label", "Новая"}}.dump());
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(load_instances_manifest()->library_categories.size(), 1u);
  EXPECT_FALSE(fs::exists(gone));
  // The command still took its lock, and this is where the lock file went.
  EXPECT_TRUE(fs::is_regular_file(*launcher_dir() / "locks/records.lock"));
}

// Dispatcher only: these tests register games and hold rows in the memory of the test process,
// which a separate harness process would not see.
INSTANTIATE_TEST_SUITE_P(Dispatcher, InstancesCommandsInProcess,
                         ::testing::Values(Through::Dispatcher),
                         ::testing::PrintToStringParamName());
// The printed name of the parameter ends the test's name, so a failure tells which route it came
// from.
INSTANTIATE_TEST_SUITE_P(Both, InstancesCommands,
                         ::testing::Values(Through::Dispatcher, Through::Harness),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace vorn
