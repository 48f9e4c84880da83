/*
 * Checks how a re-published version document is noticed, offered, declined and applied, using a
 * local mirror on which 1.21 is already installed. The install leaves two things to compare with
 * the listing: the document on disk and a text record of the listed SHA-1. Publishing a changed
 * document makes them disagree with the listing, and the check then returns an offer that the
 * decline or apply command answers. The declined list, the running games and the cancel flag are
 * reached through free functions rather than the fixture, so a test that changes them has to leave
 * them as the next one expects.
 */
#include "launcher/versions/official_updates.h"

#include <gtest/gtest.h>

#include "launcher/base/running_games.h"
#include "launcher/commands/dispatch.h"
#include "launcher/versions/vanilla_install.h"
#include "support/commands.h"
#include "support/install_mirror.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::InstallMirror;
using test::read_text;
using test::write_text;

::testing::AssertionResult nothing_to_ask(const Result<std::optional<OfficialUpdateOffer>>& r) {
  // Three outcomes are kept apart: an error, a value holding an offer, and a value holding an
  // empty optional. Only the last passes, so a failed check cannot be mistaken for "up to date"
  // here.
  if (!r) return ::testing::AssertionFailure() << "error: " << r.error();
  if (*r) return ::testing::AssertionFailure() << "an offer for " << (*r)->base_version_id;
  return ::testing::AssertionSuccess();
}

// Every test begins with 1.21 installed and unchanged on the mirror. old_sha1 is the hash the
// install recorded; new_sha1 stays empty until re_release() runs, so read it only after that.
class OfficialUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cmd::register_all_commands();
    m.publish();
    ASSERT_EQ(m.install(), Result<void>{});
    old_sha1 = test::mirror_sha1(m.doc_bytes);
  }

  // Mojang serves another document under the same id.
  void re_release() {
    // One altered field is enough to change the served bytes and so their hash, while the id stays
    // 1.21. The new hash is taken after publish() because doc_bytes holds the bytes last
    // published.
    m.doc["releaseTime"] = "2024-06-13T08:24:03+00:00 re-release";
    m.publish();
    new_sha1 = test::mirror_sha1(m.doc_bytes);
  }

  // The id may also be that of a loader version such as "1.21-fabric"; the check then works on its
  // base version.
  Result<std::optional<OfficialUpdateOffer>> check(const std::string& id = "1.21") {
    return check_official_version_update(id, client, m.games());
  }
  // This file is the re-serialised form of the served document, so its hash can differ from the
  // listed one even when nobody touched it. That is why the listed hash is also kept in the record
  // below.
  fs::path installed_doc() const { return m.games() / "versions/1.21/1.21.json"; }
  fs::path record() const { return *vanilla_version_dir("1.21") / "mojang_listing_sha1.txt"; }
  std::size_t manifest_hits() const { return m.server.hits(m.manifest_path); }

  InstallMirror m;
  core::http::Client client{std::chrono::seconds(30), "test"};
  std::string old_sha1, new_sha1;
};

