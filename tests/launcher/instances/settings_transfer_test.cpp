/*
 * Runs transfers of worlds, packs, settings and server lists from one instance copy into another,
 * and checks the answer text, the files left in both the target and its backup, and the progress
 * events. The fixture makes an empty source and target, and most tests write files below `from`
 * and `to`, call the command through `run`, then read `to` back. Progress events reach the
 * fixture's handler during a run, so a test that needs to act mid-transfer (cancel, start a second
 * run, block a folder) does it from `on_progress`. Two tests call `run_settings_transfer` directly
 * because they need the error's kind or a fixed clock.
 */
#include "launcher/instances/settings_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <set>

#include "launcher/base/running_games.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/nbt.h"
#include "support/cmd_runner.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/library_home.h"
#include "support/running_game.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_text;
using test::write_text;

// Every file and folder below dir with its bytes ("/" for a folder).
std::map<std::string, std::string> tree(const fs::path& dir) {
  // Folders are entries too, so two equal maps mean that no empty folder was left behind or lost,
  // besides equal file bytes. Keys are relative to dir, which lets snapshots taken at different
  // times be compared directly.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it)
    out[it->path().lexically_relative(dir).string()] =
        it->is_directory() ? "/" : read_text(it->path());
  return out;
}

// Holds two copies of one installed version. The event handler captures this fixture, and
// `on_progress` is empty unless a test sets it.
class SettingsTransfer : public ::testing::Test {
 protected:
  // The version is installed before copies of it are made, and the folders are looked up from the
  // ids that creation returned. The handler notes the time before it calls the test's hook, so
  // slow work in the hook does not shift that event's own timestamp.
  void SetUp() override {
    lib.install("1.20.1");
    source = made("Откуда");
    target = made("Куда");
    from = lib.copy_dir(source);
    to = lib.copy_dir(target);
    app.on_event = [this](const test::RecordedEvent& e) {
      if (e.name != "transfer-progress") return;
      times.push_back(std::chrono::steady_clock::now());
      if (on_progress) on_progress(e.payload);
    };
  }
  // ASSERT macros need a void function, so a failure is recorded with EXPECT and an empty id is
  // returned.
  std::string made(const std::string& label) {
    auto c = create_instance_copy("1.20.1", label, std::nullopt);
    EXPECT_TRUE(c) << c.error();
    return c ? c->id : "";
  }
  // An empty row stands for the fixture's own source or target. A test that wants to send a blank
  // id must therefore pass spaces, not an empty string.
  cmd::Answer run(const json& choice, const std::string& from_row = "",
                  const std::string& to_row = "") {
    return test::call(app, "transfer_run",
                      json{{"fromRow", from_row.empty() ? source : from_row},
                           {"toRow", to_row.empty() ? target : to_row},
                           {"choice", choice}}
                          .dump());
  }
  // Payloads keep their key order; parsing them again into plain json drops it, so comparisons
  // here look at values alone.
  std::vector<json> progress() const {
    std::vector<json> out;
    for (const auto& e : app.events_named("transfer-progress"))
      out.push_back(json::parse(e.payload.dump()));
    return out;
  }
  // Returns the first entry the directory listing gives, so it names a definite backup only while
  // there is just one. The iterator throws if the backup folder does not exist, while an empty one
  // gives an empty string.
  std::string backup_folder() const {
    for (const auto& e : fs::directory_iterator(to / ".vorn/backup")) return e.path().string();
    return "";
  }

  test::LibraryHome lib;
  test::FakeApp app;
  std::string source, target;
  fs::path from, to;
  std::vector<std::chrono::steady_clock::time_point> times;
  // Called while the transfer is still under way. Hooks capture locals by reference, so one must
  // be cleared before its captures go out of scope if another run follows.
  std::function<void(const nlohmann::ordered_json&)> on_progress;
};

