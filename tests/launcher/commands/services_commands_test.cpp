// The service commands through the real dispatcher: in-process, and through build/vorn-cmd on a
// fresh temporary home.
#include <gtest/gtest.h>

#include <cstdio>

#include "launcher/app/storage_info.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "support/commands.h"
#include "support/fake_app.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;

struct CmdRun {
  int rc;
  std::string out;
};

// Inside single quotes the shell expands nothing, so only a single quote needs care: it closes the
// quoting, adds an escaped quote and opens it again. For example it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Goes through the shell, so name must be a plain word, while args is quoted and may hold any
// JSON. Standard error is dropped, which leaves only the answer in out.
CmdRun vorn_cmd(const std::string& name, const std::string& args = "{}") {
  std::string command =
      std::string(VORN_BINARY_DIR) + "/vorn-cmd " + name + " " + shell_quote(args) + " 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Closing comes after reading to the end, and it waits for the child. The result is a wait
  // status, not an exit code, so WEXITSTATUS takes the code out of it.
  int status = ::pclose(p);
  // One final newline goes, so that an answer compares equal to text such as "ok null".
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return {WEXITSTATUS(status), out};
}

// An ordered_json keeps its keys as they stood in the text, so comparing this list checks the
// order of the fields as well as their names.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(ServicesHarness, FreshTemporaryHome) {
  TempHome home;
  fs::path root = home.data_home() / "DERadarede";

  CmdRun load = vorn_cmd("home_load");
  ASSERT_EQ(load.rc, 0) << load.out;
  ASSERT_TRUE(load.out.starts_with("ok {\"nicks\":[\"")) << load.out;
  // The first three characters are "ok " and the rest is the JSON answer; the same cut is used on
  // the answers below.
  auto loaded = nlohmann::ordered_json::parse(load.out.substr(3));
  EXPECT_EQ(loaded["selectedNick"], loaded["nicks"][0]);
  EXPECT_FALSE(loaded.contains("minecraftDirectory"));

  // The whole file is compared: it holds just the two settings sent, with closeToTray first
  // although the request names nicks first.
  CmdRun save = vorn_cmd("home_save", R"({"state":{"nicks":["Steve"],"closeToTray":true}})");
  EXPECT_EQ(save.out, "ok null");
  EXPECT_EQ(read_text(root / "launcher/settings/config.properties"),
            "closeToTray=true\nnicks=Steve\n");

  CmdRun info = vorn_cmd("storage_info");
  ASSERT_EQ(info.rc, 0) << info.out;
  auto si = nlohmann::ordered_json::parse(info.out.substr(3));
  EXPECT_EQ(si["dataRoot"], root.string());
  EXPECT_EQ(si["gamesRoot"], (root / "minecraft").string());
  EXPECT_EQ(si["isDefault"], true);
  EXPECT_EQ(si["moving"], false);
  EXPECT_EQ(keys_of(si), (std::vector<std::string>{"portable", "portableBlocked", "dataRoot",
                                                   "gamesRoot", "isDefault", "freeBytes", "vault",
                                                   "moving", "gamesRootMissing"}));
  EXPECT_EQ(si["gamesRootMissing"], false);
  EXPECT_EQ(keys_of(si["vault"]),
            (std::vector<std::string>{"encrypted", "portable", "otherComputers", "unreadable"}));

  // The games are still in their default folder here, and a null target is answered as that same
  // folder. A relative path is refused with a different code.
  EXPECT_EQ(vorn_cmd("storage_plan_move", R"({"target":null})").out, "err storage:sameFolder");
  EXPECT_EQ(vorn_cmd("storage_plan_move", R"({"target":"rel"})").out, "err storage:noAccess");
  fs::path target = home.root() / "games";
  CmdRun plan = vorn_cmd("storage_plan_move", nlohmann::json{{"target", target.string()}}.dump());
  ASSERT_EQ(plan.rc, 0) << plan.out;
  auto pj = nlohmann::ordered_json::parse(plan.out.substr(3));
  // fs::canonical fails on a path that does not exist, so the existing root is resolved and the
  // new folder's name added to it.
  EXPECT_EQ(pj["target"], (fs::canonical(home.root()) / "games").string());
  EXPECT_EQ(pj["needBytes"], 0);
  EXPECT_EQ(pj["fast"], true);
  EXPECT_EQ(keys_of(pj), (std::vector<std::string>{"target", "needBytes", "freeBytes", "fast"}));

  fs::path logs = root / "launcher/logs";
  // The answer is compared as text, so the order of insertion matters: a plain json object would
  // sort latestLogFile before logsDirectory.
  nlohmann::ordered_json location = nlohmann::ordered_json::object();
  location["logsDirectory"] = logs.string();
  location["latestLogFile"] = (logs / "latest.log").string();
  EXPECT_EQ(vorn_cmd("launcher_log_info").out, "ok " + location.dump());
  EXPECT_EQ(vorn_cmd("launcher_log_path").out, "ok \"" + (logs / "latest.log").string() + "\"");
}

