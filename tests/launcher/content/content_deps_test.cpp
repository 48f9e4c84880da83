// Putting catalogue projects into an instance against a loopback Modrinth: the dependency
// walk, the version choice, verified files, the record, refusals and the data pack road.
#include "launcher/content/content_deps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "core/hash.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/running_games.h"
#include "launcher/commands/dispatch.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/library_home.h"
#include "support/modrinth_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace test;

// Runs real installs through the launcher's commands and functions and checks what they leave
// behind. A test publishes versions with mod() and modrinth.add(), calls install() or a data pack
// function, then reads the files under game(), the saved record in .vorn/content.json and the
// progress events caught by app. The record ties the parts together: it says which file belongs to
// which project, which projects came as dependencies and what each one requires. Where a download
// must fail, both the main host and the mirror are made to fail, since the second is tried after
// the first.
constexpr const char* kFabric = "1.20.1-fabric";

// The members are built in the order they are declared: modrinth is set up from lib.home, so lib
// has to stay above it.
class ContentInstall : public ::testing::Test {
 protected:
  // Commands are found by name in call(), so they are registered before any test body runs. The
  // rows include a plain game, which cannot load mods, beside those with a loader.
  void SetUp() override {
    cmd::register_all_commands();
    for (const char* id : {kFabric, "1.20.1", "1.20.1-quilt"}) lib.install(id);
  }
  // This runs before the members are destroyed, so the bus lets go of app while it is still alive.
  void TearDown() override { console_bus_detach(app); }

  // Describes a version whose file is named project-id.jar, such as A-VA.jar. The seed goes into
  // the jar, so that two versions of one project differ in content and not just in name.
  CatalogVersion mod(const std::string& project, const std::string& id,
                     std::vector<std::string> requires_ids = {}, std::uint32_t seed = 1) {
    CatalogVersion v{.id = id, .project = project, .file_name = project + "-" + id + ".jar"};
    v.bytes = mod_jar(project, 2048, std::nullopt, seed);
    v.requires_ids = std::move(requires_ids);
    return v;
  }
  // Through the command, which trims what it is given.
  Result<std::vector<std::string>> install(const std::string& row, const std::string& project,
                                           const std::string& type = "mod",
                                           std::optional<std::string> version = std::nullopt) {
    // Without a chosen version the key is still sent, as null, and the launcher picks the version
    // itself.
    const json args{{"rowId", row},
                    {"projectId", project},
                    {"projectType", type},
                    {"versionId", version ? json(*version) : json()}};
    return installed_ids(call(app, "content_install", args.dump()));
  }
  // Turns a command's answer back into a Result: the text of a failure becomes the error, and a
  // success is read as a list of project ids.
  static Result<std::vector<std::string>> installed_ids(const cmd::Answer& answer) {
    const auto ids = result_of(answer);
    if (!ids) return fail(ids.error());
    return ids->get<std::vector<std::string>>();
  }
  // The ordered JSON type keeps the keys as the command wrote them, so tests can compare whole
  // dumps.
  Result<nlohmann::ordered_json> mod_links(const std::string& row) {
    return result_of(call(app, "instance_mod_links", json{{"rowId", row}}.dump()));
  }
  fs::path game(const std::string& row = kFabric) { return lib.home_of(row); }
  // Loads the record from the instance folder on each call, so a test sees what was saved at that
  // moment.
  InstalledContent record(const std::string& row = kFabric) {
    return load_installed_content(game(row));
  }

  LibraryHome lib;
  ModrinthFixture modrinth{lib.home};
  FakeApp app;
};

