// Installing catalogue modpacks into new instances, the pack's version list and the icons of
// pack instances, through the real dispatcher against the loopback catalogue.
#include "launcher/modpacks/modpack.h"

#include <gtest/gtest.h>

#include "core/archive.h"
#include "core/hash.h"
#include "launcher/base/operation_cancel.h"
#include "launcher/base/storage.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instances.h"
#include "support/commands.h"
#include "support/modpack_world.h"
#include "support/peak_memory.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using test::make_mrpack;
using test::pack_file;
using test::PackEntry;
using test::PackRelease;
using test::read_text;

// A test publishes a pack on the loopback server, runs the install command and then looks at the
// answer, the events, the requests and the folders. Tests that go through several cases keep the
// same world, so installed versions, copies and served files carry over from one round to the
// next; mark() and clear_requests() limit the checks to the current round.
class ModpackInstall : public ::testing::Test {
 protected:
  cmd::Answer install(const json& args = {
                          {"projectId", "P1"}, {"title", "T"}, {"versionId", "V1"}}) {
    return test::call(w.app, "modpack_install", args.dump());
  }
  // A pack's index with the Fabric 1.20.1 dependencies and these files.
  static json index(const json& files, const std::string& name = "Pack") {
    return {{"formatVersion", 1},
            {"game", "minecraft"},
            {"versionId", "1.2.3"},
            {"name", name},
            {"files", files},
            {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.7"}}}};
  }
  void publish(const json& idx, const std::vector<PackEntry>& entries = {}) {
    w.publish_pack(PackRelease{.bytes = make_mrpack(idx, entries)});
  }
  // An unreadable manifest counts as 99 copies, so a check for zero fails instead of passing by
  // accident.
  std::size_t copies() const {
    auto m = load_instances_manifest();
    return m ? m->copies.size() : 99;
  }
  // A refused install may not have created the folder at all, so a missing one counts as empty.
  bool instances_folder_empty() const {
    const fs::path dir = w.games / "home/_instances";
    return !fs::exists(dir) || fs::is_empty(dir);
  }
  // The "modpack" progress reports since the last mark(), without the ticker's re-sends.
  std::vector<json> reports() const {
    std::vector<json> out;
    const auto events = w.app.events();
    for (std::size_t i = mark_; i < events.size(); ++i) {
      const auto& e = events[i];
      if (e.name != "console-progress" || e.payload.value("phase", "") != "modpack") continue;
      // The parameters go through text because the event holds an ordered JSON value, while the
      // tests compare plain ones, where key order does not matter. Absent parameters become null.
      json r = {{"key", e.payload.value("key", "")},
                {"params", json::parse(e.payload.value("params", ordered_json()).dump())},
                {"variant", e.payload.value("variant", "")},
                {"done", e.payload.value("done", 0)},
                {"total", e.payload.value("total", 0)}};
      // Only neighbouring repeats are merged. Two reports with the same key but another count, 1
      // of 2 and 2 of 2, both stay.
      if (out.empty() || out.back() != r) out.push_back(std::move(r));
    }
    return out;
  }
  // Call it before each round of a loop, or the reports of earlier rounds are read as well.
  void mark() { mark_ = w.app.events().size(); }
  // The answer failed with `error`, which the interface also heard and the log kept, and left
  // no instance.
  void refused_cleanly(const cmd::Answer& a, const std::string& error) {
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, error);
    // A cancelled install is exempt from the log check. The expected line contains the title T, so
    // a test that uses this helper has to install under that title.
    if (error != "Отменено") {
      EXPECT_NE(read_text(*logs_dir() / "latest.log").find("Сборка «T» не поставилась: " + error),
                std::string::npos);
    }
    const auto r = reports();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back()["key"], "progress.modpackFailed");
    EXPECT_EQ(r.back()["params"], json({{"error", error}}));
    // Zero copies in the whole world, not just none from this attempt: the helper cannot be used
    // after an install in the same test has succeeded.
    EXPECT_EQ(copies(), 0u);
    EXPECT_TRUE(instances_folder_empty());
  }
  std::string fabric_profile() const {
    return read_text(w.games / "versions/1.20.1-fabric/1.20.1-fabric.json");
  }

  test::ModpackWorld w;
  std::size_t mark_ = 0;
};

