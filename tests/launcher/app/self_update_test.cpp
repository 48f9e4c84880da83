/*
 * Drives the launcher's self-update through its commands, from the manifest check to the download
 * and the replacement of the program on disk. A fixture server plays the update host, a fake app
 * records events and exit calls, and test keys sign the packages. A test usually publishes a
 * version, runs the check so that the launcher knows of it, and then downloads or installs.
 * Results are read from the command answers, the state events, the log and the files left behind.
 * The updater's state is shared by the whole process, so the fixture resets it around each test.
 */
#include "launcher/app/self_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "launcher/app/storage_info.h"
#include "launcher/base/active_jobs.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/fsync_hook.h"
#include "support/minisign_keys.h"
#include "support/peak_memory.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Requests to this host are sent to the fixture server, which files them under the host name; that
// is why both paths below begin with it.
constexpr const char* kHost = "https://update.deradarede.ru/";
const std::string kManifestPath = "/update.deradarede.ru/launcher/manifest.json";
const std::string kPackagePath = "/update.deradarede.ru/pkg/vorn-1.0.4";

std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Gives each test a fresh home, server, signing key and app, with the updater's shared state
// cleared before and after.
class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    launcher_log_reset_for_tests();
    self_update_reset_for_tests();
    cmd::register_all_commands();
    server.rewrite_hosts({kHost}, home);
    // Makes the test key the one the launcher trusts: packages signed by `keys` pass, and those
    // signed by another MinisignKeys are refused.
    test::write_text(*settings_dir() / "update-public-key.txt", keys.public_key_base64());
  }
  // Shared state outlives the fixture object, so it is cleared here too, or a known update or an
  // install target could reach the next test of the process.
  void TearDown() override {
    self_update_reset_for_tests();
    reset_data_root_for_tests();
    launcher_log_reset_for_tests();
  }

  // Builds a manifest whose minimum equals the offered version, so an offer newer than the running
  // launcher is also a required one. The whole minisig text is wrapped in Base64 once more, as the
  // launcher expects to find it. The date is a bare number, which the check reports as null.
  json manifest(const std::string& version, const std::string& minisig) const {
    return {{"version", version},
            {"notes", "Быстрее и надёжнее"},
            {"pub_date", 7},
            {"minimum", version},
            {"changes", {{"ru", {"Новое"}}, {"en", {"New"}}}},
            {"platforms",
             {{"linux-x86_64",
               {{"url", std::string(kHost) + "pkg/vorn-1.0.4"},
                {"signature", test::base64_encode(minisig)}}}}}};
  }
  // Offers `version` with this package, signed for that version unless told otherwise.
  void publish(const std::string& version, const std::string& package,
               std::optional<std::string> minisig = std::nullopt) {
    // The version in the trusted comment ties a signature to one release, so by default it matches
    // the manifest. Passing `minisig` lets a test break that tie or the signature itself.
    server.serve_json(
        kManifestPath,
        manifest(version, minisig ? *minisig : keys.sign(package, "version:" + version)));
    // The path stays the same whatever version is offered; publishing again replaces what was
    // served there.
    server.serve(kPackagePath, package);
  }

  cmd::Answer call(std::string_view name) { return test::answer_of(app, name, json::object()); }
  // A failed command is recorded as a test failure and yields a JSON null, so the error text is
  // not parsed as JSON and the test runs on.
  ordered_json answer_json(std::string_view name) {
    auto a = call(name);
    EXPECT_TRUE(a.ok) << a.text;
    return ordered_json::parse(a.ok ? a.text : "null");
  }
  // Returns the state events since the test began, in the order sent. The list grows with each
  // command: a check that runs adds two, its start and its end, and so does a download.
  std::vector<ordered_json> states() const {
    std::vector<ordered_json> out;
    for (auto& e : app.events_named("launcher-update-state")) out.push_back(e.payload);
    return out;
  }
  std::string log() const { return test::read_text(*logs_dir() / "latest.log"); }

  // Declared before `keys`, whose initialiser already needs home.root(); members are built in the
  // order they are declared.
  test::TempHome home;
  test::FixtureServer server;
  test::MinisignKeys keys{home.root() / "keys"};
  test::FakeApp app;
};