// Worlds never replace the target's: a clash gives the incoming one a new name. Packs do replace a
// file of the same name, and the old one goes to the backup. Lock files, hidden packs, empty
// folders and save folders without level.dat stay behind.
TEST_F(SettingsTransfer, WorldsAndPacksComeOverUnderNamesOfTheirOwn) {
  for (const char* w : {"World", "X"}) write_text(to / "saves" / w / "level.dat", "target");
  for (const char* w : {"World", "X", "X (2)"}) write_text(from / "saves" / w / "level.dat", w);
  write_text(from / "saves/World/session.lock", "l");
  write_text(from / "saves/World/DIM-1/session.lock", "l");
  write_text(from / "saves/World/region/r.0.0.mca", std::string(3 << 20, 'r'));
  fs::create_directories(from / "saves/World/empty");
  write_text(from / "saves/nolevel/x.txt", "not a world");
  write_text(from / "resourcepacks/p.zip", "new pack");
  write_text(from / "resourcepacks/.hidden", "h");
  write_text(to / "resourcepacks/p.zip", "old pack");
  write_text(to / "resourcepacks/mine.zip", "mine");

  auto a = run({{"worlds", true}, {"resourcepacks", true}});
  ASSERT_TRUE(a.ok) << a.text;
  const json answer = json::parse(a.text);
  const std::string backup = backup_folder();
  // Five files are the three level.dat, the region file and p.zip. The text is compared through
  // ordered_json, so the order of the fields is part of the check.
  EXPECT_EQ(a.text, nlohmann::ordered_json(
                        {{"files", 5}, {"servers", 0}, {"worlds", 3}, {"backup", backup}})
                        .dump());
  EXPECT_TRUE(backup.starts_with((to / ".vorn/backup/").string()));
  EXPECT_EQ(read_text(to / "saves/World (2)/level.dat"), "World");
  // Which source world gets which of the two names follows the folder listing's order.
  std::set<std::string> xs = {read_text(to / "saves/X (2)/level.dat"),
                              read_text(to / "saves/X (2) (2)/level.dat")};
  // Either order can end in these two names. If X goes first it becomes "X (2)", and the source's
  // "X (2)" then becomes "X (2) (2)"; if "X (2)" goes first it keeps its name and X gets the
  // doubled suffix.
  EXPECT_EQ(xs, (std::set<std::string>{"X", "X (2)"}));
  EXPECT_EQ(read_text(to / "saves/World/level.dat"), "target");
  EXPECT_FALSE(fs::exists(to / "saves/World (2)/session.lock"));
  // DIM-1 held nothing but a session.lock, so with that skipped the folder is not made either.
  EXPECT_FALSE(fs::exists(to / "saves/World (2)/DIM-1"));
  EXPECT_FALSE(fs::exists(to / "saves/World (2)/empty"));
  EXPECT_FALSE(fs::exists(to / "saves/nolevel"));
  EXPECT_EQ(read_text(to / "resourcepacks/p.zip"), "new pack");
  EXPECT_EQ(read_text(to / "resourcepacks/mine.zip"), "mine");
  EXPECT_FALSE(fs::exists(to / "resourcepacks/.hidden"));
  EXPECT_EQ(read_text(fs::path(backup) / "resourcepacks/p.zip"), "old pack");

  const auto events = progress();
  ASSERT_GE(events.size(), 2u);
  // The region file, then "new pack" (8 bytes), then the level.dat contents "World" (5), "X" (1)
  // and "X (2)" (5). Skipped files must not count, or the last event would not reach the total.
  const std::uint64_t size = (3 << 20) + 8 + 5 + 1 + 5;
  EXPECT_EQ(events.front(), (json{{"done", 0}, {"size", size}}));
  EXPECT_EQ(events.back(), (json{{"done", size}, {"size", size}}));
  EXPECT_EQ(app.events_named("transfer-progress").front().payload.dump(),
            R"({"done":0,"size":)" + std::to_string(size) + "}");
  // The gaps after the opening event and before the closing one are left out, since those two are
  // not held to the interval. With five events, only the gaps 1-2 and 2-3 are checked.
  for (std::size_t i = 2; i + 1 < times.size(); ++i)
    EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(150));
}

