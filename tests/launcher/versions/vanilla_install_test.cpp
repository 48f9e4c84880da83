/*
 * Runs the version install against a local mirror and judges it by the files on disk, the log, the
 * progress events and the requests the mirror counted. A typical test edits the mirror's document
 * or asset index, publishes, adds server faults or files in the way, and then installs. Edits must
 * come before publishing, because hashes are derived from the published bytes, and faults after
 * it, because they attach to routes. The tests separate two kinds of failure: an asset the server
 * does not deliver is skipped and counted, while a bad document, jar or library, or a disk that
 * refuses the write, ends the install.
 */
#include "launcher/versions/vanilla_install.h"

#include <gtest/gtest.h>

#include "launcher/base/operation_cancel.h"
#include "launcher/commands/dispatch.h"
#include "launcher/versions/vanilla_prepare.h"
#include "support/commands.h"
#include "support/install_mirror.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::InstallMirror;
using test::progress_keys;
using test::read_text;

std::size_t count_of(const std::vector<std::string>& v, const std::string& x) {
  return std::ranges::count(v, x);
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

TEST(VanillaInstall, FreshInstallLandsEveryFileAndSecondRunFetchesNothing) {
  InstallMirror m;
  m.publish();
  ASSERT_EQ(m.install(), Result<void>{});
  const fs::path g = m.games();

  // Document (re-serialised, keys in order), jar byte for byte, listing record.
  EXPECT_EQ(read_text(g / "versions/1.21/1.21.json"), core::dump_pretty(json::parse(m.doc_bytes)));
  EXPECT_EQ(read_text(g / "versions/1.21/1.21.jar"), m.client_jar);
  // The jar is staged under this name before it takes its final one, so a leftover would mean the
  // last step did not happen.
  EXPECT_FALSE(fs::exists(g / "versions/1.21/1.21.jar.new"));
  // The record is the hash of the bytes as served, not of the re-serialised document on disk.
  // Later runs compare it with the listing.
  const std::string record = read_text(*vanilla_version_dir("1.21") / "mojang_listing_sha1.txt");
  EXPECT_EQ(record, test::mirror_sha1(m.doc_bytes));

  // Every asset object by hash, the index as served.
  for (const auto& [h, body] : m.assets)
    EXPECT_EQ(read_text(g / "assets/objects" / h.substr(0, 2) / h), body);
  EXPECT_EQ(read_text(g / "assets/indexes/17.json"), m.index_bytes);
  {
    // Each fetched object is logged by its address, its start and its length.
    const std::string log = m.log_text();
    const auto& [h, body] = m.assets[7];
    const std::string name = "minecraft/sounds/s7.ogg";
    // The log names the public address although the mirror answered. On the mirror the host
    // becomes the first segment of the path, as in the routes counted further down.
    EXPECT_NE(log.find("GET https://resources.download.minecraft.net/" + h.substr(0, 2) + "/" + h),
              std::string::npos);
    EXPECT_NE(log.find("Ассет: начало " + name + " (" + h + ")"), std::string::npos);
    EXPECT_NE(log.find("Ассет: готово " + name + " (" + std::to_string(body.size()) + " байт)"),
              std::string::npos);
    // As many start lines as objects means that no object was begun twice.
    EXPECT_EQ(occurrences(log, "Ассет: начало "), m.assets.size());
  }

  // Libraries of every kind.
  const fs::path libs = g / "home/1.21/libraries";
  for (int i = 0; i < InstallMirror::kPlainLibraries; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_TRUE(fs::exists(libs / ("org/example/lib" + n + "/1.0/lib" + n + "-1.0.jar"))) << n;
  }
  EXPECT_EQ(read_text(libs / "org/plain/http-lib/1/http-lib-1.jar"), "plain-http-lib");
  EXPECT_EQ(read_text(libs / "net/legacy/old/2/old-2.jar"), "legacy-lib");
  EXPECT_EQ(read_text(libs / "g/h/1/h-1-natives-linux.jar"), "classified");
  EXPECT_EQ(read_text(libs / "org/maven/file/3/file-3.jar"), "maven-file");
  // These two files are absent for different reasons. The first is never requested, as the zero
  // hit count shows, so it is ruled out before any download. The second is an optional library
  // that the mirror lacks, and the install succeeds without it.
  EXPECT_FALSE(fs::exists(libs / "org/mac/only/1/only-1.jar"));
  EXPECT_FALSE(fs::exists(libs / "org/lwjgl/lwjgl-platform/2/lwjgl-platform-2.jar"));
  EXPECT_EQ(m.server.hits("/libraries.minecraft.net/org/mac/only/1/only-1.jar"), 0u);
  EXPECT_EQ(m.server.hits("/libraries.minecraft.net/org/example/lib0/1.0/lib0-1.0.jar"), 1u);

  // Natives: the safe entries only.
  const fs::path natives = g / "home/1.21/natives";
  EXPECT_EQ(read_text(natives / "liblwjgl.so"), "native-1");
  EXPECT_EQ(read_text(natives / "sub/x.so"), "native-2");
  // Entries under META-INF are unpacked like the others. What is left out are entries whose path
  // leads out of the natives folder: one step up would give home/1.21/evil.so, and an absolute
  // path would give /abs.so.
  EXPECT_TRUE(fs::exists(natives / "META-INF/MANIFEST.MF"));
  EXPECT_FALSE(fs::exists(g / "home/1.21/evil.so"));
  EXPECT_FALSE(fs::exists("/abs.so"));

  // No ".part" or staged file is left anywhere.
  for (const auto& e : fs::recursive_directory_iterator(g))
    EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();

  auto keys = progress_keys(m.app);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), "progress.init");
  EXPECT_EQ(keys.back(), "progress.installDone");
  EXPECT_EQ(count_of(keys, "progress.installDone"), 1u);
  const auto done = m.app.events_named("console-progress").back().payload;
  EXPECT_EQ(done["variant"], "success");
  EXPECT_EQ(done["params"], json({{"version", "1.21"}}));
  EXPECT_GT(count_of(keys, "progress.librariesBytes"), 0u);
  // "clear" is the event that closes a failed install, so a successful one must not send it.
  EXPECT_EQ(count_of(keys, "clear"), 0u);
  EXPECT_NE(m.log_text().find("Установка версии 1.21 выполнена успешно"), std::string::npos);

  // Second run with every library file present (the optional one the server lacks put in place
  // by hand): nothing downloaded, one "already there" line per object.
  test::write_text(libs / "org/lwjgl/lwjgl-platform/2/lwjgl-platform-2.jar", "optional");
  m.server.clear_requests();
  // A new app starts with no events, so the progress keys below belong to the second run alone.
  test::FakeApp second;
  HomePersist settings;
  ASSERT_EQ(begin_version_install(second, "1.21", settings), Result<void>{});
  EXPECT_EQ(m.content_requests(), 0u);
  const std::string log = m.log_text();
  EXPECT_NE(log.find("Установка версии 1.21 (ассеты и библиотеки)"), std::string::npos);
  EXPECT_NE(log.find("Ассеты: к загрузке 0 файлов (300 уже на диске), потоков 16"),
            std::string::npos);
  EXPECT_EQ(occurrences(log, "Ассет уже есть: "), 300u);
  auto keys2 = progress_keys(second);
  // Progress moves once per listed entry, including entries that are not meant for this system or
  // are already on disk. The byte counter stays silent because nothing is downloaded.
  const auto entries = m.doc["libraries"].size() + m.doc["mavenFiles"].size();
  EXPECT_EQ(count_of(keys2, "progress.libraries"), entries);
  EXPECT_EQ(count_of(keys2, "progress.librariesBytes"), 0u);
}