// The descriptor this process holds the downloaded package by (its file has no name any more).
int kept_package_fd() {
  const std::string prefix = (*launcher_dir() / ".update-package-").string();
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // For an open file that has been unlinked, Linux shows its old path followed by " (deleted)".
    // Asking for both the prefix and that ending picks out a package that is still held but has no
    // name. Entries that cannot be read are skipped.
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.starts_with(prefix) && target.ends_with(" (deleted)"))
      return std::stoi(e.path().filename().string());
  }
  // Descriptors are never negative, so -1 clearly means that no package is held.
  return -1;
}

// The path a descriptor of this process leads to.
std::string fd_path(int fd) {
  // If the link cannot be read the result is an empty string, which matches no folder the callers
  // compare it with.
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

}  // namespace

TEST(SelfUpdateRules, RequiredOnlyBelowASemanticMinimum) {
  struct Case {
    const char* current;
    json minimum;
    bool required;
  };
  // By semantic versioning a pre-release comes before its release, so 1.0.4-beta is below 1.0.4.
  // Spaces around the minimum are ignored. A minimum that is missing, not a string or not a
  // version, or a current version that cannot be read, makes the update optional rather than
  // forced.
  const Case cases[] = {
      {"1.0.3", "1.0.4", true},  {"1.0.3", " 1.0.4\n", true}, {"1.0.4-beta", "1.0.4", true},
      {"1.0.3", "1.0.3", false}, {"1.0.4", "1.0.3", false},   {"1.0.3", 104, false},
      {"1.0.3", nullptr, false}, {"1.0.3", "soon", false},    {"junk", "1.0.4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " vs " + c.minimum.dump());
    EXPECT_EQ(update_required(c.current, c.minimum), c.required);
  }
}

TEST(SelfUpdateRules, ErrorTextsByKind) {
  // The detail "x" appears in none of the texts: what the player reads depends on the kind of
  // failure alone.
  EXPECT_EQ(update_error_text({UpdateFailureKind::Signature, "x"}), kUpdateSignatureText);
  EXPECT_EQ(update_error_text({UpdateFailureKind::Transport, "x"}), kUpdateTransportText);
  EXPECT_EQ(update_error_text({UpdateFailureKind::Other, "x"}), kUpdateInstallText);
  EXPECT_EQ(update_error_text({UpdateFailureKind::SystemPackage, "x"}), kUpdateSystemPackageText);
}

TEST_F(SelfUpdate, CheckFindsARequiredUpdate) {
  publish("1.0.4", "package");
  const ordered_json answer = answer_json("launcher_update_check");

  const std::uint64_t checked = answer["checkedAt"].get<std::uint64_t>();
  EXPECT_NEAR(static_cast<double>(checked), static_cast<double>(unix_now()), 5);
  // The time is the only value that varies, so the zero is replaced by the answer's own. "en"
  // stands before "ru" although manifest() writes them the other way round, because plain json
  // sorts its keys before the manifest is served.
  ordered_json expected = ordered_json::parse(R"({"current":"1.0.3","checkedAt":0,
      "checking":false,"downloading":false,"error":null,
      "update":{"version":"1.0.4","required":true,"notes":"Быстрее и надёжнее",
                "changes":{"en":["New"],"ru":["Новое"]},"date":null,"downloaded":false},
      "gamesRunning":0})");
  expected["checkedAt"] = checked;
  EXPECT_EQ(answer.dump(), expected.dump());  // members in their order

  auto sent = states();
  // One state goes out when the check begins and one when it ends; the last equals the answer, so
  // the interface can follow events or answers alike.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0]["checking"].get<bool>());
  EXPECT_EQ(sent[1], answer);
  EXPECT_EQ(answer_json("launcher_update_state"), answer);

  const std::string text = log();
  EXPECT_NE(text.find("Обновление лаунчера (игрок нажал «Проверить»): проверяю, у нас 1.0.3"),
            std::string::npos);
  EXPECT_NE(text.find("Обновление лаунчера: есть 1.0.4 (у нас 1.0.3), обязательное"),
            std::string::npos);
}