TEST_F(ModpackInstall, InstallsFilesAndOverridesIntoANewCopy) {
  const std::string x = test::mod_jar("x", 300, std::nullopt, 1);
  const std::string y = test::mod_jar("y", 300, std::nullopt, 2);
  const std::string u = test::mod_jar("u", 300, std::nullopt, 3);
  const json y_entry = pack_file("mods/y.jar", y, w.host_file("data/Y/versions/1/y.jar", y));
  // The index lists three files, but u.jar is unsupported on the client and must not be fetched.
  // Among the overrides, the client entry for config/a.txt comes after the common one and replaces
  // "O" with "C". The two entries that climb out with ".." are left out without failing the
  // install, whereas such a path among the index files refuses the whole pack. The last entry is
  // stored in the archive as a symbolic link.
  publish(index(json::array({pack_file("mods/x.jar", x, w.host_file("data/X/versions/1/x.jar", x)),
                             y_entry,
                             pack_file("mods/u.jar", u, w.host_file("data/U/versions/1/u.jar", u),
                                       {{"client", "unsupported"}, {"server", "required"}})})),
          {{"overrides/config/a.txt", "O"},
           {"client-overrides/config/a.txt", "C"},
           {"server-overrides/s.txt", "S"},
           {"overrides\\mods\\b.jar", "B"},
           {"overrides/../evil", "E"},
           {"overrides/..\\evil2", "E"},
           {"overrides/mods/evil-link", "/etc/passwd", true}});
  w.serve_project_icon("P1", "https://icons.example.org/p1.png");

  const auto a = install();
  ASSERT_TRUE(a.ok) << a.text;
  const json answer = json::parse(a.text);
  const std::string row = answer["rowId"];
  // Compared as text, which fixes the order of the fields and shows that skippedAssets is absent
  // when no game file was missed.
  EXPECT_EQ(a.text,
            R"({"rowId":")" + row + R"(","label":"Pack 1.2.3","versionId":"1.20.1-fabric"})");

  const fs::path folder = *instances_copies_dir(std::nullopt, row);
  EXPECT_EQ(test::instance_files(folder),
            (std::map<std::string, std::string>{{"config/a.txt", "C"},
                                                {"mods/b.jar", "B"},
                                                {"mods/evil-link", "/etc/passwd"},
                                                {"mods/x.jar", x},
                                                {"mods/y.jar", y}}));
  // The link entry became an ordinary file whose content is the link's target text. Reading it
  // back is not enough to prove that, hence the check on the file type.
  EXPECT_FALSE(fs::is_symlink(folder / "mods/evil-link"));
  EXPECT_FALSE(fs::exists(folder.parent_path() / "evil"));
  EXPECT_FALSE(fs::exists(folder.parent_path() / "evil2"));
  EXPECT_FALSE(fs::exists(folder / ".vorn/pack-staging"));
  EXPECT_EQ(read_text(folder / ".vorn/modpack.json"),
            R"({"name":"Pack","projectId":"P1","versionId":"V1"})");
  const auto copy = find_instance_copy(row);
  // Two layers: the lookup itself may fail, and a lookup that works may find no such row. Both
  // have to be ruled out before the copy is read.
  ASSERT_TRUE(copy && *copy);
  EXPECT_EQ((*copy)->label, "Pack 1.2.3");
  EXPECT_EQ((*copy)->icon_url, "https://icons.example.org/p1.png");

  // The pack's own loader build, not the newest one the meta service lists first.
  EXPECT_NE(fabric_profile().find("net.fabricmc:fabric-loader:0.15.7"), std::string::npos);

  std::vector<std::string> keys;
  for (const auto& r : reports()) keys.push_back(r["key"]);
  // The game version is installed after the pack is downloaded and before its files are.
  // modpackFiles appears twice because x.jar and y.jar are each counted when done.
  EXPECT_EQ(keys, (std::vector<std::string>{"progress.modpackDownloading",
                                            "progress.installingMinecraft", "progress.modpackFiles",
                                            "progress.modpackFiles", "progress.modpackDone"}));
  EXPECT_EQ(reports().front()["params"], json({{"title", "T"}}));
  EXPECT_EQ(reports().back()["params"], json({{"name", "Pack 1.2.3"}}));
  // Only the two client files were fetched; the staged pack is gone.
  EXPECT_EQ(w.file_requests().size(), 2u);
  // The folder for downloaded packs may stay, but nothing may be left in it.
  EXPECT_TRUE(fs::is_empty(*launcher_dir() / "modpacks"));
}

// Game files the server does not give do not stop the pack (the game starts without them),
// and the answer says how many, as an install's own answer does.
TEST_F(ModpackInstall, TheAnswerCountsGameFilesTheServerDidNotGive) {
  // The index describes two sounds with correct digests and sizes, but the server has no such
  // files, so both downloads fail and the answer has to say 2.
  json objects = json::object();
  for (const char* body : {"sound-a", "sound-b"})
    objects[std::string("minecraft/sounds/") + body + ".ogg"] = {
        {"hash", core::sha1_hex(body)}, {"size", std::string(body).size()}};
  test::write_text(w.games / "assets/indexes/fake.json", json{{"objects", objects}}.dump());
  publish(index(json::array()), {{"overrides/options.txt", "fov:1.0\n"}});

  const auto a = install();
  ASSERT_TRUE(a.ok) << a.text;
  const json answer = json::parse(a.text);
  // The row id is made during the install and cannot be known beforehand, so it is copied from the
  // answer; the other fields are really compared.
  EXPECT_EQ(answer, json({{"rowId", answer["rowId"]},
                          {"label", "Pack 1.2.3"},
                          {"versionId", "1.20.1-fabric"},
                          {"skippedAssets", 2}}));
  const std::string row = answer["rowId"];
  EXPECT_TRUE(fs::exists(*instances_copies_dir(std::nullopt, row) / "options.txt"));
}