TEST_F(ContentInstall, TheCrashDoctorInstallsAMissingModThroughTheCatalogue) {
  modrinth.add_project({{"id", "CLOTH1"},
                        {"slug", "cloth-config"},
                        {"project_type", "mod"},
                        {"title", "Cloth Config"}});
  // The slug matches what the doctor will look for, but the project is a resource pack, so it has
  // to be treated as not found.
  modrinth.add_project({{"id", "PACK1"},
                        {"slug", "faithful"},
                        {"project_type", "resourcepack"},
                        {"title", "Faithful"}});
  modrinth.add(mod("CLOTH1", "VCL"));
  // Returns the bare text, which is the message on failure and JSON on success. That is why the
  // expected project id below carries its own quotes.
  const auto doctor = [&](const std::string& mod_id) {
    // The row and the mod as the interface may send them, with blanks around.
    const cmd::Answer a = call(
        app, "doctor_install_mod",
        json{{"rowId", " " + std::string(kFabric) + " "}, {"modId", " " + mod_id + " "}}.dump());
    return a.text;
  };
  EXPECT_EQ(doctor("faithful"), "Не нашёл мод «faithful» на Modrinth");  // not a mod
  EXPECT_EQ(doctor("no_such_mod"), "Не нашёл мод «no_such_mod» на Modrinth");
  // The mod id has an underscore and the slug a hyphen, so the search has to bridge the two
  // spellings.
  EXPECT_EQ(doctor("cloth_config"), "\"CLOTH1\"");
  EXPECT_TRUE(fs::exists(game() / "mods/CLOTH1-VCL.jar"));
  // The record is keyed by the catalogue's project id, not by the slug or the mod id.
  EXPECT_TRUE(record().contains("CLOTH1"));
}

// The cycle would never end if the walk did not remember the projects it has already taken.
TEST_F(ContentInstall, AModComesWithItsDependencyChainEachOnce) {
  // A needs B, B needs C, and C needs A again.
  const auto a = mod("A", "VA", {"B"}, 1), b = mod("B", "VB", {"C"}, 2),
             c = mod("C", "VC", {"A"}, 3);
  for (const auto& v : {a, b, c}) modrinth.add(v);

  auto installed = install(" " + std::string(kFabric) + " ", " A ");
  ASSERT_TRUE(installed) << installed.error();
  // The requested project comes first, then its dependencies in the order the walk reaches them.
  EXPECT_EQ(*installed, (std::vector<std::string>{"A", "B", "C"}));
  for (const auto& v : {a, b, c}) EXPECT_EQ(read_text(game() / "mods" / v.file_name), v.bytes);

  const auto content = record();
  ASSERT_EQ(content.size(), 3u);
  // Only the project the player asked for is not marked as a dependency. B and C came along
  // because of it.
  EXPECT_FALSE(content.at("A").dependency);
  EXPECT_TRUE(content.at("B").dependency);
  EXPECT_EQ(content.at("B").loader, "fabric");
  EXPECT_EQ(content.at("B").requires_ids, std::vector<std::string>{"C"});
  EXPECT_EQ(content.at("C").game_version, "1.20.1");
  // The raw text is compared as well, because loading the record would not reveal a change in key
  // names, key order or indentation.
  const std::string text = read_text(game() / ".vorn/content.json");
  EXPECT_NE(text.find(R"("B": {
      "versionId": "VB",
      "fileName": "B-VB.jar",
      "folder": "mods",
      "dependency": true,
      "requires": [
        "C"
      ],
      "gameVersion": "1.20.1",
      "loader": "fabric"
    })"),
            std::string::npos)
      << text;

  // B is asked about once, with the row's game version and loader sent as encoded JSON lists:
  // ["1.20.1"] and ["fabric"].
  auto b_asks = modrinth.server.requests(ModrinthFixture::api("/project/B/version"));
  ASSERT_EQ(b_asks.size(), 1u);
  EXPECT_EQ(b_asks[0].target, ModrinthFixture::api("/project/B/version") +
                                  "?game_versions=%5B%221.20.1%22%5D&loaders=%5B%22fabric%22%5D");
  const auto reports = progress_reports(app, "content");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front()["key"], "progress.downloadingName");
  EXPECT_EQ(reports.front()["params"], json({{"name", a.file_name}}));
  // The closing report counts dependencies too: A, B and C make n = 3.
  EXPECT_EQ(reports.back(), json({{"key", "progress.contentDoneMany"},
                                  {"params", {{"n", 3}}},
                                  {"variant", "success"},
                                  {"done", 1},
                                  {"total", 1}}));
}