TEST_F(SelfUpdate, NoNewerVersionClearsWhatWasKnown) {
  publish("1.0.4", "package");
  answer_json("launcher_update_check");
  // The first check made 1.0.4 known. The running version 1.0.3 and the lower 1.0.2 are not newer,
  // so either one clears the stored update, and neither counts as an error.
  for (const char* version : {"1.0.3", "1.0.2"}) {
    SCOPED_TRACE(version);
    publish(version, "package");
    auto answer = answer_json("launcher_update_check");
    EXPECT_TRUE(answer["update"].is_null());
    EXPECT_TRUE(answer["error"].is_null());
  }
  EXPECT_NE(log().find("Обновление лаунчера: 1.0.3 — свежая"), std::string::npos);
  // With the update cleared there is nothing left to fetch, and a download is refused with its own
  // text.
  EXPECT_EQ(call("launcher_update_download").text, kNoUpdateText);
}

TEST_F(SelfUpdate, AFailedCheckKeepsTheUpdateAndRecordsTheError) {
  publish("1.0.4", "package");
  auto first = answer_json("launcher_update_check");
  // Only one manifest request fails, so the update seen by the first check has to survive the
  // second.
  server.fail_next(kManifestPath, 1, 503);
  auto second = answer_json("launcher_update_check");
  EXPECT_EQ(second["update"], first["update"]);
  ASSERT_TRUE(second["error"].is_string());
  EXPECT_NE(second["error"].get<std::string>().find("503"), std::string::npos);
  // A failed check still sets its time. The clock counts whole seconds and both checks may fall
  // into the same one, hence "not less" rather than "greater".
  EXPECT_GE(second["checkedAt"].get<std::uint64_t>(), first["checkedAt"].get<std::uint64_t>());
  EXPECT_NE(log().find("Обновление лаунчера: не смог проверить — "), std::string::npos);
}

TEST_F(SelfUpdate, TheOverrideFileNamesAnHttpsManifest) {
  test::FixtureServer tls(test::FixtureServer::Options{.tls = true});
  // The TLS fixture uses its own certificate authority, which the launcher has to be told about or
  // the https request would fail.
  home.set_env("VORN_TLS_CA_FILE", tls.ca_file().string());
  // The override offers 1.0.5 and the built-in address 1.0.4, so the version found tells which
  // manifest was read.
  tls.serve_json("/m.json", manifest("1.0.5", keys.sign("p", "version:1.0.5")));
  publish("1.0.4", "package");  // the built-in address
  const fs::path file = *settings_dir() / "update-manifest.txt";

  struct Case {
    std::string text;
    std::string version;  // of the update found; empty: the check failed
  };
  const std::string https = tls.url("/m.json");
  // Space around the address is trimmed. Text that does not start with a lower-case https scheme
  // is passed over in favour of the built-in manifest, but an https address without a host fails
  // the check and does not fall back.
  const std::vector<Case> cases = {
      {"  " + https + " \n", "1.0.5"},
      {"http://127.0.0.1:1/m.json", "1.0.4"},   // ignored: not https
      {"HTTPS://127.0.0.1:1/m.json", "1.0.4"},  // ignored: the scheme is compared as written
      {"https://", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::write_text(file, c.text);
    auto answer = answer_json("launcher_update_check");
    if (c.version.empty()) {
      EXPECT_EQ(answer["error"], "Странный адрес манифеста: No host part in the URL");
    } else {
      EXPECT_EQ(answer["update"]["version"], c.version);
      EXPECT_TRUE(answer["error"].is_null());
    }
  }
  EXPECT_NE(log().find("Обновление лаунчера: беру тестовый манифест " + https + "\n"),
            std::string::npos);
}

TEST_F(SelfUpdate, DownloadReportsProgressAndKeepsThePackage) {
  std::string package(600 * 1024, '\0');
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7);
  publish("1.0.4", package);
  // A chunked body announces no length, so the total is unknown and is reported as null. Slowing
  // the transfer makes it last long enough for several progress events.
  server.chunked(kPackagePath).throttle(kPackagePath, 16 * 1024, 8);
  answer_json("launcher_update_check");

  std::mutex m;
  std::vector<std::chrono::steady_clock::time_point> times;
  app.on_event = [&](const test::RecordedEvent& e) {
    if (e.name != "launcher-update-progress") return;
    // Guards the list of times should events arrive on a thread other than the test's.
    std::lock_guard lock(m);
    times.push_back(std::chrono::steady_clock::now());
  };
  auto answer = call("launcher_update_download");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "null");
  // The handler refers to locals of this test, so it is removed before later commands send more
  // events.
  app.on_event = nullptr;

  auto progress = app.events_named("launcher-update-progress");
  ASSERT_GE(progress.size(), 2u);
  // The body is 614400 bytes, which makes 37 whole pieces of 16 KiB; one event per piece would not
  // stay below that number.
  EXPECT_LT(progress.size(), package.size() / (16 * 1024));  // throttled
  std::uint64_t last = 0;
  for (const auto& p : progress) {
    EXPECT_TRUE(p.payload["total"].is_null());
    EXPECT_GT(p.payload["downloaded"].get<std::uint64_t>(), last);
    last = p.payload["downloaded"].get<std::uint64_t>();
  }
  for (std::size_t i = 1; i < times.size(); ++i)
    EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(80));  // 100 ms, less jitter
  EXPECT_EQ(server.requests(kPackagePath).at(0).header("Accept"), "application/octet-stream");

  auto sent = states();
  ASSERT_EQ(sent.size(), 4u);  // check start and end, download start and end
  EXPECT_TRUE(sent[2]["downloading"].get<bool>());
  EXPECT_FALSE(sent[3]["downloading"].get<bool>());
  EXPECT_TRUE(sent[3]["update"]["downloaded"].get<bool>());
  EXPECT_NE(log().find("Обновление лаунчера: качаю 1.0.4"), std::string::npos);
  EXPECT_NE(log().find("Обновление лаунчера: скачано " + std::to_string(package.size()) + " байт"),
            std::string::npos);

  // Already in memory: at once, with no event and no request.
  const auto events = app.events().size();
  EXPECT_TRUE(call("launcher_update_download").ok);
  EXPECT_EQ(app.events().size(), events);
  EXPECT_EQ(server.hits(kPackagePath), 1u);

  // The same version found again keeps the package; another one drops it.
  EXPECT_TRUE(answer_json("launcher_update_check")["update"]["downloaded"].get<bool>());
  // The package bytes are the same and only the version differs, so it is the version that decides
  // whether a kept package still counts.
  server.serve_json(kManifestPath, manifest("1.0.5", keys.sign(package, "version:1.0.5")));
  EXPECT_FALSE(answer_json("launcher_update_check")["update"]["downloaded"].get<bool>());
}