TEST_F(SettingsTransfer, ACancelledCopyPutsEverythingBack) {
  write_text(to / "resourcepacks/p.zip", "old pack");
  write_text(to / "options.txt", "fov:0.0\n");
  write_text(from / "resourcepacks/p.zip", std::string(4 << 20, 'p'));
  write_text(from / "saves/W/level.dat", "w");
  write_text(from / "saves/W/big.mca", std::string(4 << 20, 'w'));
  const auto before = tree(to);
  std::optional<cmd::Answer> second;
  on_progress = [&](const nlohmann::ordered_json& p) {
    // The opening event reports 0 bytes; waiting for a later one means the cancel arrives when
    // there is copied data to undo.
    if (p["done"].get<std::uint64_t>() == 0) return;
    // Mid-copy: another run is refused, and this one is cancelled.
    second = run({{"worlds", true}}, target, source);
    EXPECT_EQ(test::call(app, "transfer_cancel").text, "null");
  };
  EXPECT_EQ(run({{"worlds", true}, {"resourcepacks", true}, {"controls", true}}).text, "Отменено");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "Перенос уже идёт");
  // No world, no part file, the old pack back; of the backup only its empty parents stay.
  auto after = tree(to);
  // A missing key would be inserted here as an empty string and fail the check. Just the two
  // folder entries are then erased, so a leftover file or dated folder below them would still
  // break the comparison with the earlier snapshot.
  EXPECT_EQ(after[".vorn/backup"], "/");
  after.erase(".vorn");
  after.erase(".vorn/backup");
  EXPECT_EQ(after, before);
  EXPECT_EQ(test::call(app, "transfer_cancel").text, "null");  // nothing runs now
  // The hook would cancel this run too. With it gone, success shows that neither the earlier
  // cancel nor the one sent while idle carries over, and that the refusal of a second run has been
  // lifted.
  on_progress = nullptr;
  EXPECT_TRUE(run({{"resourcepacks", true}}).ok);
}

TEST_F(SettingsTransfer, WhatCannotBePutBackStaysInTheBackupAndTheAnswerSaysWhere) {
  write_text(to / "resourcepacks/p.zip", "old pack");
  write_text(from / "resourcepacks/p.zip", "new pack");
  // This acts on the opening event as well, so the old pack can be found in the backup below only
  // if it was moved there before any progress was reported.
  on_progress = [&](const nlohmann::ordered_json&) {
    // Something takes the place of the folder the pack must go back into.
    fs::remove_all(to / "resourcepacks");
    write_text(to / "resourcepacks", "in the way");
    transfer_cancel();
  };
  auto a = run({{"resourcepacks", true}});
  const std::string backup = backup_folder();
  ASSERT_FALSE(backup.empty());
  EXPECT_EQ(a.text, "Отменено — не всё удалось вернуть на место, заменённое лежит в " + backup);
  EXPECT_EQ(read_text(fs::path(backup) / "resourcepacks/p.zip"), "old pack");
}

// A cancelled run is a cancel by kind, also when the answer says what could not be put back.
TEST_F(SettingsTransfer, ACancelledRunIsACancelWhateverItsAnswerAdds) {
  struct Case {
    const char* name;
    bool block_the_way_back;
  };
  for (const Case& c : {Case{"all put back", false}, Case{"something in the way", true}}) {
    SCOPED_TRACE(c.name);
    // In the blocked case this path ends up as a plain file, so it is cleared at both ends of the
    // loop to let the next pack be written below it.
    fs::remove_all(to / "resourcepacks");
    write_text(to / "resourcepacks/p.zip", "old pack");
    write_text(from / "resourcepacks/p.zip", std::string(1 << 20, 'p'));
    on_progress = [&](const nlohmann::ordered_json&) {
      if (c.block_the_way_back) {
        fs::remove_all(to / "resourcepacks");
        write_text(to / "resourcepacks", "in the way");
      }
      transfer_cancel();
    };
    TransferChoice packs;
    packs.resourcepacks = true;
    // Called directly because the command's answer carries just text, while the error here also
    // has a kind to test.
    auto r = run_settings_transfer(app, source, target, packs, std::chrono::system_clock::now());
    on_progress = nullptr;
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrorKind::Cancelled)) << r.error();
    EXPECT_TRUE(r.error().starts_with("Отменено")) << r.error();
    fs::remove_all(to / "resourcepacks");
  }
}

