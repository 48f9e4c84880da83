/*
 * Exercises the Forge library entries of a version profile, the test for a ForgeWrapper start, and
 * the way an installer jar gets from the Maven server to disk. The entry tests are pure JSON in,
 * JSON out. The installer tests run against the fixture's server and folders: a download fills a
 * cache under the games folder, and from there the jar is copied to the place ForgeWrapper expects
 * or opened for the libraries it carries. Failures are checked by their exact text where that text
 * is fixed, and by the absence of a leftover file.
 */
#include "launcher/loaders/forge_maven.h"

#include <gtest/gtest.h>

#include "core/hash.h"
#include "core/json.h"
#include "launcher/base/operation_cancel.h"
#include "support/loader_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LoaderFixture;
using test::read_text;
using test::write_text;

json named(const std::string& name) {
  return {{"name", name}};
}
// Serves as input and as expected value alike: the tests compare whole entries, so this shape has
// to match what rewrite_forge_libraries appends, field for field.
json client_entry(const std::string& v) {
  return {{"name", "net.minecraftforge:forge:" + v + ":client"},
          {"downloads",
           {{"artifact",
             {{"path", "net/minecraftforge/forge/" + v + "/forge-" + v + "-client.jar"},
              {"url", ""},
              {"sha1", ""},
              {"size", 0}}}}}};
}

TEST(ForgeEntries, RewriteKeepsOneClientEntryUnlessUniversal) {
  // A universal entry rules out a client entry: the one listed here is dropped and none is
  // appended, while the unrelated library keeps its place.
  json universal = {{"libraries",
                     {named("net.minecraftforge:forge:1.12.2-14.23.5.2860:universal"),
                      client_entry("1.12.2-14.23.5.2860"), named("a:b:1")}}};
  rewrite_forge_libraries(universal, "1.12.2-14.23.5.2860");
  EXPECT_EQ(universal["libraries"],
            json::array(
                {named("net.minecraftforge:forge:1.12.2-14.23.5.2860:universal"), named("a:b:1")}));

  // The stale 47.1.0 client entry goes and a 47.2.0 one is appended at the end, so the order
  // becomes a:b:1, 5, client. The bare number shows that list items which are not objects pass
  // through untouched.
  json modern = {{"libraries", {client_entry("1.20.1-47.1.0"), named("a:b:1"), 5}}};
  rewrite_forge_libraries(modern, "1.20.1-47.2.0");
  const json once = modern;
  EXPECT_EQ(once["libraries"], json::array({named("a:b:1"), 5, client_entry("1.20.1-47.2.0")}));
  // A second run with the same version must change nothing, since a profile may be rewritten
  // repeatedly without piling up client entries.
  rewrite_forge_libraries(modern, "1.20.1-47.2.0");
  EXPECT_EQ(modern, once);

  // Without a libraries list the document stays as it is; no empty list is created.
  json none = {{"id", "x"}};
  rewrite_forge_libraries(none, "1.20.1-47.2.0");
  EXPECT_EQ(none, json({{"id", "x"}}));
  // A name that is a number is passed over without an exception, and the universal suffix alone is
  // not enough: x:universal is no Forge coordinate.
  EXPECT_FALSE(has_universal_forge_library({{"libraries", {{{"name", 5}}, named("x:universal")}}}));
}

TEST(ForgeEntries, VersionAndPaths) {
  EXPECT_EQ(forge_version_from_libraries(
                {{"libraries", {named("a:b:1"), named("net.minecraftforge:forge:1.20.1-47.2.0")}}}),
            "1.20.1-47.2.0");
  // An entry without a name ends the search, so the valid Forge entry behind it is not reached. An
  // entry that has some other name, like a:b:1 above, is merely skipped.
  EXPECT_FALSE(forge_version_from_libraries(
      {{"libraries", {json::object(), named("net.minecraftforge:forge:1.20.1-47.2.0")}}}));
  // Two segments only, group and artifact, so there is no version to return.
  EXPECT_FALSE(forge_version_from_libraries({{"libraries", {named("net.minecraftforge:forge")}}}));
  EXPECT_EQ(
      forge_library_path("/h", "1.20.1-47.2.0"),
      fs::path(
          "/h/libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar"));
  EXPECT_EQ(
      forgewrapper_installer_path("/h/libraries", "1.20.1-47.2.0"),
      fs::path(
          "/h/libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar"));
}