// A long mod download moves the progress strip: its bytes count as they arrive. The file host
// sends half of the file and holds the rest until the strip has shown that half.
TEST_F(ContentInstall, ADownloadCountsItsBytesAsTheyArrive) {
  // The usual small jar is replaced by one built for 1 MiB, large enough to be watched while it
  // arrives.
  CatalogVersion big = mod("BIG", "VBIG");
  big.bytes = mod_jar("BIG", std::size_t{1} << 20);
  modrinth.add(big);
  const std::size_t half = big.bytes.size() / 2;
  // The byte counter runs across downloads, so earlier ones may already be in it. The report has
  // to reach this starting value plus half of the file.
  const std::uint64_t before = downloaded_bytes_total.load();
  std::promise<void> shown;
  const std::shared_future<void> shown_future = shown.get_future().share();
  std::once_flag once;
  // Name and key are checked first, because the bytes are read only from download reports. Several
  // reports may pass the mark, and a promise can be set just once, hence call_once.
  app.on_event = [&](const RecordedEvent& e) {
    if (e.name == "console-progress" && e.payload.value("key", "") == "progress.downloadingName" &&
        e.payload["bytes"].get<std::uint64_t>() >= before + half)
      std::call_once(once, [&] { shown.set_value(); });
  };
  // Written on the server's thread and read on the test's, so it is atomic.
  std::atomic<bool> shown_while_held{false};
  modrinth.server.handle(
      ModrinthFixture::file_path(big), [&](const httplib::Request&, httplib::Response& res) {
        // The provider is called again with the offset reached so far: 0 for the first half, then
        // half for the rest. The second call blocks until the strip has reported the first.
        res.set_content_provider(
            big.bytes.size(), "application/java-archive",
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              if (offset == 0) return sink.write(big.bytes.data(), half);
              // Bounded, so that without the counting the test fails instead of hanging.
              shown_while_held =
                  shown_future.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
              // The rest is sent even if the wait ran out, so the install can finish and the
              // failure shows up as a plain assertion.
              return sink.write(big.bytes.data() + offset, big.bytes.size() - offset);
            });
      });
  auto installed = install(kFabric, "BIG");
  // The callback holds references to locals of this test, so it must go before they do.
  app.on_event = nullptr;
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(shown_while_held) << "no progress report carried the bytes of the unfinished file";
  EXPECT_EQ(read_text(game() / "mods/BIG-VBIG.jar"), big.bytes);
}

TEST_F(ContentInstall, TheVersionIsTheChosenOneOrTheFirstRelease) {
  // The beta has the latest date, so choosing by date alone would take it. The default has to be
  // rel2, the newer of the two releases.
  auto beta = mod("A", "beta", {}, 1), newer = mod("A", "rel2", {}, 2),
       older = mod("A", "rel1", {}, 3);
  beta.version_type = "beta";
  beta.date = "2024-07-01T00:00:00Z";
  newer.date = "2024-06-01T00:00:00Z";
  older.date = "2024-05-01T00:00:00Z";
  for (const auto& v : {beta, newer, older}) modrinth.add(v);
  modrinth.add(mod("Other", "foreign"));

  // A blank version is trimmed to nothing and counts as no choice.
  ASSERT_TRUE(install(kFabric, "A", "mod", "  "));
  EXPECT_EQ(record().at("A").version_id, "rel2");
  // The id exists in the catalogue but belongs to another project. The refusal must leave the
  // installed version as it was.
  EXPECT_EQ(error_of(install(kFabric, "A", "mod", "foreign")), "Эта версия от другого проекта");
  EXPECT_EQ(record().at("A").version_id, "rel2");
  // A chosen version installs whatever its channel.
  ASSERT_TRUE(install(kFabric, "A", "mod", "beta"));
  EXPECT_EQ(record().at("A").version_id, "beta");
  // The old file went once the new one was in place.
  EXPECT_FALSE(fs::exists(game() / "mods" / newer.file_name));
  EXPECT_TRUE(fs::exists(game() / "mods" / beta.file_name));
}