TEST_F(ModpackInstall, ThePacksLoaderBuildIsInstalledUnlessANewerOneIsThere) {
  struct Case {
    std::string wanted, installed_after;
  };
  // An older build is replaced; a newer one stays, as other instances may rely on it.
  const Case cases[] = {{"0.15.7", "0.15.7"}, {"0.16.5", "0.16.5"}, {"0.15.7", "0.16.5"}};
  // The order of the rows matters, as the rounds share one games folder. The first installs
  // 0.15.7, the second replaces it with 0.16.5, and the third asks for 0.15.7 again but has to
  // leave 0.16.5 in place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted + " -> " + c.installed_after);
    json idx = index(json::array());
    idx["dependencies"]["fabric-loader"] = c.wanted;
    publish(idx);
    const auto a = install();
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_NE(fabric_profile().find("net.fabricmc:fabric-loader:" + c.installed_after),
              std::string::npos);
  }
}

TEST_F(ModpackInstall, ALaterOverrideEntryWinsAndNoFilesStillExtractsOverrides) {
  // The client entry comes first here, the reverse of the usual order, and the common one still
  // wins. So the position in the archive decides, not the folder an entry comes from.
  publish(index(json::array(), "   "),
          {{"client-overrides/config/a.txt", "C"},
           {"overrides/config/a.txt", "O"},
           {"overrides/options.txt", "key_key.jump:key.keyboard.j\n"}});
  // The title is trimmed before it goes into the label, and a versionId of blanks does not fail
  // the install.
  const auto a = install({{"projectId", "P1"}, {"title", " Titled "}, {"versionId", " "}});
  ASSERT_TRUE(a.ok) << a.text;
  const json answer = json::parse(a.text);
  EXPECT_EQ(answer["label"], "Titled 1.2.3");  // a blank name takes the title
  const fs::path folder = *instances_copies_dir(std::nullopt, answer["rowId"].get<std::string>());
  EXPECT_EQ(read_text(folder / "config/a.txt"), "O");
  // With no files in the index there is nothing to count, so this step is not reported at all.
  for (const auto& r : reports()) EXPECT_NE(r["key"], "progress.modpackFiles");
}

TEST_F(ModpackInstall, RefusesAStrangePathBeforeAnythingIsWritten) {
  const std::string bytes = test::mod_jar("m");
  const std::string url = w.host_file("data/M/versions/1/m.jar", bytes);
  for (const std::string path : {"../x", "mods/../../x", "/etc/x", "C:/x", "C:x", ""}) {
    SCOPED_TRACE(path);
    mark();
    w.server().clear_requests();
    // A good file stands before the strange one. That no file is requested shows that the whole
    // index is checked before the first download, not each path when its turn comes.
    publish(
        index(json::array({pack_file("mods/ok.jar", bytes, url), pack_file(path, bytes, url)})));
    refused_cleanly(install(), "Странный путь в сборке: " + path);
    EXPECT_TRUE(w.file_requests().empty());
    // Refused before the version install: nothing of it was written either.
    EXPECT_FALSE(fs::exists(w.games / "versions/1.20.1-fabric"));
  }
  // These are places further up. From a copy's folder, "../x" would land in home/_instances/x,
  // which refused_cleanly() covers by requiring an empty instances folder.
  EXPECT_FALSE(fs::exists(w.games / "home/x"));
  EXPECT_FALSE(fs::exists(w.games / "x"));
}