TEST(ForgeEntries, CompletingAProfileFile) {
  LoaderFixture f;
  const fs::path missing = f.games() / "versions/x-forge/x-forge.json";
  // A file that cannot be read is reported in the log and not created; the call itself returns no
  // error to check.
  complete_forge_client_json(missing, "1.20.1-47.2.0");
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(f.logged("Forge: не удалось дополнить JSON forge-client: No such file or directory"));

  write_text(missing, R"({"libraries":[],"id":"x-forge"})");
  complete_forge_client_json(missing, "1.20.1-47.2.0");
  // Compared as text, so the layout counts too: the file has to be written back through the same
  // pretty printer.
  EXPECT_EQ(
      read_text(missing),
      core::dump_pretty(json{{"id", "x-forge"}, {"libraries", {client_entry("1.20.1-47.2.0")}}}));
  // Content that does not parse is left byte for byte, rather than replaced by a fresh profile.
  write_text(missing, "not json");
  complete_forge_client_json(missing, "1.20.1-47.2.0");
  EXPECT_EQ(read_text(missing), "not json");
}

TEST(ForgeWrapper, Decisions) {
  // The id has to end in exactly "-forge", in lower case. 1.20.1-neoforge ends in "forge" but
  // lacks the hyphen before it, and so does the bare word. The first element spells out std::pair
  // because the list's type is deduced from it.
  for (auto [id, forge] : {std::pair{"1.20.1-forge", true},
                           {"1.20.1-neoforge", false},
                           {"forge", false},
                           {"-forg", false},
                           {"1.20.1-Forge", false},
                           {"x-forge", true}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(is_forge_like_id(id), forge);
  }
  EXPECT_TRUE(
      uses_forgewrapper({{"mainClass", "io.github.zekerzhayard.forgewrapper.installer.Main"}}));
  // Unlike the id check, this one ignores case and finds the word anywhere in the main class.
  EXPECT_TRUE(uses_forgewrapper({{"mainClass", "X.FORGEWRAPPER.Main"}}));
  EXPECT_FALSE(uses_forgewrapper({{"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"}}));
  EXPECT_FALSE(uses_forgewrapper({{"mainClass", 5}}));
  EXPECT_FALSE(uses_forgewrapper(json::object()));

  // A complete set, from which the loop below spoils one library at a time.
  const json all = {named("org.ow2.asm:asm:9.7"), named("org.ow2.asm:asm-tree:9.7"),
                    named("org.ow2.asm:asm-commons:9.7"), named("com.google.code.gson:gson:2.10.1"),
                    named("net.sf.jopt-simple:jopt-simple:5.0.4")};
  EXPECT_FALSE(forgewrapper_libs_missing({{"libraries", all}}));
  // The version is part of the requirement: gson 2.10 in place of 2.10.1, or asm 9.6 in place of
  // 9.7, counts as a missing library even though the artifact is listed.
  for (auto [from, to] :
       {std::pair{"com.google.code.gson:gson:2.10.1", "com.google.code.gson:gson:2.10"},
        {"org.ow2.asm:asm:9.7", "org.ow2.asm:asm:9.6"}}) {
    json libs = all;
    for (auto& e : libs)
      if (e["name"] == from) e["name"] = to;
    EXPECT_TRUE(forgewrapper_libs_missing({{"libraries", libs}})) << to;
  }
  EXPECT_TRUE(forgewrapper_libs_missing(json::object()));
}

// Shares one Forge version between the served route and the expected cache file, so the two cannot
// drift apart. For 1.20.1-47.3.0 both end in forge-1.20.1-47.3.0-installer.jar.
class ForgeInstallerCache : public ::testing::Test {
 protected:
  Result<fs::path> download() {
    return download_forge_installer(full, f.games(), client, f.app, {});
  }
  fs::path cache() const {
    return f.games() / "versions/.forge-cache" / ("forge-" + full + "-installer.jar");
  }
  std::string route() const {
    return LoaderFixture::forge_path(full, "forge-" + full + "-installer.jar");
  }

  LoaderFixture f;
  core::http::Client client{std::chrono::seconds(10), "test"};
  const std::string full = "1.20.1-47.3.0";
  // A real archive, because the download refuses a body that is not a ZIP.
  const std::string jar = test::zip_bytes({{"version.json", "{}"}});
};

// The failing downloads come first on purpose of the checks: the cache has to be still empty after
// them, and a good file from an earlier success would answer without a request.
TEST_F(ForgeInstallerCache, DownloadedOnceAndNeverKeptDamaged) {
  f.server.serve(route(), "<html>maintenance</html>");
  auto bad = download();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            "Forge installer: скачанный файл не ZIP-архив (https://maven.minecraftforge.net"
            "/net/minecraftforge/forge/" +
                full + "/forge-" + full + "-installer.jar)");
  EXPECT_FALSE(fs::exists(cache()));

  f.server.serve(route(), "gone", 404);
  EXPECT_EQ(download().error().text(), "Forge installer HTTP: HTTP 404");
  // A body cut off on the way is an error as well, and no partial file may remain where the next
  // call would take it for a cached installer.
  f.server.serve(route(), jar);
  f.server.truncate(route());
  EXPECT_TRUE(download().error().starts_with("Forge installer: ")) << download().error();
  EXPECT_FALSE(fs::exists(cache()));

  // Serving the route afresh gives a whole body again, so this is the first download that may fill
  // the cache.
  f.server.remove(route());
  f.server.serve(route(), jar);
  ASSERT_EQ(download(), cache());
  EXPECT_EQ(read_text(cache()), jar);
  EXPECT_TRUE(f.logged("Скачиваем Forge installer…"));
  EXPECT_TRUE(f.logged("Forge installer записан: " + cache().string() + " (" +
                       std::to_string(jar.size()) + " байт)"));
  const auto progress = f.app.events_named("console-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().payload["key"], "progress.forgeInstaller");

  // Cached: no request. An empty cache file is no installer and is fetched again.
  const std::size_t hits = f.server.hits(route());
  ASSERT_EQ(download(), cache());
  EXPECT_EQ(f.server.hits(route()), hits);
  write_text(cache(), "");
  ASSERT_EQ(download(), cache());
  EXPECT_EQ(f.server.hits(route()), hits + 1);

  // The cache holds a good jar at this point, so cancellation is honoured even when no download
  // would be needed.
  operation_cancel_requested.store(true);
  EXPECT_EQ(download_forge_installer(full, f.games(), client, f.app, operation_cancel_token())
                .error()
                .text(),
            "Отменено");
  // The flag is global and outlives this test; left set, it would cancel later operations that use
  // the token.
  operation_cancel_requested.store(false);
  // The version names the cache file: one plain name only.
  EXPECT_EQ(download_forge_installer("1/../../x", f.games(), client, f.app, {}).error().text(),
            "Forge: недопустимая версия «1/../../x»");
}

TEST_F(ForgeInstallerCache, ForgeWrapperPlaceCopiedWhenMissingEmptyOrOfAnotherSize) {
  // Placing goes through the download cache under the games folder, so the installer has to be on
  // the server for the first call.
  f.serve_forge_installer(full, jar);
  const fs::path libraries = f.home_of("1.20.1-forge") / "libraries";
  const fs::path place = forgewrapper_installer_path(libraries, full);
  auto placed = place_forgewrapper_installer(f.app, client, f.games(), libraries, full, {});
  ASSERT_EQ(placed, place);
  EXPECT_EQ(read_text(place), jar);
  EXPECT_EQ(f.log_count("Forge installer (для ForgeWrapper): " + place.string()), 1u);

  // Same size: left alone, nothing logged (its content is not compared).
  write_text(place, std::string(jar.size(), 'z'));
  ASSERT_TRUE(place_forgewrapper_installer(f.app, client, f.games(), libraries, full, {}));
  EXPECT_EQ(read_text(place), std::string(jar.size(), 'z'));
  // Counted by the start of the message, which still matches once: the second call logged no copy.
  EXPECT_EQ(f.log_count("Forge installer (для ForgeWrapper): "), 1u);
  // Now the size differs from the cached jar, which is what triggers a new copy.
  write_text(place, "");
  ASSERT_TRUE(place_forgewrapper_installer(f.app, client, f.games(), libraries, full, {}));
  EXPECT_EQ(read_text(place), jar);
}

TEST(ForgeCarriedLibraries, TakenFromTheInstallerAndChecked) {
  LoaderFixture f;
  const std::string forge_jar = "forge-universal-bytes";
  const std::string path =
      "net/minecraftforge/forge/1.12.2-14.23.5.2864/forge-1.12.2-14.23.5.2864.jar";
  const fs::path installer = f.home.root() / "installer.jar";
  // Inside the installer a library lies under maven/ followed by its artifact path; that is where
  // extraction looks for it.
  write_text(installer,
             test::zip_bytes({{"maven/" + path, forge_jar},
                              {"install_profile.json", R"({"spec":0,"processors":[]})"}}));
  auto entry = [&](const std::string& sha1, std::uint64_t size, const std::string& url) {
    return json{{"name", "net.minecraftforge:forge:1.12.2-14.23.5.2864"},
                {"downloads",
                 {{"artifact", {{"path", path}, {"url", url}, {"sha1", sha1}, {"size", size}}}}}};
  };
  const fs::path libraries = f.home_of("1.12.2-forge") / "libraries";
  // Only the first entry is to be taken. The second has a download address of its own, and the
  // client jar is not in the archive, which is no error.
  const json doc = {
      {"libraries",
       {entry(core::sha1_hex(forge_jar), forge_jar.size(), ""),
        entry("", 0, "https://maven.example/x.jar"), client_entry("1.12.2-14.23.5.2864")}}};
  EXPECT_EQ(take_installer_carried_libraries(installer, doc, libraries), 1u);
  EXPECT_EQ(read_text(libraries / path), forge_jar);
  EXPECT_EQ(take_installer_carried_libraries(installer, doc, libraries), 0u);  // in place already

  // Removed first, as a jar already in place would not be extracted again. A mismatch with the
  // profile then fails the whole call and must leave no file behind.
  fs::remove(libraries / path);
  const json wrong = {{"libraries", {entry(std::string(40, '0'), 0, "")}}};
  auto refused = take_installer_carried_libraries(installer, wrong, libraries);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Forge installer: " + path + " в установщике не совпадает с профилем");
  EXPECT_FALSE(fs::exists(libraries / path));

  // The install profile lists no processors, so nothing would build a patched client.
  EXPECT_TRUE(installer_patches_nothing(installer));
  json marked = doc;
  // Only the carried entry gets the universal suffix; the one with a download address keeps its
  // name. After that has_universal_forge_library holds, and rewrite_forge_libraries would drop the
  // client entry instead of adding one.
  mark_carried_forge_jar_universal(marked, "1.12.2-14.23.5.2864", installer);
  EXPECT_EQ(marked["libraries"][0]["name"],
            "net.minecraftforge:forge:1.12.2-14.23.5.2864:universal");
  EXPECT_EQ(marked["libraries"][1]["name"], "net.minecraftforge:forge:1.12.2-14.23.5.2864");
  EXPECT_TRUE(has_universal_forge_library(marked));
}

}  // namespace
}  // namespace vorn