TEST_F(ContentInstall, RefusalsComeBeforeAnyRequest) {
  modrinth.add(mod("A", "VA"));
  const std::string no_loader =
      "Моды не работают в обычной версии без загрузчика — выбери сборку с Fabric, Forge, NeoForge "
      "или Quilt.";
  // A mod on the plain game, an unknown type and an unknown row can be judged locally, so the
  // server must see no request.
  EXPECT_EQ(error_of(install("1.20.1", "A")), no_loader);
  EXPECT_EQ(error_of(install(kFabric, "A", "plugin")), "Такой тип пока не ставится: plugin");
  EXPECT_EQ(error_of(install("nothing-here", "A")), "Сборка не найдена");
  EXPECT_EQ(modrinth.server.requests().size(), 0u);
  auto reports = progress_reports(app, "content");
  ASSERT_FALSE(reports.empty());
  // A refusal still closes the progress strip, with its text passed as a parameter.
  EXPECT_EQ(reports.back()["key"], "progress.contentFailed");
  EXPECT_EQ(reports.back()["params"], json({{"error", "Сборка не найдена"}}));

  // A running game keeps mods out, not resource packs.
  CatalogVersion pack{.id = "VP", .project = "P", .file_name = "p.zip", .bytes = pack_zip("p")};
  pack.loaders = {"minecraft"};
  modrinth.add(pack);
  // The running game is entered by hand, with the row and folder an install would be checked
  // against.
  RunningGame g;
  g.row_id = kFabric;
  g.game_dir = game();
  const auto id = running_games_add(g);
  EXPECT_EQ(error_of(install(kFabric, "A")), kGameRunningText);
  // A plain expectation, so that a failure here does not skip the removal below and leave the game
  // listed as running for later tests.
  EXPECT_TRUE(install(kFabric, "P", "resourcepack"));
  running_games_remove(id);
  EXPECT_EQ(read_text(game() / "resourcepacks/p.zip"), pack.bytes);
  // Having no dependencies is recorded as an empty list, which differs from a list that was never
  // asked for.
  EXPECT_EQ(record().at("P").requires_ids, std::vector<std::string>{});
}

TEST_F(ContentInstall, BadFilesNeverLand) {
  auto odd = mod("A", "VA");
  // From the mods folder this name would lead one level up, to x.jar in the game folder, which is
  // where the check below looks.
  odd.file_name = "../x.jar";
  modrinth.add(odd);
  EXPECT_EQ(error_of(install(kFabric, "A")), "Странное имя файла у мода");
  EXPECT_FALSE(fs::exists(game() / "x.jar"));

  const auto b = mod("B", "VB");
  modrinth.add(b);
  // The version was added first, so the catalogue still describes the good bytes while both hosts
  // now send others.
  modrinth.server.serve(ModrinthFixture::file_path(b), "damaged");
  modrinth.server.serve(ModrinthFixture::mirror_file_path(b), "damaged too");
  EXPECT_EQ(error_of(install(kFabric, "B")),
            "Файл скачался с ошибкой (не совпала контрольная сумма)");
  EXPECT_FALSE(fs::exists(game() / "mods" / b.file_name));
  // Neither of the two refused projects may leave an entry behind.
  EXPECT_TRUE(record().empty());
  // The mirror's good copy is taken after the host's bad one.
  modrinth.server.serve(ModrinthFixture::mirror_file_path(b), b.bytes);
  ASSERT_TRUE(install(kFabric, "B"));
  EXPECT_EQ(read_text(game() / "mods" / b.file_name), b.bytes);
}

TEST_F(ContentInstall, AFailedReinstallKeepsTheOldFile) {
  const auto v1 = mod("A", "V1", {}, 1);
  modrinth.add(v1);
  ASSERT_TRUE(install(kFabric, "A"));
  auto v2 = mod("A", "V2", {}, 2);
  // The later date makes V2 the default choice, so the reinstall really tries to replace V1.
  v2.date = "2024-09-01T00:00:00Z";
  modrinth.add(v2);
  modrinth.server.serve(ModrinthFixture::file_path(v2), "", 500);
  modrinth.server.serve(ModrinthFixture::mirror_file_path(v2), "", 500);
  EXPECT_EQ(error_of(install(kFabric, "A")), "Сервер ответил 500");
  // File and record must agree after the failure: both still say V1, so the mod keeps working.
  EXPECT_EQ(read_text(game() / "mods" / v1.file_name), v1.bytes);
  EXPECT_EQ(record().at("A").version_id, "V1");
}

TEST_F(ContentInstall, RecordedDependenciesAreNotFetchedAgain) {
  const auto a = mod("A", "VA", {"B", "C"}, 1), b = mod("B", "VB", {}, 2),
             c = mod("C", "VC", {}, 3);
  for (const auto& v : {a, b, c}) modrinth.add(v);
  // B and C are installed on their own first, so the record knows both before A asks for them.
  ASSERT_TRUE(install(kFabric, "B"));
  ASSERT_TRUE(install(kFabric, "C"));
  // The player switched C off; asking for A switches it back on.
  fs::rename(game() / "mods" / c.file_name, game() / "mods" / (c.file_name + ".disabled"));
  // Forgets the requests of the first two installs, so the count below belongs to A alone.
  modrinth.server.clear_requests();
  auto installed = install(kFabric, "A");
  ASSERT_TRUE(installed) << installed.error();
  // Dependencies already in the record are left out of the answer, even though C was switched back
  // on.
  EXPECT_EQ(*installed, std::vector<std::string>{"A"});
  EXPECT_TRUE(fs::exists(game() / "mods" / c.file_name));
  EXPECT_EQ(modrinth.server.hits(ModrinthFixture::api("/project/B/version")), 0u);
  // With one project installed the closing report uses the single form, not the counted one.
  EXPECT_EQ(progress_reports(app, "content").back()["key"], "progress.contentDone");
}