TEST_F(ModpackInstall, EveryFileIsCheckedBeforeItIsMovedIntoPlace) {
  const std::string bytes = test::mod_jar("m", 400);
  struct Case {
    std::string name;
    std::function<json(const std::string& url)> entry;
    std::function<void()> serve;
    std::string error;
  };
  const std::string url = "https://cdn.modrinth.com/data/M/versions/1/m.jar";
  // Despite its name, mirror_path() gives the path under which the loopback server answers for the
  // main address: /cdn.modrinth.com/data/M/versions/1/m.jar. The second address is the one spelled
  // out in the next constant.
  const std::string path = test::FixtureServer::mirror_path(url);
  const std::string mirror = "/mirror.deradarede.org/data/M/versions/1/m.jar";
  const std::string checksum = "mods/m.jar: Файл скачался с ошибкой (не совпала контрольная сумма)";
  const Case cases[] = {
      {"wrong bytes on main and mirror", [&](auto& u) { return pack_file("mods/m.jar", bytes, u); },
       [&] {
         w.server().serve(path, bytes).corrupt(path);
         w.server().serve(mirror, bytes).corrupt(mirror);
       },
       checksum},
      {"sha1 right, sha512 wrong",
       [&](auto& u) {
         json e = pack_file("mods/m.jar", bytes, u);
         // 128 hex digits is the right length for a sha512, so the entry passes the check made
         // before downloading and fails when the fetched bytes are compared. The matching sha1
         // must not be enough.
         e["hashes"]["sha512"] = std::string(128, 'a');
         return e;
       },
       [&] {
         w.server().serve(path, bytes);
         w.server().serve(mirror, bytes);
       },
       checksum},
      // The mirror's 404 says nothing of what went wrong: the first address's fault is told.
      {"wrong bytes on main, missing on the mirror",
       [&](auto& u) { return pack_file("mods/m.jar", bytes, u); },
       [&] { w.server().serve(path, bytes).corrupt(path); }, checksum},
      {"size wrong",
       [&](auto& u) {
         json e = pack_file("mods/m.jar", bytes, u);
         // Both digests are right and the size alone is one byte off, so the message has to name
         // the size and not the checksum.
         e["fileSize"] = bytes.size() + 1;
         return e;
       },
       [&] {
         w.server().serve(path, bytes);
         w.server().serve(mirror, bytes);
       },
       "mods/m.jar: Файл скачался с ошибкой (не совпал размер)"},
      {"missing on main and mirror", [&](auto& u) { return pack_file("mods/m.jar", bytes, u); },
       [&] {
         w.server().remove(path);
         w.server().remove(mirror);
       },
       "mods/m.jar: Сервер ответил 404"},
      {"only an http address",
       [&](auto&) {
         // The host is an allowed one, but the scheme is not, so no address is left to try. The
         // error therefore names no server status.
         return pack_file("mods/m.jar", bytes, "http://cdn.modrinth.com/data/M/versions/1/m.jar");
       },
       [&] { w.server().serve(path, bytes); }, "mods/m.jar: Не удалось скачать файл"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    // Both addresses are emptied before each case sets up its own. Otherwise the row with nothing
    // on the mirror would find the good file served there by the row before it.
    w.server().remove(path).remove(mirror);
    c.serve();
    publish(index(json::array({c.entry(url)})));
    refused_cleanly(install(), c.error);
  }
  // The game version was installed once a pack got that far, and it stays.
  EXPECT_TRUE(fs::exists(w.games / "versions/1.20.1-fabric/1.20.1-fabric.json"));
  // Shows that the main address was really asked, so the failures above do not come from a file
  // that was never requested.
  EXPECT_TRUE(w.server().requests("/cdn.modrinth.com/data/M/versions/1/m.jar").size() > 0);
}

TEST_F(ModpackInstall, EveryFileNeedsBothDigestsAndAHostThePackFormatAllows) {
  const std::string bytes = test::mod_jar("m", 400);
  const std::string url = w.host_file("data/M/versions/1/m.jar", bytes);
  // The file is really there with the right bytes, so the refusal of this host comes from the host
  // rule and not from a failed download.
  w.server().serve("/files.example.org/m.jar", bytes);
  const std::string no_digest = "mods/m.jar: в сборке нет контрольной суммы файла (sha1 и sha512)";
  struct Case {
    std::string name;
    std::function<void(json&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"no sha1", [](json& e) { e["hashes"].erase("sha1"); }, no_digest},
      {"sha1 a number", [](json& e) { e["hashes"]["sha1"] = 5; }, no_digest},
      {"no sha512", [](json& e) { e["hashes"].erase("sha512"); }, no_digest},
      {"sha1 cut short",
       [](json& e) { e["hashes"]["sha1"] = e["hashes"]["sha1"].get<std::string>().substr(1); },
       no_digest},
      {"no hashes", [](json& e) { e.erase("hashes"); }, no_digest},
      {"another host", [](json& e) { e["downloads"] = {"https://files.example.org/m.jar"}; },
       "mods/m.jar: Не удалось скачать файл"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    w.server().clear_requests();
    json entry = pack_file("mods/m.jar", bytes, url);
    c.change(entry);
    // The first file is in order. Since it is not fetched either, the digests and hosts of all
    // entries must be checked before any download starts.
    publish(index(json::array({pack_file("mods/ok.jar", bytes, url), entry})));
    refused_cleanly(install(), c.error);
    // Refused before anything was fetched or installed.
    EXPECT_TRUE(w.file_requests().empty());
    EXPECT_TRUE(w.server().requests("/files.example.org/m.jar").empty());
    EXPECT_FALSE(fs::exists(w.games / "versions/1.20.1-fabric"));
  }
}

// The .vorn folder at the top of an instance holds the launcher's records, so pack entries for it
// are dropped and the rest of the pack still installs. The spelling makes no difference:
// backslashes and "./.vorn" are caught too. A folder of the same name deeper down, as in
// config/.vorn, belongs to the pack and is kept.
TEST_F(ModpackInstall, APackNeverWritesTheLaunchersOwnRecords) {
  const std::string bytes = test::mod_jar("m", 400);
  const std::string url = w.host_file("data/M/versions/1/m.jar", bytes);
  publish(index(json::array(
              {pack_file(".vorn/export.json", bytes, url), pack_file("mods/m.jar", bytes, url)})),
          {{"overrides/.vorn/content.json",
            R"({"projects":{"AANobbMI":{"versionId":"v","fileName":"m.jar","folder":"mods"}}})"},
           {"client-overrides\\.vorn\\hashes.json", "{}"},
           {"overrides/./.vorn/modpack.json", "{}"},
           {"overrides/config/.vorn/keep.txt", "K"}});
  const auto a = install();
  ASSERT_TRUE(a.ok) << a.text;
  const fs::path folder =
      *instances_copies_dir(std::nullopt, json::parse(a.text)["rowId"].get<std::string>());
  std::vector<std::string> records;
  for (const auto& e : fs::directory_iterator(folder / ".vorn"))
    records.push_back(e.path().filename().string());
  // modpack.json is there because the installer writes its own; the content compared next is not
  // the "{}" that the pack carried.
  EXPECT_EQ(records, std::vector<std::string>{"modpack.json"});
  EXPECT_EQ(read_text(folder / ".vorn/modpack.json"),
            R"({"name":"Pack","projectId":"P1","versionId":"V1"})");
  EXPECT_EQ(read_text(folder / "config/.vorn/keep.txt"), "K");
  // One request, for mods/m.jar. The index entry for .vorn/export.json is not even downloaded.
  EXPECT_EQ(w.file_requests().size(), 1u);
}

TEST_F(ModpackInstall, PackBombsAreRefusedBeforeAnythingIsWritten) {
  const std::string bytes = test::mod_jar("m", 400);
  const std::string url = w.host_file("data/M/versions/1/m.jar", bytes);
  struct Case {
    std::string name;
    std::string pack;
    std::string error;  // a prefix
  };
  json huge = pack_file("mods/m.jar", bytes, url);
  huge["fileSize"] = std::uint64_t{1} << 60;
  // Sizes that add up to 2^64, which a sum that wraps round would take for nothing.
  constexpr std::uint64_t kHalf = (std::uint64_t{1} << 63) - 1;
  json wrapping = json::array();
  for (const auto& [path, size] : {std::pair{"mods/a.jar", kHalf}, std::pair{"mods/b.jar", kHalf},
                                   std::pair{"mods/c.jar", std::uint64_t{2}}}) {
    json f = pack_file(path, bytes, url);
    f["fileSize"] = size;
    wrapping.push_back(std::move(f));
  }
  const Case cases[] = {
      // A small archive whose override declares 3 GiB.
      {"an override of 3 GiB",
       test::with_declared_size(
           make_mrpack(index(json::array()), {{"overrides/saves/W/region/r.0.0.mca",
                                               std::string(std::size_t{1} << 20, '\0')}}),
           "overrides/saves/W/region/r.0.0.mca", 3u << 30),
       "Сборка подозрительно сжата: из архива в 1 МиБ получилось бы 3072 МиБ файлов"},
      {"a file larger than the disk", make_mrpack(index(json::array({huge})), {}),
       "Не хватает места на диске: сборке нужно "},
      {"overrides whose sizes wrap round",
       test::with_zip64_declared_sizes(
           make_mrpack(
               index(json::array()),
               {{"overrides/a.bin", "a"}, {"overrides/b.bin", "b"}, {"overrides/c.bin", "c"}}),
           {{"overrides/a.bin", kHalf}, {"overrides/b.bin", kHalf}, {"overrides/c.bin", 2}}),
       "Сборка подозрительно сжата: из архива в 1 МиБ получилось бы 17592186044416 МиБ файлов"},
      {"files whose sizes wrap round", make_mrpack(index(wrapping), {}),
       "Не хватает места на диске: сборке нужно 17592186044416 МиБ, свободно "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    w.server().clear_requests();
    w.publish_pack(PackRelease{.bytes = c.pack});
    // Reset once the pack is built and published, so that the bound applies to the install. It has
    // to refuse on the declared sizes, without unpacking the data.
    test::reset_peak_memory();
    const auto a = install();
    EXPECT_LT(test::peak_memory_bytes(), test::kBigInputMemoryBound);
    ASSERT_FALSE(a.ok);
    EXPECT_TRUE(a.text.starts_with(c.error)) << a.text;
    // The table holds just the start of the message, since the free space on the disk varies.
    // Passing the whole answer back in checks that the log and the final report carry exactly the
    // same text.
    refused_cleanly(a, a.text);
    EXPECT_TRUE(w.file_requests().empty());
    EXPECT_FALSE(fs::exists(w.games / "versions/1.20.1-fabric"));
  }
}

// The ratio to the archive spares a small pack: its overrides may unpack to 16 MiB whatever the
// archive weighs; a byte more is refused.
TEST_F(ModpackInstall, OverridesUnderTheFloorAreTakenWhateverTheArchiveWeighs) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    bool taken;
  };
  // The refused row has to come first: refused_cleanly() expects no copies at all, and the two
  // rows after it each leave one behind.
  const Case cases[] = {
      {"a byte past 16 MiB", {8 * kMiB, 8 * kMiB + 1}, false},
      {"a few MiB", {3 * kMiB}, true},
      {"16 MiB in two files", {8 * kMiB, 8 * kMiB}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PackEntry> entries;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      entries.push_back({"overrides/saves/W/region/r." + std::to_string(i) + ".0.mca",
                         std::string(c.sizes[i], '\0')});
    const std::string pack = make_mrpack(index(json::array()), entries);
    // A hundred times the archive has to stay below 16 MiB, which means an archive of at most
    // 167772 bytes. Zero bytes compress far enough for that. Without this check the larger packs
    // could be accepted on the ratio, and the floor would go untested.
    ASSERT_LT(pack.size() * 100, 16 * kMiB) << "the ratio alone would refuse it";
    mark();
    w.publish_pack(PackRelease{.bytes = pack});
    const auto a = install();
    if (!c.taken) {
      // One byte past 16 MiB is shown as 17 MiB, as the message rounds up; for the same reason the
      // tiny archive is shown as 1 MiB.
      refused_cleanly(a,
                      "Сборка подозрительно сжата: из архива в 1 МиБ получилось бы 17 МиБ файлов");
      continue;
    }
    ASSERT_TRUE(a.ok) << a.text;
    const fs::path folder =
        *instances_copies_dir(std::nullopt, json::parse(a.text)["rowId"].get<std::string>());
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      EXPECT_EQ(fs::file_size(folder / ("saves/W/region/r." + std::to_string(i) + ".0.mca")),
                c.sizes[i]);
  }
}

// The header declares 1024 bytes for an entry that holds 64 MiB. The check of declared sizes has
// nothing to object to, so the unpacking itself has to count what it writes and stop at the
// declared size. The memory bound shows that the entry is not inflated whole first.
TEST_F(ModpackInstall, AnOverrideLargerThanItsHeaderSaysIsStopped) {
  const std::string name = "overrides/saves/W/region/r.0.0.mca";
  w.publish_pack(PackRelease{
      .bytes = test::with_declared_size(
          make_mrpack(index(json::array()), {{name, std::string(std::size_t{64} << 20, '\0')}}),
          name, 1024)});
  test::reset_peak_memory();
  const auto a = install();
  EXPECT_LT(test::peak_memory_bytes(), test::kBigInputMemoryBound);
  refused_cleanly(a, core::entry_too_large_text(name, 1024));
}

TEST_F(ModpackInstall, TheMirrorServesWhatTheFileHostCannot) {
  const std::string bytes = test::mod_jar("m", 400);
  const std::string url = "https://cdn.modrinth.com/data/M/versions/1/m.jar";
  // The main address knows the file but answers with status 500, so the install has to move on to
  // the second address instead of giving up.
  w.server().serve(test::FixtureServer::mirror_path(url), bytes, 500);
  w.server().serve("/mirror.deradarede.org/data/M/versions/1/m.jar", bytes);
  publish(index(json::array({pack_file("mods/m.jar", bytes, url)})));
  const auto a = install();
  ASSERT_TRUE(a.ok) << a.text;
  const fs::path folder =
      *instances_copies_dir(std::nullopt, json::parse(a.text)["rowId"].get<std::string>());
  EXPECT_EQ(read_text(folder / "mods/m.jar"), bytes);
}

TEST_F(ModpackInstall, DownloadsEightAtATimeAndCountsEachFile) {
  json files = json::array();
  for (int i = 0; i < 30; ++i) {
    const std::string bytes = test::mod_jar("m" + std::to_string(i), 200, std::nullopt, i + 1);
    const std::string rel = "data/M/versions/1/m" + std::to_string(i) + ".jar";
    files.push_back(
        pack_file("mods/m" + std::to_string(i) + ".jar", bytes, w.host_file(rel, bytes)));
    // Each answer is held back by 100 ms so that the downloads overlap. With instant answers the
    // server might see one request at a time, and the limit would prove nothing.
    w.server().delay("/cdn.modrinth.com/" + rel, 100);
  }
  publish(index(files));
  w.server().reset_max_in_flight();
  ASSERT_TRUE(install().ok);
  // Eight is the ceiling; the next check rules out that the files were fetched one after another.
  EXPECT_LE(w.server().max_in_flight(), 8);
  EXPECT_GT(w.server().max_in_flight(), 1);
  std::vector<int> done;
  for (const auto& r : reports())
    if (r["key"] == "progress.modpackFiles") {
      EXPECT_EQ(r["total"], 30);
      EXPECT_EQ(r["params"]["name"], "Pack");
      done.push_back(r["done"]);
    }
  std::vector<int> expected(30);
  for (int i = 0; i < 30; ++i) expected[i] = i + 1;
  // Files finish in any order, but the counts have to arrive as 1, 2, 3 up to 30. If a worker
  // could raise the count and send its report after another worker had sent a higher one, 6 might
  // come before 5 and this would fail.
  EXPECT_EQ(done, expected);
  EXPECT_EQ(reports().back()["key"], "progress.modpackDone");
}

TEST_F(ModpackInstall, ACancelDuringTheDownloadsLeavesNoCopy) {
  const std::string bytes = test::mod_jar("m", 4000);
  const std::string url = w.host_file("data/M/versions/1/m.jar", bytes);
  w.server().handle("/cdn.modrinth.com/data/M/versions/1/slow.jar",
                    [&](const httplib::Request&, httplib::Response& res) {
                      // The cancel is raised from inside the server's handler, so it surely
                      // arrives while a download is under way. The pause that follows gives the
                      // installer time to notice it before this file is complete.
                      operation_cancel_requested.store(true);
                      std::this_thread::sleep_for(std::chrono::milliseconds(300));
                      res.set_content(bytes, "application/octet-stream");
                    });
  publish(index(json::array(
      {pack_file("mods/m.jar", bytes, url),
       pack_file("mods/slow.jar", bytes, "https://cdn.modrinth.com/data/M/versions/1/slow.jar")})));
  refused_cleanly(install(), "Отменено");
}

TEST_F(ModpackInstall, RefusalsTellWhatIsWrong) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    json args;
    std::string error;  // a prefix for the JSON reader's texts
  };
  const json v1 = {{"projectId", "P1"}, {"title", "T"}, {"versionId", "V1"}};
  const Case cases[] = {
      {"not a zip", [&] { w.publish_pack({.bytes = "not a zip at all"}); }, v1,
       "Файл сборки повреждён"},
      {"no index",
       [&] {
         w.publish_pack({.bytes = make_mrpack(nullptr, {{"a.txt", "a"}})});
       },
       v1, "Это не сборка Modrinth (нет modrinth.index.json)"},
      {"bad json",
       [&] {
         w.publish_pack({.bytes = make_mrpack(nullptr, {{"modrinth.index.json", "{"}})});
       },
       v1, "Не читается описание сборки: "},
      {"no minecraft",
       [&] {
         publish({{"name", "P"}, {"dependencies", {{"fabric-loader", "1"}}}});
       },
       v1, "В сборке не указана версия Minecraft"},
      {"minecraft a number",
       [&] {
         publish({{"dependencies", {{"minecraft", 1201}}}});
       },
       v1, "В сборке не указана версия Minecraft"},
      {"another project's version",
       [&] { publish(index(json::array())); },
       {{"projectId", "P2"}, {"title", "T"}, {"versionId", "V1"}},
       "Эта версия не от этой сборки"},
      {"no versions",
       [&] {
         w.server().serve_json(test::ModrinthFixture::api("/project/P1/version"), json::array());
       },
       {{"projectId", "P1"}, {"title", "T"}, {"versionId", nullptr}},
       "У сборки нет версий для скачивания"},
      {"no file",
       [&] {
         w.server().serve_json(test::ModrinthFixture::api("/version/V1"),
                               {{"id", "V1"}, {"project_id", "P1"}, {"files", json::array()}});
       },
       v1, "У сборки нет файла"},
  };
  // What one row serves stays on the server for the next, so each setup replaces the answer its
  // own case depends on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    c.setup();
    const auto a = test::call(w.app, "modpack_install", c.args.dump());
    ASSERT_FALSE(a.ok);
    EXPECT_TRUE(a.text.starts_with(c.error)) << a.text;
    refused_cleanly(a, a.text);
  }
}