TEST(VanillaInstall, DownloadsStayWithinTheirConcurrencyCaps) {
  InstallMirror m;
  // The delays hold requests open long enough to overlap; with instant answers the peak could stay
  // low and prove nothing.
  m.publish(/*asset_delay_ms=*/20, /*library_delay_ms=*/60);
  ASSERT_EQ(m.install(), Result<void>{});
  // The asset peak must be exactly 16: 300 objects are plenty to keep every worker busy. Libraries
  // are fewer, so their peak is only bounded, with at least two at once to show that they run in
  // parallel and at most eight.
  EXPECT_EQ(m.asset_flight.max.load(), 16);
  EXPECT_GE(m.libs.max.load(), 2);
  EXPECT_LE(m.libs.max.load(), 8);
}

// The two halves mirror each other. First the handed token is raised while the shared flag is
// down, and the stage stops. Then an empty token is handed over while the shared flag is up, and
// the stage finishes. A stage that looked at the shared flag would fail both.
TEST(VanillaInstall, AStageHonoursTheTokenItIsHandedNotTheSharedFlag) {
  InstallMirror m;
  m.publish();
  core::http::Client client(std::chrono::seconds(30), install_user_agent());
  HomePersist settings;

  std::atomic<bool> raised{true};
  // The result is dereferenced unchecked, so a road that fails to open would break the test here
  // rather than give a readable failure.
  auto road = [&](core::CancelToken cancel) {
    return *open_version_road(JobContext{m.app, cancel, "install"}, settings);
  };
  auto stopped = prepare_version_files(road(raised), client, "1.21", m.doc);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().text(), "Отменено");
  // The stop comes before the first content request, not part of the way through the downloads.
  EXPECT_EQ(m.content_requests(), 0u);

  operation_cancel_requested.store(true);  // someone else's cancel
  auto done = prepare_version_files(road({}), client, "1.21", m.doc);
  // The flag is lowered before the assertions, because a failing ASSERT returns from the test and
  // would leave it raised for the tests that follow.
  operation_cancel_requested.store(false);
  ASSERT_TRUE(done.has_value()) << done.error();
  for (const auto& [h, body] : m.assets)
    EXPECT_EQ(read_text(m.games() / "assets/objects" / h.substr(0, 2) / h), body);
}