// Runs commands in this process on a temporary home, with a script in place of the program that
// opens links and folders. The data root is reset once home exists and again before home is
// destroyed, so no test sees the root of another.
class ServicesCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    cmd::register_all_commands();
    // The script appends its arguments to the record, each followed by a space, and then a
    // newline. A call with open and /a adds the line "open /a ", trailing space included.
    write_text(home.root() / "rec.sh", "#!/bin/sh\nprintf '%s ' \"$@\" >> " + record.string() +
                                           "\necho >> " + record.string() + "\n");
    fs::permissions(home.root() / "rec.sh", fs::perms::owner_all);
    home.set_env("VORN_OPENER", (home.root() / "rec.sh").string());
  }
  void TearDown() override { reset_data_root_for_tests(); }
  // The opener is waited for, so its record is whole once the call has answered.
  std::string recorded() { return read_text(record); }
  TempHome home;
  // Built from home, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  fs::path record = home.root() / "opened.txt";
  test::FakeApp app;
};

TEST_F(ServicesCommandsTest, OpenLinkChecks) {
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"HTTPS://x", false},
      {"ftp://x", false},
      {"http://a b", false},
      {"http://a\"b", false},
      {"http://a\tb", false},
      {"http://a\u0085b", false},
      {"http://" + std::string(2041, 'a'), false},
      {"http://", true},
      {"http://a\u00a0b", true},
      {"http://" + std::string(2040, 'a'), true},
      {"  https://example.org/путь  ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto a = call(app, "open_link", nlohmann::json{{"url", c.url}}.dump());
    EXPECT_EQ(a.ok, c.ok) << a.text;
    if (!c.ok) {
      EXPECT_EQ(a.text, "Эту ссылку открыть нельзя");
    }
  }
  std::string rec = recorded();
  // The space before the newline is the script's own. Had the link kept its two trailing spaces,
  // three would stand there and the search would fail.
  EXPECT_NE(rec.find("https://example.org/путь \n"), std::string::npos) << rec;
}

TEST_F(ServicesCommandsTest, FolderCommandsAndVersionQueries) {
  EXPECT_EQ(call(app, "launcher_open_version_folder", R"({"versionId":""})").text,
            "Не выбрана версия");
  EXPECT_EQ(call(app, "launcher_version_installed", R"({"versionId":""})").text, "false");
  fs::path games = *games_root_dir(std::nullopt);
  for (std::string id : {"1.9", "1.10"}) {
    write_text(games / "versions" / id / (id + ".jar"), "j");
    write_text(games / "versions" / id / (id + ".json"), "{}");
  }
  // This one has its JSON but no jar, so it must stay out of the installed versions.
  write_text(games / "versions/x/x.json", "{}");
  EXPECT_EQ(call(app, "launcher_installed_version_ids").text, R"(["1.10","1.9"])");
  // Ids are matched exactly: the leading space is not trimmed, so this names a version that is not
  // installed.
  EXPECT_EQ(call(app, "launcher_version_installed", R"({"versionId":" 1.9"})").text, "false");
  EXPECT_EQ(call(app, "launcher_version_installed", R"({"versionId":"1.9"})").text, "true");
  EXPECT_EQ(call(app, "launcher_open_version_folder", R"({"versionId":" 1.9"})").text,
            "Версия не установлена");
  ASSERT_TRUE(call(app, "launcher_open_version_folder", R"({"versionId":"1.9"})").ok);
  // The test never made this folder, so the command did. It opens this one under home, not the one
  // under versions that holds the jar.
  EXPECT_TRUE(fs::is_directory(games / "home/1.9"));
  // Comparing the whole record also shows that the refused calls above never reached the opener.
  EXPECT_EQ(recorded(), "open " + (games / "home/1.9").string() + " \n");
}

