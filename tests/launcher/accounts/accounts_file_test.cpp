// The account store: the sealed file, its key, the unreadable and key-unavailable cases, the
// portable per-computer files and the list operations.
#include "launcher/accounts/accounts_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <set>

#include "core/hash.h"
#include "core/timefmt.h"
#include "core/unicode_text.h"
#include "launcher/accounts/account_vault.h"
#include "launcher/app/storage_info.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"
#include "support/cmd_runner.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/temp_home.h"

using namespace vorn;
using namespace vorn::test;
namespace fs = std::filesystem;

namespace {

class AccountsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    home.set_env("VORN_MACHINE_ID_FILE", write_text(home.root() / "machine-id", "aaaa\n").string());
  }
  void TearDown() override { reset_data_root_for_tests(); }

  static StoredAccount account(const std::string& uuid, const std::string& token = "TOKEN-A") {
    return {uuid, "Name-" + uuid, token, 1700000000, "REFRESH-" + uuid, "", ""};
  }
  fs::path file() { return *settings_dir() / "accounts.dat"; }
  std::vector<std::string> uuids() {
    std::lock_guard lock(accounts_lock());
    std::vector<std::string> out;
    for (const auto& a : load_accounts()) out.push_back(a.uuid);
    return out;
  }
  bool unreadable() { return gather_storage_info()->vault.unreadable; }
  std::vector<fs::path> quarantined() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(*settings_dir()))
      if (e.path().filename().string().starts_with("accounts.unreadable-")) out.push_back(e.path());
    return out;
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }

  TempHome home;
};

}  // namespace

TEST_F(AccountsFileTest, SealedPrivateAndFreeOfSecrets) {
  ASSERT_TRUE(save_account(account("u1", "SECRET-TOKEN-1")));
  const std::string bytes = read_text(file());
  EXPECT_TRUE(bytes.starts_with("VRNA"));
  for (std::string secret : {"SECRET-TOKEN-1", "REFRESH-u1", "Name-u1", "accounts"})
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(platform::launcher_config_dir() / "accounts.key"), 0600u);
  // Nothing but the sealed file in the data root; the key stays outside it.
  EXPECT_FALSE(fs::exists(*settings_dir() / "accounts.tmp"));
  EXPECT_EQ(uuids(), std::vector<std::string>{"u1"});
  EXPECT_FALSE(unreadable());
}