TEST(VanillaInstall, ManifestFallsBackToTheSavedCopy) {
  InstallMirror m;
  m.publish();
  ASSERT_EQ(m.install(), Result<void>{});
  const fs::path saved = *launcher_versions_dir() / "version_manifest_v2.json";
  const std::string before = read_text(saved);
  // With the version folder gone the document has to be fetched again, which needs the listing.
  fs::remove_all(m.games() / "versions");

  // A hundred failures outlast every request made in this test, so the third install below still
  // gets HTTP 500 as well.
  m.server.fail_next(m.manifest_path, 100, 500);
  ASSERT_EQ(m.install(), Result<void>{});
  EXPECT_NE(m.log_text().find("Список версий Mojang не скачался (HTTP 500) — беру сохранённый"),
            std::string::npos);
  // The failed answer must not overwrite the saved listing, or the next fallback would have
  // nothing usable to read.
  EXPECT_EQ(read_text(saved), before);

  fs::remove(saved);
  fs::remove_all(m.games() / "versions");
  auto r = m.install();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("сохранённого нет"), std::string::npos) << r.error();
}

// Each row gets a mirror of its own and alters it before publishing, so the document's hash covers
// the change and the row reaches the error it is about. The texts are compared whole.
TEST(VanillaInstall, ErrorTextsOfTheTables) {
  struct Case {
    const char* name;
    std::function<void(InstallMirror&)> setup;
    std::string id;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"tampered document", [](InstallMirror& m) { m.listed_sha1 = std::string(40, 'a'); }, "1.21",
       "SHA1 version.json для 1.21 не совпадает с манифестом Mojang"},
      {"not listed", [](InstallMirror&) {}, "9.9",
       "Версии 9.9 нет в официальном манифесте (только чистая ваниль из списка)"},
      {"no assetIndex", [](InstallMirror& m) { m.doc.erase("assetIndex"); }, "1.21",
       "В version.json нет assetIndex"},
      {"no client", [](InstallMirror& m) { m.doc.erase("downloads"); }, "1.21",
       "В profile версии нет downloads.client (слишком старая или не ваниль)"},
      {"index without objects",
       [](InstallMirror& m) {
         // The hash and the size of the new body, two bytes for "{}", are entered as well.
         // Otherwise the index would be refused for its checksum before anyone looked for
         // "objects".
         m.index_bytes = "{}";
         m.doc["assetIndex"]["sha1"] = test::mirror_sha1("{}");
         m.doc["assetIndex"]["size"] = 2;
       },
       "1.21", "asset index: нет objects"},
      {"native without url",
       [](InstallMirror& m) {
         m.add_library(
             {{"name", "x:y:1"},
              {"downloads", {{"classifiers", {{"natives-linux", {{"path", "x.jar"}}}}}}}});
       },
       "1.21", "native: нет url"},
      {"parent not listed", [](InstallMirror& m) { m.doc["inheritsFrom"] = "0.0-missing"; }, "1.21",
       "inheritsFrom «0.0-missing»: нет в манифесте Mojang (нужен родительский профиль)"},
      {"empty id", [](InstallMirror&) {}, "", "Не выбрана версия"},
      {"unsafe id", [](InstallMirror&) {}, "../x", "Некорректный id версии: «../x»"},
      {"unsafe index id", [](InstallMirror& m) { m.doc["assetIndex"]["id"] = "../x"; }, "1.21",
       "assetIndex.id: недопустимое имя «../x»"},
      {"unsafe library path",
       [](InstallMirror& m) {
         // Libraries live in home/1.21/libraries under the games folder, so four steps up pass
         // 1.21, home and the games folder and would put evil.jar beside the latter. The 19 in the
         // expected text is the position of this added entry and shifts when the mirror's own list
         // of libraries changes.
         m.add_library({{"name", "e:v:1"},
                        {"downloads",
                         {{"artifact",
                           {{"path", "../../../../evil.jar"},
                            {"url", "https://libraries.minecraft.net/evil.jar"}}}}}});
       },
       "1.21", "Библиотека 19: небезопасный путь «../../../../evil.jar»"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallMirror m;
    c.setup(m);
    m.publish();
    auto r = m.install(c.id);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.error);
    const auto keys = progress_keys(m.app);
    // An empty or malformed id is refused before any event is sent. Every other row has already
    // opened the progress display, so it has to close it with "clear".
    if (c.id.empty() || c.id == "../x") {
      EXPECT_TRUE(m.app.events().empty());
    } else {
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(keys.back(), "clear");
    }
    // The hash is compared before the document is written, so a mismatch leaves no file behind.
    if (std::string(c.name) == "tampered document") {
      EXPECT_FALSE(fs::exists(m.games() / "versions/1.21/1.21.json"));
    }
    // The folders are created before the asset index is looked up, so they exist even though this
    // install fails.
    if (std::string(c.name) == "no assetIndex") {
      for (const char* d : {"home/1.21/libraries", "assets", "home/1.21/natives"})
        EXPECT_TRUE(fs::is_directory(m.games() / d)) << d;
    }
    // The search covers the whole temporary home, not just the games folder, since a path that
    // climbs would land outside the latter.
    for (const auto& e : fs::recursive_directory_iterator(m.home.root()))
      EXPECT_NE(e.path().filename(), "evil.jar") << e.path();
    EXPECT_FALSE(fs::exists(m.home.root() / "x"));
  }
}