TEST_F(SelfUpdate, AKnownLengthEndsWithTheWholeCount) {
  const std::string package(200 * 1024, 'p');
  publish("1.0.4", package);
  server.throttle(kPackagePath, 32 * 1024, 5);
  answer_json("launcher_update_check");
  ASSERT_TRUE(call("launcher_update_download").ok);
  auto progress = app.events_named("launcher-update-progress");
  ASSERT_FALSE(progress.empty());
  // 200 KiB is 204800 bytes. The last event has to carry the full count even if the pause between
  // events is not over, or the progress bar would stop short of its end.
  EXPECT_EQ(progress.back().payload.dump(), R"({"downloaded":204800,"total":204800})");
}

TEST_F(SelfUpdate, EveryBadSignatureIsRefusedAndNothingIsKept) {
  const std::string package = "#!/bin/sh\necho new\n";
  test::MinisignKeys other(home.root() / "other");
  std::string flipped = package;
  // Byte 3 is the 'b' of "/bin"; changing bit 0x20 makes it 'B', with the length unchanged.
  flipped[3] ^= 0x20;
  const std::string good = keys.sign(package, "version:1.0.4");
  struct Case {
    const char* name;
    std::string served;
    std::string minisig;
    const char* logged;
  };
  // The player sees one text for all of these, while the log names the exact reason. The "older
  // version" signature is genuine: it is refused because it was made for 1.0.2, which stops an old
  // package from being offered under a new number. Relabelling that signature as 1.0.4 fails too,
  // since the trusted comment is itself signed.
  const std::vector<Case> cases = {
      {"flipped byte", flipped, good, "подпись файла неверна"},
      {"another key", package, other.sign(package, "version:1.0.4"),
       "подпись сделана другим ключом"},
      {"forged trusted comment", package,
       test::forge_trusted_comment(keys.sign(package, "version:1.0.2"), "version:1.0.4"),
       "доверенный комментарий подписи подделан"},
      {"wrong key id", package,
       test::patch_signature_bytes(good, [](std::string& raw) { raw[4] ^= 0x11; }),
       "подпись сделана другим ключом"},
      {"an older version", package, keys.sign(package, "version:1.0.2"),
       "подпись сделана для версии 1.0.2, а манифест предлагает 1.0.4"},
      {"no version named", package, keys.sign(package, "timestamp:1 file:vorn"),
       "подпись не называет версию"},
      {"not Base64 at all", package, "", "подпись в манифесте не читается как Base64"},
  };
  const fs::path dir = home.root() / "E";
  const fs::path exe = test::write_text(dir / "de-radarede", "old launcher");
  set_update_install_target_for_tests(exe);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = manifest("1.0.4", c.minisig);
    // An empty minisig marks the Base64 case. The asterisks are outside the Base64 alphabet, so
    // decoding itself fails, before there is a signature to check.
    if (c.minisig.empty()) m["platforms"]["linux-x86_64"]["signature"] = "***";
    server.serve_json(kManifestPath, m);
    server.serve(kPackagePath, c.served);
    answer_json("launcher_update_check");

    auto download = call("launcher_update_download");
    EXPECT_FALSE(download.ok);
    EXPECT_EQ(download.text, kUpdateSignatureText);
    auto state = answer_json("launcher_update_state");
    EXPECT_EQ(state["error"], kUpdateSignatureText);
    EXPECT_FALSE(state["update"]["downloaded"].get<bool>());
    EXPECT_NE(log().find(std::string("Обновление лаунчера: не скачалось — ") + c.logged),
              std::string::npos)
        << log();

    // The install downloads again, and refuses the same way.
    auto install = call("launcher_update_install");
    EXPECT_EQ(install.text, kUpdateSignatureText);
    EXPECT_EQ(test::read_text(exe), "old launcher");
    // The old program must be the only entry, which shows that no temporary file stayed beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // No recorded call means the launcher was not asked to exit after the refusal.
    EXPECT_TRUE(app.calls().empty());
  }
}