TEST_F(OfficialUpdateTest, AChangedDocumentIsOfferedDeclinedForTheRunAndApplied) {
  // The log line for 1.21 shows that the loader id was reduced to its base before the comparison.
  EXPECT_TRUE(nothing_to_ask(check("1.21-fabric")));
  EXPECT_NE(m.log_text().find("Обновление 1.21 от Mojang: скачанная свежая (" + old_sha1 + ")"),
            std::string::npos);

  re_release();
  // The offer's local_sha1 is the hash of the file as it lies on disk. The recorded hash,
  // old_sha1, appears only in the log line.
  const std::string file_sha1 = test::mirror_sha1(read_text(installed_doc()));
  auto offered = check();
  ASSERT_TRUE(offered && *offered) << (offered ? "nothing to ask" : offered.error());
  EXPECT_EQ((*offered)->base_version_id, "1.21");
  EXPECT_EQ((*offered)->remote_sha1, new_sha1);
  EXPECT_EQ((*offered)->local_sha1, file_sha1);
  // The whole text is compared, so key names and key order are both fixed. The order is not
  // alphabetical, which means the serialiser has to keep the order of insertion.
  EXPECT_EQ(to_json(**offered).dump(), R"({"base_version_id":"1.21","remote_sha1":")" + new_sha1 +
                                           R"(","local_sha1":")" + file_sha1 + "\"}");
  EXPECT_NE(m.log_text().find("Обновление 1.21 от Mojang: у Mojang " + new_sha1 + ", у нас " +
                              old_sha1 + " (файл " + file_sha1 + ") — спрашиваю игрока"),
            std::string::npos);

  // Declined (trimmed, twice): nothing to ask, without asking the manifest service.
  for (int i = 0; i < 2; ++i) {
    // The remote hash given here is "x", not new_sha1, yet the later check stays quiet: a decline
    // holds for the version id, whatever hash came with it.
    auto declined = test::answer_of(m.app, "minecraft_decline_official_version_update",
                                    json{{"baseVersionId", " 1.21 "}, {"remoteSha1", " x "}});
    ASSERT_TRUE(declined.ok) << declined.text;
    EXPECT_EQ(declined.text, "null");
  }
  EXPECT_TRUE(official_update_declined("1.21"));
  EXPECT_NE(m.log_text().find("Обновление 1.21 от Mojang (x): игрок выбрал «как есть» — до "
                              "закрытия лаунчера не спрашиваю"),
            std::string::npos);
  // An unchanged count proves that the declined list is consulted before the manifest is
  // requested. The quilt id shares the answer given for 1.21.
  const auto before = manifest_hits();
  EXPECT_TRUE(nothing_to_ask(check("1.21-quilt")));
  EXPECT_EQ(manifest_hits(), before);
  EXPECT_NE(m.log_text().find("в этой сессии уже ответили «как есть» — запускаю скачанную"),
            std::string::npos);

  // Refused while a game of the version runs (here a loader version of it); the list stays.
  // A cancel left over from an earlier operation: the refusal comes before it is cleared, the
  // apply below clears it and is not stopped by it.
  operation_cancel_requested.store(true);
  // The entry is removed right after the refused call, because the apply further down would
  // otherwise be refused for the same reason.
  const auto game = running_games_add(RunningGame{.version_id = "1.21-fabric", .pid = 4242});
  auto refused = test::answer_of(m.app, "minecraft_apply_official_version_update",
                                 json{{"baseVersionId", "1.21"}});
  running_games_remove(game);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, kGameRunningText);
  EXPECT_NE(m.log_text().find("Отказ: Обновление от Mojang версии 1.21 — занято запущенной игрой "
                              "(PID 4242)"),
            std::string::npos);
  EXPECT_EQ(m.log_text().find("игрок выбрал «Скачать свежую»"), std::string::npos)
      << "nothing after the refusal ran";
  EXPECT_TRUE(official_update_declined("1.21"));
  EXPECT_EQ(read_text(record()), old_sha1);
  EXPECT_TRUE(operation_cancel_requested.load());

  // Applied: the fresh document and its record, the list without the id, nothing more to ask.
  auto applied = test::answer_of(m.app, "minecraft_apply_official_version_update",
                                 json{{"baseVersionId", " 1.21 "}});
  ASSERT_TRUE(applied.ok) << applied.text;
  EXPECT_EQ(applied.text, "null");
  EXPECT_FALSE(official_update_declined("1.21"));
  EXPECT_FALSE(operation_cancel_requested.load());
  EXPECT_EQ(read_text(record()), new_sha1);
  EXPECT_EQ(read_text(installed_doc()), core::dump_pretty(json::parse(m.doc_bytes)));
  const std::string log = m.log_text();
  EXPECT_NE(log.find("Обновление 1.21 от Mojang: игрок выбрал «Скачать свежую», качаю"),
            std::string::npos);
  EXPECT_NE(log.find("Обновление 1.21 от Mojang: скачано"), std::string::npos);
  EXPECT_NE(log.find("Установка версии 1.21 выполнена успешно"), std::string::npos);
  // The record now equals the new listing, so the check is quiet although the id is no longer on
  // the declined list.
  EXPECT_TRUE(nothing_to_ask(check()));
  EXPECT_NE(m.log_text().find("скачанная свежая (" + new_sha1 + ")"), std::string::npos);
}