TEST_F(ServicesCommandsTest, LogUiCutsAtFourThousandCharacters) {
  std::string message;
  for (int i = 0; i < 5000; ++i) message += "ж";
  ASSERT_EQ(call(app, "launcher_log_ui", nlohmann::json{{"message", message}}.dump()).text, "null");
  ASSERT_EQ(call(app, "launcher_log_ui", R"({"message":""})").text, "null");
  std::string log = read_text(*logs_dir() / "latest.log");
  // substr counts bytes and ж takes two in UTF-8, so 4,000 characters are 8,000 bytes of the
  // 10,000 sent. The newline right after them proves the cut.
  std::string expected_line = "] [окно] " + message.substr(0, 8000) + "\n";
  EXPECT_NE(log.find(expected_line), std::string::npos);
  // An empty message still gets its entry, with nothing after the tag.
  EXPECT_TRUE(log.ends_with("] [окно] \n"));
}

TEST_F(ServicesCommandsTest, LogUiKeepsAMessageOnOneLine) {
  // Text from outside (a link, an error) cannot forge a second entry.
  const std::string message = "Внешняя ссылка x\r\n[2026-01-01 00:00:00] Старт лаунчера 9.9\ny";
  ASSERT_EQ(call(app, "launcher_log_ui", nlohmann::json{{"message", message}}.dump()).text, "null");
  std::string log = read_text(*logs_dir() / "latest.log");
  // Each line break is written as the visible characters of its escape, so the one real newline
  // here is the one that ends the entry.
  EXPECT_TRUE(log.ends_with(
      "] [окно] Внешняя ссылка x\\r\\n[2026-01-01 00:00:00] Старт лаунчера 9.9\\ny\n"))
      << log;
}

TEST_F(ServicesCommandsTest, StorageMoveCancelOutsideAMoveIsIgnored) {
  EXPECT_EQ(call(app, "storage_move_cancel").text, "null");
  // With no move running the request must leave no flag behind, though the command itself answers
  // as usual.
  EXPECT_FALSE(storage_move_cancel_requested);
  app.picked_folder = "/picked/folder";
  EXPECT_EQ(call(app, "storage_pick_folder").text, "\"/picked/folder\"");
  // An empty optional plays a user who closes the picker without choosing, which is answered with
  // null and not with an error.
  app.picked_folder.reset();
  EXPECT_EQ(call(app, "storage_pick_folder").text, "null");
}

TEST_F(ServicesCommandsTest, TheFolderPickersButtonsSpeakThePagesLanguage) {
  struct Case {
    std::string command, args, call;
  };
  // The fake app records the title and then the two button labels in brackets. Without arguments
  // the title is empty and the bracketed part is absent.
  const Case cases[] = {
      {"storage_pick_folder", "{}", "pick_folder "},
      {"storage_pick_folder",
       R"({"title":"Pick another folder","accept":"Select","cancel":"Cancel"})",
       "pick_folder Pick another folder [Select|Cancel]"},
      {"import_scan_folder",
       R"({"title":"Where is the instance?","accept":"Auswählen","cancel":"Abbrechen"})",
       "pick_folder Where is the instance? [Auswählen|Abbrechen]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // With nothing picked, import_scan_folder has no folder to scan and must still answer ok.
    app.picked_folder.reset();
    EXPECT_TRUE(call(app, c.command, c.args).ok);
    // One app serves all the cases and its calls add up, so only the latest is compared.
    EXPECT_EQ(app.calls().back(), c.call);
  }
}

}  // namespace
}  // namespace vorn