// Both runs get the same `now`, so their backup names would coincide; the second takes the suffix
// "-2" instead of mixing its files into the first.
TEST_F(SettingsTransfer, TwoRunsInOneSecondKeepTheirOwnBackups) {
  write_text(from / "resourcepacks/p.zip", "source");
  write_text(to / "resourcepacks/p.zip", "first");
  const auto now = std::chrono::system_clock::now();
  TransferChoice packs;
  packs.resourcepacks = true;
  auto one = run_settings_transfer(app, source, target, packs, now);
  // Changing the pack between the runs gives each backup its own content, which shows whose file
  // it holds.
  write_text(to / "resourcepacks/p.zip", "second");
  auto two = run_settings_transfer(app, source, target, packs, now);
  ASSERT_TRUE(one && two);
  ASSERT_TRUE(one->backup && two->backup);
  EXPECT_NE(*one->backup, *two->backup);
  EXPECT_EQ(*two->backup, *one->backup + "-2");
  EXPECT_EQ(read_text(fs::path(*one->backup) / "resourcepacks/p.zip"), "first");
  EXPECT_EQ(read_text(fs::path(*two->backup) / "resourcepacks/p.zip"), "second");
}

TEST_F(SettingsTransfer, OptionsAreMergedByClass) {
  const std::string source_options =
      "version:3700\nkey_key.jump:key.keyboard.j\nfov:1.0\nautoJump:false\ngamma:0.5\n";
  struct Case {
    const char* name;
    json choice;
    std::optional<std::string> target_options;
    std::string expected;
  };
  // Key bindings and autoJump belong to controls; fov and gamma to options. Chosen lines replace
  // the target's in place and missing ones are appended, so fov:0.0 turns into 1.0 where it stood
  // and gamma follows at the end. The target's version line stays when one class is merged, but
  // with both classes the result is the source's file whole, version 3700 included.
  for (const Case& c : {
           Case{"controls, no target file",
                {{"controls", true}},
                std::nullopt,
                "version:3700\nkey_key.jump:key.keyboard.j\nautoJump:false\n"},
           Case{"options, no target file",
                {{"options", true}},
                std::nullopt,
                "version:3700\nfov:1.0\ngamma:0.5\n"},
           Case{"controls into settings",
                {{"controls", true}},
                std::string("version:3465\nfov:0.0\nkey_key.jump:key.keyboard.space\n"),
                "version:3465\nfov:0.0\nkey_key.jump:key.keyboard.j\nautoJump:false\n"},
           Case{"options into settings",
                {{"options", true}},
                std::string("version:3465\nkey_key.jump:x\nfov:0.0\n"),
                "version:3465\nkey_key.jump:x\nfov:1.0\ngamma:0.5\n"},
           Case{"both",
                {{"controls", true}, {"options", true}},
                std::string("version:3465\nfov:0.0\n"),
                source_options},
       }) {
    SCOPED_TRACE(c.name);
    // Also removes the backup of the case before, so each case starts with an empty target.
    fs::remove_all(to);
    fs::create_directories(to);
    write_text(from / "options.txt", source_options);
    if (c.target_options) write_text(to / "options.txt", *c.target_options);
    auto a = run(c.choice);
    ASSERT_TRUE(a.ok) << a.text;
    const json answer = json::parse(a.text);
    EXPECT_EQ(answer["files"], 1);
    EXPECT_EQ(read_text(to / "options.txt"), c.expected);
    if (c.target_options) {
      EXPECT_EQ(read_text(fs::path(answer["backup"].get<std::string>()) / "options.txt"),
                *c.target_options);
    } else {
      // A backup is named only when something was replaced; a newly made options.txt has no
      // predecessor to keep.
      EXPECT_TRUE(answer["backup"].is_null());
    }
  }
  // A source without settings: nothing written, nothing counted.
  fs::remove(from / "options.txt");
  fs::remove(to / "options.txt");
  EXPECT_EQ(run({{"controls", true}}).text, R"({"files":0,"servers":0,"worlds":0,"backup":null})");
  EXPECT_FALSE(fs::exists(to / "options.txt"));
}