// The rows run in order on one fixture, so files changed by one row are still there for the next.
// The last row, for example, still finds a folder in place of the document, and its log text shows
// that the listing is consulted first.
TEST_F(OfficialUpdateTest, NothingToAskRows) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string id;
    std::string logged;
    bool offer = false;
  };
  const std::vector<Case> cases = {
      {"not in the listing", [] {}, "9.9",
       "Обновление 9.9 от Mojang: такой версии нет в списке Mojang — проверять нечего"},
      {"recorded in upper case with a line end",
       [&] {
         // The installed document is still the old one, so only the record can match the new
         // listing. The match therefore depends on trimming the record and ignoring letter case.
         re_release();
         write_text(
             record(), "  " + [&] {
               std::string s = new_sha1;
               for (auto& c : s) c = static_cast<char>(std::toupper(c));
               return s;
             }() + "\r\n");
       },
       "1.21", "скачанная свежая"},
      {"no record, the installed document equals the listing",
       [&] {
         // Without a record the file's own hash decides. The served bytes are written as they are,
         // since the pretty-printed form could hash differently.
         fs::remove(record());
         write_text(installed_doc(), m.doc_bytes);
       },
       "1.21", "скачанная свежая"},
      {"the document is a folder",
       [&] {
         fs::remove(installed_doc());
         fs::create_directories(installed_doc());
       },
       "1.21", " нет — проверять нечего"},
      {"manifest down, no saved copy",
       [&] {
         // Both sources of the listing have to go; with the saved copy in place the check would
         // fall back to it.
         m.server.remove(m.manifest_path);
         fs::remove(*launcher_versions_dir() / "version_manifest_v2.json");
       },
       "1.21", "проверить не вышло ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Publishing comes before the row's setup, so that a route removed by the setup stays removed
    // during the check.
    m.publish();
    c.setup();
    // The log grows across rows and several rows expect the same words, so only the part written
    // by this check is searched.
    const std::size_t log_before = m.log_text().size();
    EXPECT_TRUE(nothing_to_ask(check(c.id)));
    EXPECT_NE(m.log_text().substr(log_before).find(c.logged), std::string::npos);
  }
  EXPECT_NE(m.log_text().find("сохранённого нет"), std::string::npos);
}

TEST_F(OfficialUpdateTest, AHandEditedDocumentIsOfferedWithItsOwnHashAndNoRecordReadsUnknown) {
  // Nothing is re-released here: the listing still has old_sha1, and the offer arises from the
  // local edit alone. With the record gone, the file's hash is all there is to compare.
  fs::remove(record());
  write_text(installed_doc(), "{\"edited\": true}");
  auto got = check();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->remote_sha1, old_sha1);
  EXPECT_EQ((*got)->local_sha1, test::mirror_sha1("{\"edited\": true}"));
  EXPECT_NE(m.log_text().find(", у нас неизвестно (файл " + (*got)->local_sha1 + ")"),
            std::string::npos);
}

TEST_F(OfficialUpdateTest, CommandErrorTexts) {
  // The ids are trimmed before the emptiness test, so blanks count as empty. Decline and apply
  // word that refusal differently.
  auto decline = test::answer_of(m.app, "minecraft_decline_official_version_update",
                                 json{{"baseVersionId", "  "}, {"remoteSha1", "x"}});
  EXPECT_FALSE(decline.ok);
  EXPECT_EQ(decline.text, "Некорректные параметры");
  auto apply = test::answer_of(m.app, "minecraft_apply_official_version_update",
                               json{{"baseVersionId", " "}});
  EXPECT_FALSE(apply.ok);
  EXPECT_EQ(apply.text, "Пустой id версии");
  auto unsafe = test::answer_of(m.app, "minecraft_apply_official_version_update",
                                json{{"baseVersionId", "../x"}});
  EXPECT_FALSE(unsafe.ok);
  EXPECT_EQ(unsafe.text, "Некорректный id версии: «../x»");

  // A failed apply logs its text and leaves the id off the list.
  remember_declined_official_update("1.21");
  re_release();
  // A single failure is enough to fail the apply, so the document request is not repeated on this
  // path.
  m.server.fail_next(m.doc_path, 1, 500);
  auto failed = test::answer_of(m.app, "minecraft_apply_official_version_update",
                                json{{"baseVersionId", "1.21"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.text.starts_with("version.json HTTP: ")) << failed.text;
  EXPECT_FALSE(official_update_declined("1.21"));
  EXPECT_NE(m.log_text().find("Обновление 1.21 от Mojang: не скачалось — " + failed.text),
            std::string::npos);
}

}  // namespace
}  // namespace vorn