namespace {}  // namespace

TEST_F(SelfUpdate, APackageFarPastAnyRealOneIsRefusedWithoutBeingHeld) {
  // 3 GiB, well past the 512 MiB that the log names as the cap.
  constexpr std::uint64_t kHuge = std::uint64_t{3} << 30;
  const fs::path launcher = *launcher_dir();
  // The peak is reset first so that memory used by earlier tests does not hide growth in this one.
  test::reset_peak_memory();
  const std::uint64_t before = test::peak_memory_bytes();
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with its length");
    publish("1.0.4", "package");
    server.serve_generated(kPackagePath, kHuge, chunked);
    answer_json("launcher_update_check");
    // The server's counter covers its whole life, so the difference from this point belongs to the
    // download alone.
    const std::uint64_t sent = server.bytes_sent();

    auto answer = call("launcher_update_download");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, kUpdateTransportText);
    EXPECT_FALSE(answer_json("launcher_update_state")["update"]["downloaded"].get<bool>());
    EXPECT_NE(log().find("Обновление лаунчера: не скачалось — Ответ сервера больше 512 МиБ"),
              std::string::npos);
    // An announced length past the cap is refused before the body comes; a chunked one stops
    // at the cap.
    const std::uint64_t read = server.bytes_sent() - sent;
    // The 64 MiB leave room for bytes sent before the launcher hangs up. A chunked body may
    // therefore cost the cap plus 64 MiB, and an announced one only the 64 MiB.
    EXPECT_LE(read,
              chunked ? kUpdatePackageLimit + (std::uint64_t{64} << 20) : std::uint64_t{64} << 20);
  }
  // Held on disk, never in memory; and gone with the failed download.
  EXPECT_LT(test::peak_memory_bytes() - before, std::uint64_t{200} << 20);
  for (const auto& e : fs::directory_iterator(launcher))
    EXPECT_FALSE(e.path().filename().string().starts_with(".update-package")) << e.path();
}