TEST(VanillaInstall, DocumentsNestedPastTheLimitAreRefusedAndTheProcessLives) {
  // One hundred thousand nested arrays are valid JSON, so the refusal can only come from the depth
  // limit. A parser that recursed without a limit could run out of stack here.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  {
    SCOPED_TRACE("manifest");
    InstallMirror m;
    m.publish();
    m.server.serve(m.manifest_path, deep);
    auto r = m.install();
    ASSERT_FALSE(r.has_value());
    // The manifest error has other words around the limit's text, hence the search; the version
    // document below returns that text alone.
    EXPECT_NE(r.error().find(core::json_too_deep_text()), std::string::npos) << r.error();
  }
  {
    SCOPED_TRACE("version document with the listed SHA-1");
    InstallMirror m;
    m.publish();
    const std::string path = "/piston-meta.mojang.com/v1/packages/deep/1.21.json";
    m.server.serve(path, deep);
    // The path starts with a slash, so "https:/" plus "/piston-meta.mojang.com/..." gives a
    // complete address whose host is the first segment of the route.
    m.manifest["versions"][0]["url"] = "https:/" + path;
    // The listed hash matches the deep document, so the checksum passes and the depth limit is
    // what refuses it.
    m.manifest["versions"][0]["sha1"] = test::mirror_sha1(deep);
    m.server.serve_json(m.manifest_path, m.manifest);
    auto r = m.install();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), core::json_too_deep_text());
    EXPECT_FALSE(fs::exists(m.games() / "versions/1.21/1.21.json"));
  }
}

// Builds the mirror's route for an object: the host, then the first two characters of the hash as
// a folder, then the whole hash. A hash starting with "ab" is served under ".../ab/ab...".
std::string asset_route(const std::string& hash) {
  return "/resources.download.minecraft.net/" + hash.substr(0, 2) + "/" + hash;
}