TEST_F(SettingsTransfer, ThePairAndTheArguments) {
  // Choosing nothing is a success, not an error, and still sends an opening and a closing event,
  // both with zero size.
  EXPECT_EQ(run(json::object()).text, R"({"files":0,"servers":0,"worlds":0,"backup":null})");
  auto events = progress();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) EXPECT_EQ(e, (json{{"done", 0}, {"size", 0}}));

  struct Case {
    std::string from_row, to_row, error;
  };
  const std::string other = made("Другая");
  // The copy stays known but its folder is gone. As a source it gets the same answer as an unknown
  // id, whereas an unknown target is reported as not found.
  fs::remove_all(lib.copy_dir(other));
  // Ids are trimmed before they are compared, so a leading space does not hide that both rows are
  // the same copy.
  for (const Case& c : {
           Case{source, " " + source, "Это та же самая сборка"},
           Case{other, target, "В той сборке ещё ничего нет"},
           Case{"nope", target, "В той сборке ещё ничего нет"},
           Case{source, "  ", "Пустой id"},
           Case{source, "c0000000000000000", "Сборка не найдена"},
       }) {
    SCOPED_TRACE(c.from_row + " -> " + c.to_row);
    EXPECT_EQ(run({{"worlds", true}}, c.from_row, c.to_row).text, c.error);
  }
  EXPECT_EQ(run({{"worlds", "yes"}}).text,
            "invalid args `choice` for command `transfer_run`: invalid type: string \"yes\", "
            "expected a boolean");

  {
    // The inner scope ends the target's running game before the final run, which would otherwise
    // be refused as well.
    test::FakeRunningGame running(target);
    EXPECT_EQ(run({{"worlds", true}}).text,
              "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз");
  }
  test::FakeRunningGame running(source);  // a running source is fine
  EXPECT_TRUE(run({{"worlds", true}}).ok);
}

TEST_F(SettingsTransfer, TheServerListsMergeByAddress) {
  ASSERT_TRUE(write_servers_dat(from, "Alpha", "alpha.example"));
  ASSERT_TRUE(write_servers_dat(from, "Beta", "beta.example:25565"));
  ASSERT_TRUE(write_servers_dat(to, "Beta here", "BETA.example"));
  const auto preview =
      test::call(app, "transfer_preview", json{{"fromRow", source}, {"toRow", target}}.dump());
  ASSERT_TRUE(preview.ok) << preview.text;
  EXPECT_EQ(json::parse(preview.text)["servers"], 2);
  // "beta.example:25565" and "BETA.example" are one address: case is ignored and 25565 is the port
  // assumed when none is given. That leaves Alpha as the only new server.
  EXPECT_EQ(json::parse(preview.text)["serversNew"], 1);

  EXPECT_TRUE(run({{"servers", true}}).ok);
  std::vector<std::string> names;
  for (const auto& s : read_servers_dat(to)) names.push_back(s.name);
  // The target's own entry keeps its name and the new one goes above it.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta here"}));
  // A second transfer finds nothing new.
  EXPECT_TRUE(run({{"servers", true}}).ok);
  EXPECT_EQ(read_servers_dat(to).size(), 2u);

  // A target list that is not NBT is left as it is.
  write_text(to / "servers.dat", "the target's own");
  run({{"servers", true}});
  EXPECT_EQ(read_text(to / "servers.dat"), "the target's own");
}