TEST_F(AccountsFileTest, SaveReplacesByUuidAndMovesToTheEnd) {
  for (auto u : {"a", "b", "c"}) ASSERT_TRUE(save_account(account(u)));
  ASSERT_TRUE(save_account(account("a", "NEW")));
  EXPECT_EQ(uuids(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(find_stored_account("a")->minecraft_token, "NEW");
  EXPECT_FALSE(find_stored_account("A"));  // exact, case-sensitive
  ASSERT_TRUE(remove_stored_account("b"));
  ASSERT_TRUE(remove_stored_account("not-stored"));
  EXPECT_EQ(uuids(), (std::vector<std::string>{"c", "a"}));
}

// A refresh that finishes after the account was removed must not bring it back.
TEST_F(AccountsFileTest, ARefreshNeverRevivesARemovedAccount) {
  ASSERT_TRUE(save_account(account("a")));
  ASSERT_TRUE(remove_stored_account("a"));
  auto updated = update_stored_account(account("a", "FRESH"));
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_FALSE(*updated);
  EXPECT_TRUE(uuids().empty());
  ASSERT_TRUE(save_account(account("b")));
  EXPECT_TRUE(*update_stored_account(account("b", "FRESH")));
  EXPECT_EQ(find_stored_account("b")->minecraft_token, "FRESH");
}

TEST_F(AccountsFileTest, ReadingRulesOfTheJson) {
  struct Case {
    std::string json;
    bool readable;
  };
  const Case cases[] = {
      {R"({"accounts":[]})", true},
      {R"({})", true},
      {R"({"accounts":[{"uuid":"u","name":"n","minecraftToken":"t","minecraftExpiresAt":5,"refreshToken":"r"}]})",
       true},
      {R"({"accounts":[{"uuid":"u","name":"n","minecraftToken":"t","minecraftExpiresAt":5}]})",
       false},
      {R"({"accounts":[{"uuid":"u","name":"n","minecraftToken":"t","minecraftExpiresAt":1.5,"refreshToken":"r"}]})",
       false},
      {R"({"accounts":[{"uuid":"u","uuid":"v","name":"n","minecraftToken":"t","minecraftExpiresAt":5,"refreshToken":"r"}]})",
       false},
      {R"({"accounts":[]} x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = parse_accounts_json(c.json);
    EXPECT_EQ(parsed.has_value(), c.readable);
  }
  auto defaults = parse_accounts_json(cases[2].json);
  EXPECT_EQ((*defaults)[0].provider, "");
  EXPECT_EQ(account_summary((*defaults)[0]).kind, "microsoft");
  StoredAccount ely = account("e");
  ely.provider = "ely";
  EXPECT_EQ(account_summary(ely).kind, "ely");
  // Written whole: all seven keys, compact, in order.
  EXPECT_EQ(
      accounts_json({ely}),
      R"({"accounts":[{"uuid":"e","name":"Name-e","minecraftToken":"TOKEN-A","minecraftExpiresAt":1700000000,"refreshToken":"REFRESH-e","provider":"ely","clientToken":""}]})");
}

TEST_F(AccountsFileTest, AFlippedByteIsUnreadableAndMovedAsideByTheNextSave) {
  ASSERT_TRUE(save_account(account("u1")));
  std::string bytes = read_text(file());
  bytes[bytes.size() / 2] ^= 1;
  write_text(file(), bytes);
  EXPECT_TRUE(uuids().empty());
  EXPECT_TRUE(unreadable());
  EXPECT_TRUE(quarantined().empty());  // listing leaves it in place
  ASSERT_TRUE(save_account(account("u2")));
  auto aside = quarantined();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), bytes);
  EXPECT_EQ(aside[0].filename().string().size(),
            std::string("accounts.unreadable-20240509-140307.dat").size());
  EXPECT_EQ(uuids(), std::vector<std::string>{"u2"});
  EXPECT_FALSE(unreadable());
}

TEST_F(AccountsFileTest, AnotherKeyFolderOrMachineCannotOpenIt) {
  ASSERT_TRUE(save_account(account("u1")));
  // The same home on another computer.
  home.set_env("VORN_MACHINE_ID_FILE", write_text(home.root() / "other-id", "bbbb\n").string());
  EXPECT_TRUE(uuids().empty());
  EXPECT_TRUE(unreadable());
  home.set_env("VORN_MACHINE_ID_FILE", (home.root() / "machine-id").string());
  EXPECT_EQ(uuids(), std::vector<std::string>{"u1"});
  // The data folder copied to another user: no key there.
  home.set_env("XDG_CONFIG_HOME", (home.root() / "other-config").string());
  EXPECT_TRUE(uuids().empty());
  EXPECT_TRUE(unreadable());
}

// A key that exists but cannot be had is no reason to give up the accounts: the write is
// refused and the file stays where it is, untouched.
TEST_F(AccountsFileTest, ALooseKeyFileRefusesWritesAndQuarantinesNothing) {
  ASSERT_TRUE(save_account(account("u1")));
  const std::string before = read_text(file());
  const fs::path key = platform::launcher_config_dir() / "accounts.key";
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);
  auto saved = save_account(account("u2"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), kVaultEncryptFailedText);
  EXPECT_FALSE(remove_stored_account("u1"));
  EXPECT_EQ(read_text(file()), before);
  EXPECT_TRUE(quarantined().empty());
  EXPECT_TRUE(uuids().empty());
  EXPECT_TRUE(unreadable());
  // The list says the accounts are locked, not that there are none.
  FakeApp app;
  auto listed = call(app, "accounts_list");
  EXPECT_FALSE(listed.ok);
  EXPECT_EQ(listed.text, kAccountsLockedText);
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(uuids(), std::vector<std::string>{"u1"});
  listed = call(app, "accounts_list");
  ASSERT_TRUE(listed.ok) << listed.text;
  EXPECT_EQ(nlohmann::json::parse(listed.text).size(), 1u);
}

// Whoever else may read the key may read the accounts: it serves only while its owner alone
// can read it, whichever other readers the mode lets in.
TEST_F(AccountsFileTest, AKeyAnyoneButItsOwnerCanReadServesNothing) {
  ASSERT_TRUE(save_account(account("u1")));
  const std::string before = read_text(file());
  const fs::path key = platform::launcher_config_dir() / "accounts.key";
  struct Case {
    const char* name;
    fs::perms extra;
  };
  const Case cases[] = {{"its group", fs::perms::group_read},
                        {"everyone else", fs::perms::others_read}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | c.extra);
    EXPECT_TRUE(uuids().empty());
    auto saved = save_account(account("u2"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), kVaultEncryptFailedText);
    EXPECT_EQ(read_text(file()), before);
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(uuids(), std::vector<std::string>{"u1"});
  }
}