TEST(VanillaInstall, AnObjectTheServerDoesNotGiveIsSkippedAndBadHashesArePassedOver) {
  InstallMirror m;
  // A hash that would climb out of the objects folder.
  json index = json::parse(m.index_bytes);
  index["objects"]["evil"] = {{"hash", "../../../../../x"}, {"size", 1}};
  m.index_bytes = index.dump();
  // The index was edited, so its hash and size in the document must follow. Otherwise the index
  // itself would be rejected and no object would be reached.
  m.doc["assetIndex"]["sha1"] = test::mirror_sha1(m.index_bytes);
  m.doc["assetIndex"]["size"] = m.index_bytes.size();
  m.publish();
  struct Case {
    int asset;
    std::function<void(test::FixtureServer&, const std::string&)> fault;
    const char* logged;  // what the skip names
  };
  // A thousand failures outlast any number of attempts. For the dropped connection only the "HTTP
  // " prefix is checked, because the rest depends on the transport error.
  const Case cases[] = {
      {5, [](auto& s, const auto& r) { s.fail_next(r, 1000, 404); }, "HTTP 404"},
      {6, [](auto& s, const auto& r) { s.corrupt(r); }, "Неверная контрольная сумма"},
      {7, [](auto& s, const auto& r) { s.drop_connection(r); }, "HTTP "},
  };
  for (const auto& c : cases) {
    // Faults apply to a plain route, not to the counting handler the mirror serves with.
    const auto& [h, body] = m.assets[c.asset];
    m.server.remove(asset_route(h)).serve(asset_route(h), body);
    c.fault(m.server, asset_route(h));
  }

  ASSERT_EQ(m.install(), Result<void>{});  // the libraries went in after the assets
  const std::string log = m.log_text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asset);
    const std::string name = "minecraft/sounds/s" + std::to_string(c.asset) + ".ogg";
    // The search for the reason ends at the line break, so the text found belongs to this object
    // and not to a neighbour that was skipped too.
    const auto at = log.find("Ассет пропущен " + name + " — ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.logged), std::string::npos);
    // Wrong bytes are never kept under the object's name.
    const std::string& h = m.assets[c.asset].first;
    EXPECT_FALSE(fs::exists(m.games() / "assets/objects" / h.substr(0, 2) / h));
  }
  // The count says what arrived; the skipped ones are told apart.
  EXPECT_NE(log.find("Ассеты: готово (297/300), пропущено 3"), std::string::npos) << log;
  const auto last = m.app.events_named("console-progress");
  // Each matching event overwrites the flag, so it ends up describing the last one. Skipped
  // objects must still count towards the bytes done, or the bar would stop short of its total.
  bool reached = false;
  for (const auto& e : last)
    if (e.payload.value("key", "") == "progress.assetsBytes")
      reached = e.payload["done"] == e.payload["total"];
  EXPECT_TRUE(reached);
  // The entry with the bad hash is left out of the total as well: 300 proper objects less three
  // faulty ones gives 297 of 300, although the index lists 301.
  EXPECT_NE(log.find("Ассеты: плохой hash у evil"), std::string::npos);
  EXPECT_FALSE(fs::exists(m.home.root() / "x"));
  for (const auto& e : fs::recursive_directory_iterator(m.games()))
    EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();

  // The next run asks for the skipped objects again, and only for them.
  for (const auto& c : cases) m.server.remove(asset_route(m.assets[c.asset].first));
  // The faulty routes are gone by now, and publishing puts the mirror's normal ones back in their
  // place.
  m.publish();
  m.server.clear_requests();
  ASSERT_EQ(m.install(), Result<void>{});
  for (const auto& c : cases) {
    const auto& [h, body] = m.assets[c.asset];
    EXPECT_EQ(read_text(m.games() / "assets/objects" / h.substr(0, 2) / h), body);
  }
  // Only requests to the asset host are counted. Three in total means that the 297 objects already
  // on disk were not asked for again.
  std::size_t asset_requests = 0;
  for (const auto& r : m.server.requests())
    if (r.path.starts_with("/resources.")) ++asset_requests;
  EXPECT_EQ(asset_requests, std::size(cases));
}