// Launchers that add servers to one instance's list at once (launches with a server,
// transfers) take turns on it: twenty transfers into one instance, each in a launcher of its
// own, leave every server of the twenty sources in the list.
TEST_F(SettingsTransfer, TransfersFromManyLaunchersAtOnceKeepEveryServer) {
  constexpr int kLaunchers = 20;
  std::vector<std::string> sources;
  std::set<std::string> expected;
  for (int i = 0; i < kLaunchers; ++i) {
    const std::string row = made("Откуда " + std::to_string(i));
    for (int s = 0; s < 3; ++s) {
      const std::string address = "s" + std::to_string(i) + "-" + std::to_string(s) + ".example";
      ASSERT_TRUE(write_servers_dat(lib.copy_dir(row), address, address));
      expected.insert(address);
    }
    sources.push_back(row);
  }
  // The async policy gives each run its own thread; with the default one a run could be deferred
  // until get() and they might go one after another. The row is captured by value because the loop
  // variable does not outlive its iteration.
  std::vector<std::future<cmd::Answer>> runs;
  for (const auto& row : sources)
    runs.push_back(std::async(std::launch::async, [this, row] {
      return test::run_command(
          test::Through::Harness, app, test::vorn_cmd_path(), "transfer_run",
          json{{"fromRow", row}, {"toRow", target}, {"choice", {{"servers", true}}}}.dump());
    }));
  // All runs have to finish before the list is read, or servers still on their way would look
  // lost.
  for (auto& run : runs) {
    const auto answer = run.get();
    EXPECT_TRUE(answer.ok) << answer.text;
  }
  std::set<std::string> kept;
  for (const auto& e : read_servers_dat(to)) kept.insert(e.ip);
  EXPECT_EQ(kept, expected);
  // The set shows that none of the 60 addresses is missing but would hide repeats; the equal count
  // rules those out.
  EXPECT_EQ(read_servers_dat(to).size(), expected.size());
}

// Both ids are passed with stray spaces, and whole answers are compared as text, which fixes the
// field order too.
TEST_F(SettingsTransfer, PreviewTellsWhatTheSourceHasAndWhereItClashes) {
  auto preview = [&] {
    auto a = test::call(app, "transfer_preview",
                        json{{"fromRow", " " + source}, {"toRow", target + " "}}.dump());
    EXPECT_TRUE(a.ok) << a.text;
    return a.text;
  };
  EXPECT_EQ(preview(),
            R"({"controls":false,"options":false,"optifine":false,"resourcepacks":0,"servers":0,)"
            R"("worlds":0,"targetOptions":false,"targetOptifine":false,"resourcepackConflicts":0,)"
            R"("serversNew":0,"worldConflicts":0})");
  write_text(from / "options.txt", "key_key.jump:j\n");
  // A hidden file does not count as a shader pack, so the source's `optifine` stays false until
  // BSL.zip is added.
  write_text(from / "shaderpacks/.cache", "c");
  for (const char* p : {"a.zip", "Pack.zip", "b.zip"}) write_text(from / "resourcepacks" / p, p);
  // One conflict is expected, not two: a.zip matches, but Pack.zip and pack.zip differ in case and
  // count as different names.
  for (const char* p : {"a.zip", "pack.zip"}) write_text(to / "resourcepacks" / p, p);
  for (const char* w : {"W", "V"}) write_text(from / "saves" / w / "level.dat", w);
  write_text(to / "saves/W/level.dat", "w");
  // A folder without level.dat is not a world, so V is no clash and W is the only one.
  fs::create_directories(to / "saves/V");
  write_text(to / "config/iris.properties", "shaders");
  EXPECT_EQ(preview(),
            R"({"controls":true,"options":true,"optifine":false,"resourcepacks":3,"servers":0,)"
            R"("worlds":2,"targetOptions":false,"targetOptifine":true,"resourcepackConflicts":1,)"
            R"("serversNew":0,"worldConflicts":1})");
  write_text(from / "shaderpacks/BSL.zip", "s");
  EXPECT_NE(preview().find(R"("optifine":true)"), std::string::npos);
  EXPECT_EQ(
      test::call(app, "transfer_preview", json{{"fromRow", source}, {"toRow", source}}.dump()).text,
      "Это та же самая сборка");
}

}  // namespace
}  // namespace vorn