// Files set aside within one second each keep a name of their own: none replaces another.
TEST_F(AccountsFileTest, FilesSetAsideInOneSecondKeepNamesOfTheirOwn) {
  // What earlier set-asides of this second (and the next two, should the clock tick) left.
  const auto now = std::chrono::system_clock::now();
  std::set<fs::path> earlier;
  for (int s = 0; s < 3; ++s) {
    const std::string stamp = core::format_utc(now + std::chrono::seconds(s), "%Y%m%d-%H%M%S");
    earlier.insert(write_text(*settings_dir() / ("accounts.unreadable-" + stamp + ".dat"),
                              "earlier " + std::to_string(s)));
  }
  for (const std::string garbage : {"not sealed 1", "not sealed 2"}) {
    SCOPED_TRACE(garbage);
    write_text(file(), garbage);
    ASSERT_TRUE(save_account(account("u1")));
    bool kept = false;
    for (const auto& p : quarantined()) kept = kept || read_text(p) == garbage;
    EXPECT_TRUE(kept);
  }
  for (const auto& p : earlier) EXPECT_EQ(read_text(p).rfind("earlier ", 0), 0u) << p;
  EXPECT_EQ(quarantined().size(), 5u);
  EXPECT_EQ(uuids(), std::vector<std::string>{"u1"});
}

// An Ely.by that signs every user in, under an id made from the name.
void serve_ely_sign_ins(FixtureServer& server, TempHome& home) {
  server.handle("/authserver.ely.by/auth/authenticate", [](const httplib::Request& req,
                                                           httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    const std::string user = body.value("username", "");
    const std::string id = core::sha1_hex(user).substr(0, 32);
    res.set_content(nlohmann::json({{"accessToken", "AT-" + user},
                                    {"selectedProfile", {{"id", id}, {"name", user}}}})
                        .dump(),
                    "application/json");
  });
  server.rewrite_hosts({"https://authserver.ely.by/"}, home);
}

// Two launchers have no guard against each other: twenty processes signing in at once each
// find their account in the file afterwards, and the file is the only thing they leave.
TEST_F(AccountsFileTest, ParallelLauncherProcessesKeepEverySavedAccount) {
  FixtureServer server;
  serve_ely_sign_ins(server, home);
  constexpr int kProcesses = 20;
  FakeApp app;
  std::vector<std::future<cmd::Answer>> runs;
  for (int i = 0; i < kProcesses; ++i)
    runs.push_back(std::async(std::launch::async, [&app, i] {
      return run_command(Through::Harness, app, vorn_cmd_path(), "accounts_ely_login",
                         R"({"username": "player)" + std::to_string(i) + R"(", "password": "pw"})");
    }));
  std::set<std::string> expected;
  for (int i = 0; i < kProcesses; ++i) {
    auto answer = runs[i].get();
    EXPECT_TRUE(answer.ok) << answer.text;
    expected.insert(core::sha1_hex("player" + std::to_string(i)).substr(0, 32));
  }
  const auto stored = uuids();
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), expected);
  EXPECT_EQ(stored.size(), expected.size());
  for (const auto& e : fs::directory_iterator(*settings_dir())) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
}

// Launchers on one data folder take turns whatever their environment says: of twenty signing
// in at once, half were started from a shell without XDG_RUNTIME_DIR (su, sudo -u, ssh), and
// every account is kept, and so is the selected one.
TEST_F(AccountsFileTest, LaunchersWithAndWithoutARuntimeFolderKeepEverySavedAccount) {
  FixtureServer server;
  serve_ely_sign_ins(server, home);
  constexpr int kProcesses = 20;
  std::vector<std::future<Result<platform::ProcessOutput>>> runs;
  for (int i = 0; i < kProcesses; ++i)
    runs.push_back(std::async(std::launch::async, [i] {
      platform::ProcessSpec spec;
      spec.program = vorn_cmd_path();
      spec.args = {"accounts_ely_login",
                   R"({"username": "player)" + std::to_string(i) + R"(", "password": "pw"})"};
      if (i % 2) spec.env_unset = {"XDG_RUNTIME_DIR"};
      return platform::run_process(spec, std::chrono::seconds(120));
    }));
  std::set<std::string> expected;
  for (int i = 0; i < kProcesses; ++i) {
    SCOPED_TRACE(i);
    auto run = runs[i].get();
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
    expected.insert(core::sha1_hex("player" + std::to_string(i)).substr(0, 32));
  }
  const auto stored = uuids();
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), expected);
  EXPECT_EQ(stored.size(), expected.size());
  const auto selected = load_launcher_settings()->selected_account;
  ASSERT_TRUE(selected);
  EXPECT_TRUE(expected.contains(*selected)) << *selected;
}