// An object that fails is skipped at once, whatever the failure (no second request), the
// install says how many were skipped, and a file of the wrong size at a skipped object's name
// does not stay there for the game to read.
TEST(VanillaInstall, AFailedObjectIsAskedForOnceAndAWrongSizedOneGoes) {
  InstallMirror m;
  m.publish();
  // wrong_size_on_disk puts a four-byte file at the object's final name beforehand. Its size does
  // not match the index, so it is not accepted as present; when the download then fails too, the
  // file has to be removed.
  struct Case {
    int asset;
    std::function<void(test::FixtureServer&, const std::string&)> fault;
    bool wrong_size_on_disk;
  };
  // The four faults are a server error, wrong bytes, a body cut short and a lost connection. All
  // must lead to the same result: one request, one skip and no file.
  const Case cases[] = {
      {5, [](auto& s, const auto& r) { s.fail_next(r, 1000, 503); }, true},
      {6, [](auto& s, const auto& r) { s.corrupt(r); }, false},
      {7, [](auto& s, const auto& r) { s.truncate(r); }, true},
      {8, [](auto& s, const auto& r) { s.drop_connection(r); }, false},
  };
  for (const auto& c : cases) {
    const auto& [h, body] = m.assets[c.asset];
    m.server.remove(asset_route(h)).serve(asset_route(h), body);
    c.fault(m.server, asset_route(h));
    if (c.wrong_size_on_disk)
      test::write_text(m.games() / "assets/objects" / h.substr(0, 2) / h, "4byt");
  }

  test::FakeApp app;
  HomePersist settings;
  // This variant of the install also returns the number of skipped objects; the plain one reports
  // only success or failure.
  const auto done = begin_version_install_reported(app, "1.21", settings);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->skipped_assets, std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asset);
    const std::string& h = m.assets[c.asset].first;
    // One hit even for the 503, which other code might treat as temporary: a failed object waits
    // for the next install instead of being retried in this one.
    EXPECT_EQ(m.server.hits(asset_route(h)), 1u);
    EXPECT_FALSE(fs::exists(m.games() / "assets/objects" / h.substr(0, 2) / h));
  }
  EXPECT_NE(m.log_text().find("Ассеты: готово (296/300), пропущено 4"), std::string::npos);

  // A whole set of objects answers no count at all, through the command too.
  for (const auto& c : cases) m.server.remove(asset_route(m.assets[c.asset].first));
  m.publish();
  const auto again = begin_version_install_reported(app, "1.21", settings);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->skipped_assets, 0u);
  const auto& [h9, body9] = m.assets[9];
  // Only this object is set to fail. Its file is deleted below, because an object already on disk
  // would never be requested and the fault would not show.
  m.server.remove(asset_route(h9)).serve(asset_route(h9), body9);
  m.server.fail_next(asset_route(h9), 1000, 503);
  fs::remove(m.games() / "assets/objects" / h9.substr(0, 2) / h9);
  cmd::register_all_commands();
  // The command hands the count on to its caller as JSON, so a partly complete install answers as
  // a success with a number.
  const cmd::Answer told = test::call(app, "minecraft_install_vanilla", R"({"versionId": "1.21"})");
  ASSERT_TRUE(told.ok) << told.text;
  EXPECT_EQ(json::parse(told.text), json({{"skippedAssets", 1}}));
}

TEST(VanillaInstall, OfflineAMissingObjectDoesNotHoldUpThePreparation) {
  InstallMirror m;
  m.publish();
  ASSERT_EQ(m.install(), Result<void>{});
  const auto& [h, body] = m.assets[42];
  fs::remove(m.games() / "assets/objects" / h.substr(0, 2) / h);
  // With the server stopped, the listing, the document and the libraries all have to come from
  // what the first install left on disk. The one missing object is skipped, and the preparation
  // still succeeds.
  m.server.stop();  // nothing answers any more
  test::FakeApp app;
  HomePersist settings;
  ASSERT_EQ(begin_version_install(app, "1.21", settings), Result<void>{});
  EXPECT_NE(m.log_text().find("Ассет пропущен minecraft/sounds/s42.ogg — "), std::string::npos);
}

TEST(VanillaInstall, AnObjectThatCannotBeWrittenEndsTheStage) {
  InstallMirror m;
  m.publish();
  // A file where the object's folder has to be.
  const std::string& h = m.assets[9].first;
  // A regular file stands where the two-character folder is needed, so the object can be neither
  // created nor moved there. That is a failure of the local disk, which would hit other objects as
  // well, so it ends the stage instead of being counted as a skip.
  test::write_text(m.games() / "assets/objects" / h.substr(0, 2), "in the way");
  auto r = m.install();
  ASSERT_FALSE(r.has_value());
  // Every object of that folder fails alike; whichever came first is named.
  EXPECT_TRUE(r.error().starts_with("Ассет minecraft/sounds/s")) << r.error();
  EXPECT_NE(r.error().find(" не скачался: "), std::string::npos) << r.error();
  // No skip line may appear: a write failure must not pass for an object that the server failed to
  // give.
  EXPECT_EQ(m.log_text().find("Ассет пропущен "), std::string::npos);
}