// The cap counts the chunk at hand: a body that passes it only with its last byte is refused,
// not kept one chunk over the cap.
TEST_F(SelfUpdate, ABodyThatPassesTheCapInItsLastChunkIsRefused) {
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with its length");
    publish("1.0.4", "package");
    // One byte over the limit: with a length the header already shows it, while a chunked body
    // shows it only once the bytes are counted.
    server.serve_generated(kPackagePath, kUpdatePackageLimit + 1, chunked);
    answer_json("launcher_update_check");
    auto answer = call("launcher_update_download");
    EXPECT_EQ(answer.text, kUpdateTransportText);
    EXPECT_FALSE(answer_json("launcher_update_state")["update"]["downloaded"].get<bool>());
    EXPECT_NE(log().find("Обновление лаунчера: не скачалось — Ответ сервера больше 512 МиБ"),
              std::string::npos);
    // The package file has no name, so its disk space comes back only when its last descriptor is
    // closed; a refusal must therefore not leave one open.
    EXPECT_EQ(kept_package_fd(), -1);
  }
}

// The package waits in its file between the download and the install; the install checks it
// again, so bytes changed there meanwhile are never installed.
TEST_F(SelfUpdate, APackageAlteredAfterItsDownloadIsRefusedAtInstall) {
  const fs::path dir = home.root() / "E";
  const fs::path exe = test::write_text(dir / "de-radarede", "old launcher");
  const std::string package = "#!/bin/sh\necho new\n";
  struct Case {
    const char* name;
    // Returns nothing because the ASSERT macros can only leave a void function. A failure inside
    // ends the lambda, not the test around it.
    std::function<void(int fd)> alter;
  };
  // Writing at offset 3 turns "#!/bin" into "#!/Xin" at the same length; cutting to five bytes
  // leaves "#!/bi". Together they cover changed content and a changed size.
  const Case cases[] = {
      {"a byte changed", [](int fd) { ASSERT_EQ(::pwrite(fd, "X", 1, 3), 1); }},
      {"cut short", [](int fd) { ASSERT_EQ(::ftruncate(fd, 5), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the package of the previous case, so this one really downloads again. The install
    // target is set after the reset, so the reset cannot undo it.
    self_update_reset_for_tests();
    set_update_install_target_for_tests(exe);
    publish("1.0.4", package);
    answer_json("launcher_update_check");
    ASSERT_TRUE(call("launcher_update_download").ok);
    const int kept = kept_package_fd();
    ASSERT_GE(kept, 0);
    {
      // The file has no name to open, but its /proc link still leads to it. Opening that link
      // gives a separate descriptor with write access and its own position, so the launcher's
      // descriptor is not moved by the change.
      const int fd =
          ::open(("/proc/self/fd/" + std::to_string(kept)).c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      c.alter(fd);
      ::close(fd);
    }
    auto install = call("launcher_update_install");
    EXPECT_EQ(install.text, kUpdateSignatureText);
    EXPECT_EQ(test::read_text(exe), "old launcher");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_TRUE(app.calls().empty());
    EXPECT_NE(log().find("Обновление лаунчера: не поставилось — "), std::string::npos);
  }
}

TEST_F(SelfUpdate, ATransportFailureSaysCheckTheInternet) {
  publish("1.0.4", "package");
  answer_json("launcher_update_check");
  // Removed only after the check, so the manifest is read normally and the download alone meets
  // the 404.
  server.remove(kPackagePath);  // 404
  auto answer = call("launcher_update_download");
  EXPECT_EQ(answer.text, kUpdateTransportText);
  EXPECT_EQ(answer_json("launcher_update_state")["error"], kUpdateTransportText);
  EXPECT_NE(log().find("Обновление лаунчера: не скачалось — пакет обновления: HTTP 404"),
            std::string::npos);
}

TEST_F(SelfUpdate, GuardsAgainstDoubleWork) {
  EXPECT_EQ(call("launcher_update_download").text, kNoUpdateText);
  publish("1.0.4", std::string(64 * 1024, 'x'));
  // The late reply keeps the first download running while the second one and the check are tried.
  server.delay(kPackagePath, 700);
  answer_json("launcher_update_check");

  // Runs on its own thread. If an assertion leaves the test early, the destructor of this future
  // still waits for the download, so the fixture is not torn down beneath it.
  auto first = std::async(std::launch::async, [&] { return call("launcher_update_download"); });
  ASSERT_TRUE(app.wait_for_event("launcher-update-state", 3));  // the download started
  EXPECT_EQ(call("launcher_update_download").text, kUpdateDownloadingText);
  // A check during the download answers at once and changes nothing.
  const auto events = app.events_named("launcher-update-state").size();
  auto during = answer_json("launcher_update_check");
  EXPECT_TRUE(during["downloading"].get<bool>());
  EXPECT_EQ(app.events_named("launcher-update-state").size(), events);
  EXPECT_TRUE(first.get().ok);
  // Only the first check asked the server; the one made during the download was answered from the
  // known state.
  EXPECT_EQ(server.hits(kManifestPath), 1u);
}

TEST_F(SelfUpdate, AQuietDownloadOffersToPlayWithoutTheUpdate) {
  // The stall limit is far below the server's delay, so the download turns quiet long before the
  // first byte comes.
  set_update_stall_after_for_tests(std::chrono::milliseconds(150));
  publish("1.0.4", std::string(1000, 'x'));
  server.delay(kPackagePath, 900);
  answer_json("launcher_update_check");

  auto done = std::async(std::launch::async, [&] { return call("launcher_update_download"); });
  bool offered = false;
  // Looks every 10 ms, for about 3 seconds at most, and stops at the first sighting, since the
  // mark is there only while the download is quiet.
  for (int i = 0; i < 300 && !offered; ++i) {
    offered = launcher_update_snapshot(app).contains("stalled");
    if (!offered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(offered);
  // A stall is only an offer to the player: the transfer goes on and still succeeds.
  EXPECT_TRUE(done.get().ok);

  // The interface heard it: a state while downloading with stalled true, and the end without it.
  auto sent = states();
  bool heard = false;
  for (auto& s : sent)
    heard = heard || (s.contains("stalled") && s["stalled"] == true && s["downloading"] == true);
  EXPECT_TRUE(heard);
  // After the end the member is absent, not false, so readers have to test for its presence.
  EXPECT_FALSE(sent.back().contains("stalled"));
  EXPECT_FALSE(answer_json("launcher_update_state").contains("stalled"));
}

TEST_F(SelfUpdate, ACancelledDownloadSaysSo) {
  publish("1.0.4", std::string(1000, 'x'));
  // The delay is much longer than the steps before the cancel, which therefore meets a request
  // still waiting for its reply.
  server.delay(kPackagePath, 4000);
  answer_json("launcher_update_check");
  auto done = std::async(std::launch::async, [&] { return call("launcher_update_download"); });
  ASSERT_TRUE(app.wait_for_event("launcher-update-state", 3));
  cancel_launcher_update_download();
  auto answer = done.get();
  // A cancel has a text of its own and is not reported as a network failure.
  EXPECT_EQ(answer.text, "Отменено");
  EXPECT_FALSE(answer_json("launcher_update_state")["downloading"].get<bool>());
}

TEST_F(SelfUpdate, InstallRefusesWhileAGameOrAnotherJobRuns) {
  publish("1.0.4", "package");
  answer_json("launcher_update_check");

  {
    // Registering the game is enough for the refusal; no process is started, and the pid is just a
    // number.
    RunningGame game;
    game.version_id = "1.21";
    game.pid = 4242;
    const auto id = running_games_add(game);
    EXPECT_EQ(call("launcher_update_install").text, kUpdateGameRunningText);
    EXPECT_EQ(answer_json("launcher_update_state")["gamesRunning"], 1);
    // Taken out again so that the next refusals can come only from the job and the folder move.
    running_games_remove(id);
  }
  EXPECT_NE(
      log().find("Обновление лаунчера: игрок нажал «Установить», но игра запущена — не ставлю"),
      std::string::npos);
  {
    // The job counts as running until the end of this block, and its name becomes part of the
    // refusal text.
    const ActiveJob job("установка версии");
    EXPECT_EQ(call("launcher_update_install").text,
              "Сейчас идёт установка версии — дождись конца и потом обнови лаунчер");
  }
  // This flag is shared by the process and cleared by hand below. The check between is an EXPECT,
  // which does not leave the test, so the clearing is always reached.
  storage_move_running.store(true);
  EXPECT_EQ(call("launcher_update_install").text,
            "Сейчас идёт перенос папки игры — дождись конца и потом обнови лаунчер");
  storage_move_running.store(false);
  // The refusals come before the transfer starts: no package was requested in any of the three
  // cases.
  EXPECT_EQ(server.hits(kPackagePath), 0u);
}

TEST_F(SelfUpdate, InstallReplacesTheLauncherAndEndsIt) {
  const fs::path dir = home.root() / "E";
  const fs::path exe = test::write_text(dir / "de-radarede", "old launcher");
  set_update_install_target_for_tests(exe);
  // The package is a real script that creates a marker file, so the test can see that the new
  // program was started and not just copied.
  const std::string package = "#!/bin/sh\necho started > '" + (dir / "marker").string() + "'\n";
  publish("1.0.4", package);
  answer_json("launcher_update_check");

  // There was no download command before this, so the install fetches the package itself.
  auto answer = call("launcher_update_install");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(test::read_text(exe), package);
  // The fake app only records the exit, which lets the test process live on and look at the
  // result.
  EXPECT_EQ(app.calls(), std::vector<std::string>{"exit 0"});
  // The new program runs on its own, so the marker may appear after the answer; the loop waits
  // about 5 seconds at most.
  for (int i = 0; i < 500 && !fs::exists(dir / "marker"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(dir / "marker"));
  EXPECT_NE(
      log().find("Обновление лаунчера: ставлю 1.0.4 — лаунчер закроется и откроется уже новым"),
      std::string::npos);
  // The download's start and end, and nothing after it.
  EXPECT_EQ(states().size(), 4u);
}

// The new program is whole on disk before it takes the old one's place: when its file is
// synced it holds every byte while the old program is still in place, and the folder is synced
// once the name leads to the new one. A crash at any moment leaves one program or the other.
TEST_F(SelfUpdate, TheNewProgramIsSyncedBeforeItReplacesTheOldOne) {
  const fs::path dir = home.root() / "E";
  const fs::path exe = test::write_text(dir / "de-radarede", "old launcher");
  set_update_install_target_for_tests(exe);
  // A shell script padded with a comment line to just over 64 KiB, so a file synced before its
  // last write would show up as shorter than the package.
  const std::string package = "#!/bin/sh\nexit 0\n" + std::string(64 * 1024, '#') + "\n";
  publish("1.0.4", package);
  answer_json("launcher_update_check");

  struct Sync {
    fs::path path;
    std::string held, in_place;  // the synced file's bytes, and the launcher's at that moment
  };
  std::vector<Sync> syncs;
  {
    // The hook sees syncs for as long as this block lasts and records the state on disk at that
    // very moment; looking after the install would show only the final result. It returns 0, the
    // value of a successful fsync.
    test::ScopedFsyncHook watch([&](int fd) {
      const fs::path path = fd_path(fd);
      // Keeps the program's folder and the files directly in it; syncs elsewhere say nothing about
      // the replacement.
      if (path == dir || path.parent_path() == dir)
        syncs.push_back(
            {path, fs::is_directory(path) ? "" : test::read_text(path), test::read_text(exe)});
      return 0;
    });
    auto answer = call("launcher_update_install");
    ASSERT_TRUE(answer.ok) << answer.text;
  }
  EXPECT_EQ(test::read_text(exe), package);
  EXPECT_EQ(app.calls(), std::vector<std::string>{"exit 0"});

  // The first synced path that is not the folder is the file holding the new program, under a
  // temporary name beside the old one.
  auto file_sync = std::ranges::find_if(syncs, [&](const Sync& s) { return s.path != dir; });
  ASSERT_NE(file_sync, syncs.end()) << "the new program was never synced";
  EXPECT_NE(file_sync->path, exe) << "written in place";
  EXPECT_EQ(file_sync->held, package);
  EXPECT_EQ(file_sync->in_place, "old launcher");
  // The search starts at the file's sync, so a folder sync before it does not count. Finding the
  // new bytes under the launcher's name shows that the rename had already happened when the folder
  // was synced.
  auto folder_sync = std::find_if(file_sync, syncs.end(), [&](const Sync& s) {
    return s.path == dir && s.in_place == package;
  });
  EXPECT_NE(folder_sync, syncs.end()) << "the rename was never made durable";
}