// Once the account key exists, a launcher process that has answered ends cleanly: nothing it
// started in the background is still inside OpenSSL or the keyring while exit() tears down.
TEST_F(AccountsFileTest, ProcessesEndCleanlyOnceTheAccountKeyExists) {
  ASSERT_TRUE(save_account(account("u1")));
  FakeApp app;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    platform::ProcessSpec spec;
    spec.program = vorn_cmd_path();
    spec.args = {"instances_list", "{}"};
    auto done = platform::run_process(spec, std::chrono::seconds(120));
    ASSERT_TRUE(done) << done.error();
    ASSERT_EQ(done->exit_code, 0) << done->out << done->err;
  }
}

// A portable data root keeps one account file per computer. The single file an older build
// left there becomes this computer's own only when it opens here; one sealed on another
// computer stays where it is, as it was, for its owner.
TEST_F(AccountsFileTest, APortableRootTakesOverOnlyAnOlderFileThatOpensHere) {
  struct Case {
    const char* name;
    const char* sealed_on;  // the machine id the older file was sealed under
    bool taken;
  };
  const Case cases[] = {{"sealed here", "machine-id", true},
                        {"sealed on another computer", "other-id", false}};
  write_text(home.root() / "other-id", "bbbb\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The older file, written by this user's launcher on the computer the case names.
    home.set_env("VORN_MACHINE_ID_FILE", (home.root() / c.sealed_on).string());
    fs::remove(file());
    ASSERT_TRUE(save_account(account("u1")));
    const std::string older = read_text(file());
    home.set_env("VORN_MACHINE_ID_FILE", (home.root() / "machine-id").string());

    // A portable copy of the launcher's back end with that file in its data folder.
    const fs::path exe = home.root() / "portable" / c.sealed_on;
    const fs::path settings = exe / "data/launcher/settings";
    fs::create_directories(exe);
    std::error_code linked;
    fs::create_hard_link(vorn_cmd_path(), exe / "vorn-cmd", linked);
    if (linked) fs::copy_file(vorn_cmd_path(), exe / "vorn-cmd");
    write_text(exe / "portable.txt", "");
    write_text(settings / "accounts.dat", older);

    platform::ProcessSpec spec;
    spec.program = exe / "vorn-cmd";
    spec.args = {"accounts_list", "{}"};
    auto run = platform::run_process(spec, std::chrono::seconds(60));
    ASSERT_TRUE(run) << run.error();
    ASSERT_EQ(run->exit_code, 0) << run->out << run->err;
    const fs::path own = settings / "accounts" / (computer_file_id() + ".dat");
    if (c.taken) {
      EXPECT_NE(run->out.find("\"uuid\":\"u1\""), std::string::npos) << run->out;
      EXPECT_FALSE(fs::exists(settings / "accounts.dat"));
      EXPECT_EQ(read_text(own), older);
    } else {
      EXPECT_EQ(run->out, "ok []\n");
      EXPECT_EQ(read_text(settings / "accounts.dat"), older);
      EXPECT_FALSE(fs::exists(own));
    }
  }
}

// The per-computer file of a portable data root is named by this id.
TEST_F(AccountsFileTest, ComputerFileIdFollowsTheEnvironmentThenTheSystem) {
  home.set_env("COMPUTERNAME", "Desk-ПК");
  home.set_env("USERNAME", "Ivan");
  EXPECT_EQ(computer_file_id(), core::sha1_hex("desk-пк/ivan").substr(0, 12));
  home.unset_env("COMPUTERNAME");
  home.set_env("HOSTNAME", "Laptop");
  EXPECT_EQ(computer_file_id(), core::sha1_hex("laptop/ivan").substr(0, 12));
  home.unset_env("HOSTNAME");
  home.unset_env("USERNAME");
  home.set_env("USER", "olga");
  // Without the variables the system's host name keeps two computers apart.
  EXPECT_EQ(computer_file_id(),
            core::sha1_hex(core::unicode_lower(platform::host_name()) + "/olga").substr(0, 12));
}