TEST_F(ModpackInstall, WithoutAVersionTheFirstReleaseIsTaken) {
  // The two packs differ in their names, so the label at the end tells which of them was
  // installed.
  const std::string beta_pack = make_mrpack(index(json::array(), "Beta"), {});
  const std::string release_pack = make_mrpack(index(json::array(), "Release"), {});
  // Published first so that the file of V2 is on the server. The second call then puts V3 at the
  // head of the list, with V2 given as the entry after it.
  w.publish_pack({.version = "V2", .version_number = "2.0", .bytes = release_pack});
  // The list answers a beta first, then the release.
  w.publish_pack(
      {.version = "V3", .version_number = "3.0-beta", .version_type = "beta", .bytes = beta_pack},
      json::array({json::parse(R"({"id":"V2","project_id":"P1","version_number":"2.0",
                   "version_type":"release","files":[{"url":
                   "https://cdn.modrinth.com/data/P1/versions/V2/pack.mrpack","primary":true}]})")}));
  const auto a = install({{"projectId", "P1"}, {"title", "T"}});
  ASSERT_TRUE(a.ok) << a.text;
  // Both indexes carry the versionId 1.2.3, so the 2.0 in the label can only come from the
  // catalogue's version number.
  EXPECT_EQ(json::parse(a.text)["label"], "Release 2.0");
}

TEST_F(ModpackInstall, ALabelTooLongIsRefusedAfterTheVersionAndLeavesNoCopy) {
  // With the version number added the label would be 136 characters long. It is refused, not cut
  // to fit.
  publish(index(json::array(), std::string(130, 'a')));
  refused_cleanly(install(), "Некорректное имя сборки");
}

TEST_F(ModpackInstall, VersionsListKeepsTheCatalogueOrder) {
  // The entry without an id, the bare string and the one with an empty id are dropped, and so is
  // the 5 among the game versions. Missing fields become empty text or empty lists, except for the
  // version type, which becomes "release".
  w.server().serve_json(test::ModrinthFixture::api("/project/P1/version"), json::parse(R"([
    {"id":"B","name":"Bee","version_number":"2","game_versions":["1.20.1",5],"loaders":["fabric"],
     "date_published":"2024-02-01"},
    {"name":"no id"},
    "not an object",
    {"id":"A","version_type":"beta","version_number":"1"},
    {"id":""}])"));
  const auto a = test::call(w.app, "modpack_versions", R"({"projectId":" P1 "})");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text,
            R"([{"id":"B","name":"Bee","versionNumber":"2","versionType":"release",)"
            R"("gameVersions":["1.20.1"],"loaders":["fabric"],"published":"2024-02-01"},)"
            R"({"id":"A","name":"","versionNumber":"1","versionType":"beta","gameVersions":[],)"
            R"("loaders":[],"published":""}])");
  // A reply that is an object where a list is expected gives an empty list, not an error.
  w.server().serve_json(test::ModrinthFixture::api("/project/P2/version"), {{"x", 1}});
  EXPECT_EQ(test::call(w.app, "modpack_versions", R"({"projectId":"P2"})").text, "[]");
}

TEST_F(ModpackInstall, BackfillGivesPackCopiesTheirProjectIcon) {
  test::install_fake_version(w.games, "1.20.1-fabric", test::fake_modern_document("1.20.1-fabric"));
  // Makes a copy and, when a project is given, also writes the record an installed pack would
  // leave in its folder. That record ties the copy to a catalogue project.
  auto make_copy = [&](const std::string& label, const std::optional<std::string>& icon,
                       const std::optional<std::string>& project) {
    const auto copy = *create_instance_copy("1.20.1-fabric", label, icon);
    if (project)
      test::write_text(copy.folder / ".vorn/modpack.json",
                       json{{"name", label}, {"projectId", *project}, {"versionId", "V"}}.dump());
    return copy.id;
  };
  const std::string with_pack = make_copy("A", std::nullopt, "P1");
  const std::string http_icon = make_copy("B", std::nullopt, "P2");
  const std::string no_record = make_copy("C", std::nullopt, std::nullopt);
  make_copy("D", "https://icons.example.org/d.png", "P1");
  w.serve_project_icon("P1", "https://icons.example.org/p1.png");
  w.serve_project_icon("P2", "http://icons.example.org/p2.png");

  auto a = test::call(w.app, "instances_backfill_icons");
  ASSERT_TRUE(a.ok) << a.text;
  // One copy out of four is changed. A has a record and a project with an https icon; B's project
  // offers a plain http address, which is not taken; C has no record to tell its project; D
  // already has an icon.
  EXPECT_EQ(a.text, "1");
  EXPECT_EQ((*find_instance_copy(with_pack))->icon_url, "https://icons.example.org/p1.png");
  EXPECT_EQ((*find_instance_copy(http_icon))->icon_url, std::nullopt);
  EXPECT_EQ((*find_instance_copy(no_record))->icon_url, std::nullopt);

  // When every copy has an icon, nothing is asked.
  ASSERT_TRUE(delete_instance_row(http_icon));
  ASSERT_TRUE(delete_instance_row(no_record));
  w.server().clear_requests();
  EXPECT_EQ(test::call(w.app, "instances_backfill_icons").text, "0");
  EXPECT_TRUE(w.server().requests().empty());
}

}  // namespace
}  // namespace vorn