TEST_F(ContentInstall, ModLinksNameTheFilesOnDisk) {
  const auto a = mod("A", "VA", {"B"}, 1), b = mod("B", "VB", {}, 2);
  for (const auto& v : {a, b}) modrinth.add(v);
  ASSERT_TRUE(install(kFabric, "A"));
  // The record still says B-VB.jar, but the link has to name the file as it now lies on disk.
  fs::rename(game() / "mods" / b.file_name, game() / "mods" / (b.file_name + ".disabled"));
  auto answer = test::answer_of(app, "instance_mod_links", json{{"rowId", kFabric}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text,
            R"([{"projectId":"A","file":"A-VA.jar","requires":["B"],"dependency":false},)"
            R"({"projectId":"B","file":"B-VB.jar.disabled","requires":[],"dependency":true}])");
}

TEST_F(ContentInstall, ModLinksCompleteMissingRequirementsOnce) {
  // 170 mods recorded without "requires" (two share a version), one resource pack, one mod
  // whose file is gone and one switched off.
  InstalledContent content;
  // "V" and three digits take four characters plus the terminator, so eight bytes are enough for
  // V000 to V169.
  char id[8];
  for (int i = 0; i < 170; ++i) {
    std::snprintf(id, sizeof id, "V%03d", i);
    // requires_ids stays unset here. That means "not asked yet" and is what makes the launcher
    // turn to the catalogue.
    InstalledEntry e{.version_id = id, .file_name = std::string(id) + ".jar", .folder = "mods"};
    content[std::string("P") + id] = e;
    write_text(game() / "mods" / e.file_name, "jar");
  }
  // Shares V005 with project PV005, so 171 mods have only 170 distinct versions to ask about.
  content["Twin"] = {.version_id = "V005", .file_name = "twin.jar", .folder = "mods"};
  write_text(game() / "mods/twin.jar", "jar");
  content["Pack"] = {.version_id = "RP1", .file_name = "p.zip", .folder = "resourcepacks"};
  write_text(game() / "resourcepacks/p.zip", "zip");
  fs::remove(game() / "mods/V007.jar");
  fs::rename(game() / "mods/V008.jar", game() / "mods/V008.jar.disabled");
  ASSERT_TRUE(save_installed_content(game(), content));

  // Every fourth version needs two projects; V169 the catalogue does not know.
  modrinth.server.handle(ModrinthFixture::api("/versions"),
                         [](const httplib::Request& req, httplib::Response& res) {
                           json answer = json::array();
                           for (const auto& v : json::parse(req.get_param_value("ids"))) {
                             const std::string vid = v;
                             if (vid == "V169") continue;
                             json deps = json::array();
                             // V004 gives 4 and 4 % 4 == 0, so it needs LIB and API. V005 gives 1
                             // and needs nothing. The optional OPT must not appear among the
                             // requirements.
                             if (std::stoi(vid.substr(1)) % 4 == 0)
                               deps = {{{"project_id", "LIB"}, {"dependency_type", "required"}},
                                       {{"project_id", "OPT"}, {"dependency_type", "optional"}},
                                       {{"project_id", "API"}, {"dependency_type", "required"}}};
                             answer.push_back({{"id", vid}, {"dependencies", deps}});
                           }
                           res.set_content(answer.dump(), "application/json");
                         });
  auto links = mod_links(" " + std::string(kFabric) + " ");
  ASSERT_TRUE(links) << links.error();
  const auto asked = modrinth.server.requests(ModrinthFixture::api("/versions"));
  ASSERT_EQ(asked.size(), 3u);
  std::vector<std::size_t> sizes;
  std::vector<std::string> firsts;
  for (const auto& r : asked) {
    // The target is still encoded, so the list is cut out after "ids=" and decoded before it is
    // parsed.
    const json ids =
        json::parse(httplib::detail::decode_url(r.target.substr(r.target.find("ids=") + 4), true));
    sizes.push_back(ids.size());
    firsts.push_back(ids.front());
  }
  // 170 versions in batches of at most 80 make 80 + 80 + 10. Asking for the twin's version twice
  // would make the last one 11.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{80, 80, 10}));
  EXPECT_EQ(firsts, (std::vector<std::string>{"V000", "V080", "V160"}));

  ASSERT_EQ(links->size(), 170u);  // 171 mods, one of them without its file
  std::map<std::string, nlohmann::ordered_json> by_project;
  for (const auto& l : *links) by_project[l["projectId"]] = l;
  // Required projects keep the order in which the catalogue names them, and the optional one
  // between them is left out.
  EXPECT_EQ(
      by_project["PV004"].dump(),
      R"({"projectId":"PV004","file":"V004.jar","requires":["LIB","API"],"dependency":false})");
  EXPECT_EQ(by_project["PV008"]["file"], "V008.jar.disabled");
  // One answer serves both projects that share the version.
  EXPECT_EQ(by_project["Twin"]["requires"], by_project["PV005"]["requires"]);
  EXPECT_FALSE(by_project.contains("PV007"));
  EXPECT_FALSE(by_project.contains("Pack"));
  const auto saved = record();
  EXPECT_EQ(saved.at("PV007").requires_ids, std::vector<std::string>{});  // file gone, still asked
  // A version the catalogue does not know is recorded as needing nothing, otherwise it would be
  // asked about on every call.
  EXPECT_EQ(saved.at("PV169").requires_ids, std::vector<std::string>{});
  EXPECT_EQ(saved.at("PV008").requires_ids, (std::vector<std::string>{"LIB", "API"}));
  // Resource packs are not asked about, so their entry stays without the list.
  EXPECT_FALSE(saved.at("Pack").requires_ids);

  // Once recorded, nothing is asked and nothing written again.
  const std::string text = read_text(game() / ".vorn/content.json");
  // The count of requests stays at the 3 from before, and the record's text does not change.
  ASSERT_TRUE(instance_mod_links(kFabric));
  EXPECT_EQ(modrinth.server.requests(ModrinthFixture::api("/versions")).size(), 3u);
  EXPECT_EQ(read_text(game() / ".vorn/content.json"), text);
}

TEST_F(ContentInstall, ModLinksStandWhenTheCatalogueFails) {
  InstalledContent content;
  // A has no recorded requirements while B has them, so one entry is still open when the catalogue
  // fails.
  content["A"] = {.version_id = "VA", .file_name = "a.jar", .folder = "mods", .dependency = true};
  content["B"] = {.version_id = "VB",
                  .file_name = "b.jar",
                  .folder = "mods",
                  .requires_ids = std::vector<std::string>{"A"}};
  for (const char* f : {"a.jar", "b.jar"}) write_text(game() / "mods" / f, "jar");
  ASSERT_TRUE(save_installed_content(game(), content));
  const std::string text = read_text(game() / ".vorn/content.json");
  modrinth.server.serve(ModrinthFixture::api("/versions"), "fail", 500);
  modrinth.server.serve(ModrinthFixture::mirror_api("/versions"), "fail", 500);
  auto links = instance_mod_links(kFabric);
  ASSERT_TRUE(links) << links.error();
  // The failure does not spoil the answer: A is shown with an empty list and B with what was
  // recorded.
  EXPECT_EQ(links->dump(),
            R"([{"projectId":"A","file":"a.jar","requires":[],"dependency":true},)"
            R"({"projectId":"B","file":"b.jar","requires":["A"],"dependency":false}])");
  // The empty list shown for A must not be saved, or it would pass for a real answer and A would
  // not be asked about again.
  EXPECT_EQ(read_text(game() / ".vorn/content.json"), text);
  EXPECT_EQ(modrinth.server.hits(ModrinthFixture::api("/versions")), 1u);
  // Still without "requires": asked again on the next call.
  ASSERT_TRUE(instance_mod_links(kFabric));
  EXPECT_EQ(modrinth.server.hits(ModrinthFixture::api("/versions")), 2u);
  EXPECT_EQ(error_of(mod_links(" ")), "Пустой id");
}

TEST_F(ContentInstall, AnUnreadableRecordIsKeptAside) {
  const auto a = mod("A", "VA");
  modrinth.add(a);
  // The versionId is a number where text is expected, which makes the whole record unreadable.
  write_text(game() / ".vorn/content.json", R"({"projects": {"x": {"versionId": 1}}})");
  ASSERT_TRUE(install(kFabric, "A"));
  EXPECT_EQ(record().size(), 1u);
  int aside = 0;
  // The old text is kept byte for byte under a new name, once, so what it held is not lost when
  // the fresh record is written.
  for (const auto& e : fs::directory_iterator(game() / ".vorn"))
    if (e.path().filename().string().starts_with("content.json.broken-")) {
      ++aside;
      EXPECT_EQ(read_text(e.path()), R"({"projects": {"x": {"versionId": 1}}})");
    }
  EXPECT_EQ(aside, 1);
}

TEST_F(ContentInstall, DatapacksGoAsModsOrIntoAWorld) {
  // Project D is published both as a mod and as a data pack, so the instance decides which is
  // used. N exists only for 1.19.2 and fits neither row.
  auto as_mod = mod("D", "DM");
  auto as_pack = mod("D", "DP");
  as_pack.file_name = "d.zip";
  as_pack.bytes = pack_zip("d");
  as_pack.loaders = {"datapack"};
  auto elsewhere = mod("N", "N1");
  elsewhere.game_versions = {"1.19.2"};
  for (const auto& v : {as_mod, as_pack, elsewhere}) modrinth.add(v);
  for (const char* w : {"Gamma", "alpha", "Beta"})
    write_text(game("1.20.1") / "saves" / w / "level.dat", "x");
  // Neither folder counts as a world: one has no level.dat, and in the other that name belongs to
  // a folder.
  fs::create_directories(game("1.20.1") / "saves/no-level");
  fs::create_directories(game("1.20.1") / "saves/folder-level/level.dat");

  // The row has a loader and D has a version for it, so no world needs to be chosen.
  EXPECT_EQ(call(app, "datapack_plan", json{{"rowId", kFabric}, {"projectId", " D "}}.dump()).text,
            R"({"mode":"mod"})");
  auto plan = datapack_plan("1.20.1", "D");
  ASSERT_TRUE(plan);
  // Worlds are sorted without regard to case. Plain byte order would put "alpha" last, after
  // "Beta" and "Gamma".
  EXPECT_EQ(plan->dump(), R"({"mode":"world","worlds":["alpha","Beta","Gamma"]})");
  plan = datapack_plan("1.20.1", "N");
  ASSERT_TRUE(plan);
  // Having no fitting version is a normal plan with a reason, not an error.
  EXPECT_EQ(plan->dump(),
            R"({"mode":"unavailable","reason":"Нет подходящей версии для Minecraft 1.20.1"})");

  EXPECT_EQ(error_of(datapack_install(app, "1.20.1", "D", "Delta")),
            "Такого мира нет в этой сборке");
  auto installed = datapack_install(app, "1.20.1", "D", "alpha");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(game("1.20.1") / "saves/alpha/datapacks/d.zip"), as_pack.bytes);
  const auto entry = record("1.20.1").at("D");
  EXPECT_EQ(entry.folder, "saves/alpha/datapacks");
  // A data pack's requirements stay unset, unlike the empty list a resource pack gets.
  EXPECT_FALSE(entry.requires_ids);
  EXPECT_EQ(progress_reports(app, "content").back()["key"], "progress.datapackDone");
  // Without a world, or with an empty one, it is the mod.
  ASSERT_TRUE(datapack_install(app, kFabric, "D", std::nullopt));
  EXPECT_EQ(read_text(game() / "mods" / as_mod.file_name), as_mod.bytes);
  // The record still names the file, so the next install has to notice that it is gone and put it
  // back.
  fs::remove(game() / "mods" / as_mod.file_name);
  auto as_mod_again = datapack_install(app, kFabric, "D", "");
  ASSERT_TRUE(as_mod_again) << as_mod_again.error();
  EXPECT_EQ(*as_mod_again, std::vector<std::string>{"D"});
  EXPECT_EQ(read_text(game() / "mods" / as_mod.file_name), as_mod.bytes);
  // A failure of the mod way is told as the data pack's.
  EXPECT_EQ(error_of(datapack_install(app, "1.20.1", "N", "")),
            "Моды не работают в обычной версии без загрузчика — выбери сборку с Fabric, Forge, "
            "NeoForge или Quilt.");
  EXPECT_EQ(progress_reports(app, "content").back()["key"], "progress.datapackFailed");
}