// Whichever part of the assets folder cannot be written, the install ends with an error of
// kind I/O, the system's own words in it, not a text of some other kind.
TEST(VanillaInstall, AnAssetFolderThatCannotBeWrittenIsAnIoErrorAtTheHead) {
  // Each row blocks one level of the assets tree, from a single object's folder up to the assets
  // folder itself, so the failure arises at a different step of the install each time.
  struct Case {
    const char* name;
    std::string blocked;  // a regular file stands here
  };
  const Case cases[] = {
      {"an object's folder", "assets/objects/"},  // the folder of the tenth object
      {"the objects folder", "assets/objects"},
      {"the indexes folder", "assets/indexes"},
      {"the assets folder", "assets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallMirror m;
    m.publish();
    std::string blocked = c.blocked;
    // A trailing slash marks the row whose folder name depends on a hash; the first two characters
    // are added here. If the hash began with "3f", the blocked path would be "assets/objects/3f".
    if (blocked.ends_with('/')) blocked += m.assets[9].first.substr(0, 2);
    test::write_text(m.games() / blocked, "in the way");
    auto r = m.install();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(ErrorKind::Io)) << r.error();
    // The system's error number has to survive in the message, whichever step failed.
    EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  }
}

TEST(VanillaInstall, TwoAssetNamesWithOneHashAreFetchedOnceAndCountedForBoth) {
  InstallMirror m;
  json index = json::parse(m.index_bytes);
  const auto& [h, body] = m.assets[3];
  // The alias has the same hash and size as s3, so both names share one file on disk. The total
  // counts names, 301, while the downloads follow the 300 distinct hashes.
  index["objects"]["minecraft/alias/of-s3.ogg"] = {{"hash", h}, {"size", body.size()}};
  m.index_bytes = index.dump();
  // The document must describe the edited index, or it would fail its own check before the alias
  // mattered.
  m.doc["assetIndex"]["sha1"] = test::mirror_sha1(m.index_bytes);
  m.doc["assetIndex"]["size"] = m.index_bytes.size();
  m.publish();
  ASSERT_EQ(m.install(), Result<void>{});
  // A second request would mean that two workers were writing the same object file.
  EXPECT_EQ(m.server.hits("/resources.download.minecraft.net/" + h.substr(0, 2) + "/" + h), 1u);
  const std::string log = m.log_text();
  const std::string bytes = " (" + std::to_string(body.size()) + " байт)";
  EXPECT_NE(log.find("Ассет: готово minecraft/alias/of-s3.ogg" + bytes), std::string::npos);
  EXPECT_NE(log.find("Ассет: готово minecraft/sounds/s3.ogg" + bytes), std::string::npos);
  EXPECT_NE(log.find("Ассеты: готово (301/301)"), std::string::npos);
}

TEST(VanillaInstall, ACorruptDownloadNeverLandsUnderItsFinalName) {
  InstallMirror m;
  m.publish();
  const std::string lib3 = "/libraries.minecraft.net/org/example/lib3/1.0/lib3-1.0.jar";
  m.server.remove(lib3);
  // The body is served again on a plain route, since faults do not act on the mirror's counting
  // handler. The corruption then makes the bytes disagree with the checksum in the document.
  m.server.serve(lib3, "library-3" + std::string(1000, 'L'));
  m.server.corrupt(lib3);
  // Unlike an asset, a library with the wrong checksum is not skipped: the whole install fails and
  // names the checksum.
  auto r = m.install();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("контрольная сумма"), std::string::npos) << r.error();
  EXPECT_FALSE(fs::exists(m.games() / "home/1.21/libraries/org/example/lib3/1.0/lib3-1.0.jar"));
}

TEST(VanillaInstall, AHalfFinishedReReleaseIsNotTakenAsCurrent) {
  InstallMirror m;
  m.publish();
  ASSERT_EQ(m.install(), Result<void>{});
  const fs::path g = m.games();
  const std::string old_doc = read_text(g / "versions/1.21/1.21.json");
  const std::string old_record =
      read_text(*vanilla_version_dir("1.21") / "mojang_listing_sha1.txt");

  // The re-release: a new document and jar; the jar download breaks.
  m.client_jar += "-v2";
  // The hash and size must describe the new jar, so that the old jar on disk no longer fits the
  // document and has to be downloaded.
  m.doc["downloads"]["client"]["sha1"] = test::mirror_sha1(m.client_jar);
  m.doc["downloads"]["client"]["size"] = m.client_jar.size();
  m.publish();
  // Two failures use up the attempts made for the jar in one run. The call further down then meets
  // a working server.
  m.server.fail_next("/piston-data.mojang.com/v1/objects/c/client.jar", 2, 500);
  core::http::Client client(std::chrono::seconds(30), install_user_agent());
  HomePersist settings;
  // The road is opened by hand so that the profile step can be called alone, without the assets
  // and libraries of a full install.
  const VersionRoad road = *open_version_road(JobContext{m.app, {}, "install"}, settings);
  auto r = install_vanilla_profile(road, client, "1.21");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("client.jar HTTP: HTTP 500")) << r.error();
  // The jar has to arrive before the document and the record are replaced. If the record changed
  // first, the next run would find it equal to the listing and keep the old jar beside the new
  // document.
  EXPECT_EQ(read_text(g / "versions/1.21/1.21.json"), old_doc);
  EXPECT_EQ(read_text(*vanilla_version_dir("1.21") / "mojang_listing_sha1.txt"), old_record);
  EXPECT_NE(read_text(g / "versions/1.21/1.21.jar"), m.client_jar);

  // Because the old record still differs from the listing, the same call starts over and brings
  // jar and record up to date together.
  auto again = install_vanilla_profile(road, client, "1.21");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(read_text(g / "versions/1.21/1.21.jar"), m.client_jar);
  EXPECT_EQ(read_text(*vanilla_version_dir("1.21") / "mojang_listing_sha1.txt"),
            test::mirror_sha1(m.doc_bytes));
}

TEST(VanillaInstall, ParentProfilesAreWrittenFirstAndACycleEndsWithAnError) {
  InstallMirror m;
  // 1.21 inherits from a listed parent "base-1" that carries the asset index.
  json parent = {
      {"id", "base-1"}, {"assetIndex", m.doc["assetIndex"]}, {"libraries", json::array()}};
  const std::string parent_bytes = parent.dump();
  const std::string parent_route = "/piston-meta.mojang.com/v1/packages/p/base-1.json";
  m.server.serve(parent_route, parent_bytes);
  m.extra_versions.push_back({{"id", "base-1"},
                              {"url", "https://piston-meta.mojang.com/v1/packages/p/base-1.json"},
                              {"sha1", test::mirror_sha1(parent_bytes)}});
  // The child loses its own asset index, so the install can only succeed by taking it from the
  // parent. The spaces around the parent's id below have to be trimmed before it is looked up in
  // the listing.
  m.doc.erase("assetIndex");
  m.doc["inheritsFrom"] = " base-1 ";
  m.publish();
  ASSERT_EQ(m.install(), Result<void>{});
  EXPECT_TRUE(fs::exists(m.games() / "versions/base-1/base-1.json"));
  // The parent gets a record of its own, holding the hash of its served bytes, just as the version
  // itself does.
  EXPECT_EQ(read_text(*vanilla_version_dir("base-1") / "mojang_listing_sha1.txt"),
            test::mirror_sha1(parent_bytes));
  EXPECT_NE(m.log_text().find("Записан родительский профиль base-1 (inheritsFrom)"),
            std::string::npos);

  // A parent on disk that points back at the version.
  parent["inheritsFrom"] = "1.21";
  test::write_text(m.games() / "versions/base-1/base-1.json", parent.dump());
  auto r = m.install();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("цепочка родителей замкнулась"), std::string::npos) << r.error();
}

TEST(VanillaInstall, ACorruptVersionDocumentCountsAsMissingAndIsFetchedAgain) {
  InstallMirror m;
  m.publish();
  cmd::register_all_commands();
  ASSERT_EQ(m.install(), Result<void>{});
  const fs::path doc = m.games() / "versions/1.21/1.21.json";
  const std::string good = read_text(doc);
  // The broken contents are a document cut off midway, an empty file, valid JSON that is not an
  // object, and brackets nested past the depth limit. Each has to be treated as if no document
  // were there.
  for (const std::string& broken : {std::string("{\"id\": \"1.21\", \"libr"), std::string(),
                                    std::string("[1, 2]"), std::string(100000, '[')}) {
    SCOPED_TRACE(broken.substr(0, 20));
    test::write_text(doc, broken);
    // The answer is the value false, not an error, so a damaged file leads to a new install
    // instead of blocking it.
    EXPECT_EQ(game_version_installed("1.21", std::nullopt), Result<bool>(false));
    EXPECT_EQ(
        cmd::call_blocking(m.app, "launcher_version_installed", json{{"versionId", "1.21"}}).text,
        "false");
    // Exactly one further request shows that the document was fetched again, and only once; the
    // comparison below shows that it came back identical to the first install.
    const std::size_t asked = m.server.hits(m.doc_path);
    ASSERT_EQ(m.install(), Result<void>{});
    EXPECT_EQ(m.server.hits(m.doc_path), asked + 1);
    EXPECT_EQ(read_text(doc), good);
  }
}

}  // namespace
}  // namespace vorn