TEST_F(ContentInstall, ADatapackLandsInItsWorldAndNeverOverAnotherFile) {
  auto pack = mod("D", "DP1");
  // The file name is fixed because the rest of the test turns on versions and strangers' files
  // that share it.
  pack.file_name = "d.zip";
  pack.bytes = pack_zip("d", 512, 1);
  pack.loaders = {"datapack"};
  modrinth.add(pack);
  const fs::path saves = game("1.20.1") / "saves";
  for (const char* w : {"World 1", "World 2"}) write_text(saves / w / "level.dat", "x");

  // Row and project are sent with blanks and trimmed by the command. The world has to match a
  // folder name exactly.
  auto installed = installed_ids(
      call(app, "datapack_install",
           json{{"rowId", " 1.20.1 "}, {"projectId", " D "}, {"world", "World 1"}}.dump()));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, std::vector<std::string>{"D"});
  EXPECT_EQ(read_text(saves / "World 1/datapacks/d.zip"), pack.bytes);
  const std::string text = read_text(game("1.20.1") / ".vorn/content.json");
  // The saved entry has no "requires" key at all, and its loader is null because a data pack does
  // not depend on one.
  EXPECT_NE(text.find(R"("D": {
      "versionId": "DP1",
      "fileName": "d.zip",
      "folder": "saves/World 1/datapacks",
      "dependency": false,
      "gameVersion": "1.20.1",
      "loader": null
    })"),
            std::string::npos)
      << text;
  auto reports = progress_reports(app, "content");
  // One report before the work and one after. The first is indeterminate, with no progress to
  // count yet.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], json({{"key", "progress.datapackPutting"},
                              {"params", {{"world", "World 1"}}},
                              {"variant", "indeterminate"},
                              {"done", 0},
                              {"total", 1}}));
  EXPECT_EQ(reports[1]["key"], "progress.datapackDone");

  // Names are compared as they are.
  EXPECT_EQ(error_of(datapack_install(app, "1.20.1", "D", "world 1")),
            "Такого мира нет в этой сборке");
  EXPECT_EQ(progress_reports(app, "content").back()["params"],
            json({{"error", "Такого мира нет в этой сборке"}}));

  // A newer build of the pack under the same name replaces the project's own file.
  auto newer = pack;
  newer.id = "DP2";
  newer.bytes = pack_zip("d", 512, 2);
  newer.date = "2024-09-01T00:00:00Z";
  modrinth.add(newer);
  // The name is taken, but the record says by this same project, so the file may be replaced.
  ASSERT_TRUE(datapack_install(app, "1.20.1", "D", "World 1"));
  EXPECT_EQ(read_text(saves / "World 1/datapacks/d.zip"), newer.bytes);

  // The player's own d.zip in the other world stays, and so does a d.part of theirs.
  write_text(saves / "World 2/datapacks/d.zip", "players own pack");
  // A download that used d.part as its temporary name would destroy this file.
  write_text(saves / "World 2/datapacks/d.part", "players own part");
  EXPECT_EQ(error_of(datapack_install(app, "1.20.1", "D", "World 2")),
            "В этом мире уже лежит другой файл с именем d.zip — убери его и попробуй ещё раз");
  EXPECT_EQ(read_text(saves / "World 2/datapacks/d.zip"), "players own pack");
  // The refusal must not move the record to the second world.
  EXPECT_EQ(record("1.20.1").at("D").folder, "saves/World 1/datapacks");
  fs::remove(saves / "World 2/datapacks/d.zip");
  ASSERT_TRUE(datapack_install(app, "1.20.1", "D", "World 2"));
  EXPECT_EQ(read_text(saves / "World 2/datapacks/d.zip"), newer.bytes);
  EXPECT_EQ(read_text(saves / "World 2/datapacks/d.part"), "players own part");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(saves / "World 2/datapacks"))
    left.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before comparing. Two names
  // also prove that no temporary file was left behind.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"d.part", "d.zip"}));
  // The record follows the second world; the first world's file stays.
  EXPECT_EQ(record("1.20.1").at("D").folder, "saves/World 2/datapacks");
  EXPECT_EQ(read_text(saves / "World 1/datapacks/d.zip"), newer.bytes);
  // The same bytes already there count as landed.
  ASSERT_TRUE(datapack_install(app, "1.20.1", "D", "World 1"));
}

}  // namespace
}  // namespace vorn
