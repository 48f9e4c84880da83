/*
 * Checks how a version's libraries are chosen, addressed, downloaded and unpacked, and which Forge
 * client jar is picked from disk. The first tests call the pure helpers for rules, paths and error
 * texts directly; the natives and Forge tests work on small archives in a temporary home. The rest
 * run a real install against a local mirror and judge it by its request counts, its log and the
 * files it leaves. Publishing the mirror has to come before an install, and an error set with
 * fail_next before the request it should hit.
 */
#include "launcher/versions/library_install.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "launcher/loaders/forge_client_jar.h"
#include "launcher/loaders/forge_maven.h"
#include "support/install_mirror.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The table fits one reading: without a rule list the library is taken, and with one it is refused
// unless a matching rule allows it, a later match overriding an earlier one. So allow followed by
// disallow for linux ends refused, while allow followed by disallow for osx ends allowed.
TEST(LibraryRules, Allow) {
  struct Case {
    const char* name;
    json rules;
    bool allowed;
  };
  // The expected values hold on Linux. An "os" object that gives no name matches nothing, but an
  // "os" that is not an object is ignored and its rule applies everywhere.
  const std::vector<Case> cases = {
      {"no rules", nullptr, true},
      {"empty", json::array(), true},
      {"not an array", "x", true},
      {"allow, disallow osx",
       json::parse(R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])"), true},
      {"allow osx only", json::parse(R"([{"action":"allow","os":{"name":"osx"}}])"), false},
      {"allow this system", json::parse(R"([{"action":"allow","os":{"name":"linux"}}])"), true},
      {"disallow this system",
       json::parse(R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])"), false},
      {"disallow without os", json::parse(R"([{"action":"disallow"}])"), false},
      {"os with only an arch", json::parse(R"([{"action":"allow","os":{"arch":"x86"}}])"), false},
      {"os not an object applies", json::parse(R"([{"action":"allow","os":"linux"}])"), true},
      {"unknown action", json::parse(R"([{"action":"maybe"}])"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json entry = {{"name", "a:b:1"}};
    // A null stands for a library with no "rules" key at all, which is a separate case from an
    // empty list.
    if (!c.rules.is_null()) entry["rules"] = c.rules;
    EXPECT_EQ(library_rules_allow(entry), c.allowed);
  }
}

TEST(LibraryRules, MavenPathsAndAddresses) {
  // A coordinate needs at least group, name and version; with two parts there is no path to build.
  EXPECT_EQ(maven_library_path("a:b"), std::nullopt);
  EXPECT_EQ(maven_library_path("org.example:lib:1.0"), "org/example/lib/1.0/lib-1.0.jar");
  EXPECT_EQ(maven_library_path("g:a:1:natives-linux"), "g/a/1/a-1-natives-linux.jar");
  EXPECT_EQ(maven_library_path("g:a:1:c:zip"), "g/a/1/a-1-c.zip");
  // An empty classifier drops the extension after it as well: the result is a-1.jar, where "c:zip"
  // gave a-1-c.zip.
  EXPECT_EQ(maven_library_path("g:a:1::zip"), "g/a/1/a-1.jar");
  // Trailing slashes on the base shrink to one, and backslashes in the path become forward
  // slashes, so a path written in Windows style still gives a valid address.
  EXPECT_EQ(library_url_on_base("https://m.example/r///", "a\\b.jar"),
            "https://m.example/r/a/b.jar");
  EXPECT_EQ(official_library_url("a\\b.jar"), "https://libraries.minecraft.net/a/b.jar");
}

// The three kinds of failure read differently: a status is followed by the address, a transport
// error has the address in brackets, and a cancellation is passed on alone because the address
// would say nothing about it.
TEST(LibraryRules, DownloadErrorTexts) {
  using Kind = core::DownloadFailureKind;
  core::DownloadItem item{"https://x/y.jar", "y.jar", std::nullopt, std::nullopt};
  EXPECT_EQ(download_error_text(item, {Kind::HttpStatus, 404, "HTTP 404"}),
            "HTTP 404 для https://x/y.jar");
  EXPECT_EQ(download_error_text(item, {Kind::Transport, 0, "Could not connect"}),
            "HTTP Could not connect (https://x/y.jar)");
  EXPECT_EQ(download_error_text(item, {Kind::Cancelled, 0, "Отменено"}), "Отменено");
}

TEST(Natives, UnpackSkipsUnsafeNamesAndKeepsUnchangedFiles) {
  test::TempHome home;
  const fs::path jar = home.root() / "n.jar";
  const std::string bytes = test::raw_zip({{"a.so", "A"},
                                           {"d/", ""},
                                           {"d/b.so", "B"},
                                           {"../evil.so", "x"},
                                           {"/abs-natives-test.so", "x"},
                                           {"d\\..\\..\\evil2.so", "x"}},
                                          home.root() / "tmp.zip");
  test::write_text(jar, bytes);
  // Two levels below the temporary root, so a name that climbs out would still land inside the
  // test's own home, where it can be looked for.
  const fs::path natives = home.root() / "v/natives";
  fs::create_directories(natives);
  // Names that lead out of the folder are passed over without failing the call, and the good
  // entries around them are still unpacked.
  ASSERT_EQ(unpack_natives(jar, natives), Result<void>{});
  EXPECT_EQ(test::read_text(natives / "a.so"), "A");
  EXPECT_EQ(test::read_text(natives / "d/b.so"), "B");
  // Seen from v/natives, "../evil.so" would have been written here.
  EXPECT_FALSE(fs::exists(home.root() / "v/evil.so"));
  EXPECT_FALSE(fs::exists(home.root() / "evil2.so"));
  EXPECT_FALSE(fs::exists("/abs-natives-test.so"));

  // Unchanged: the same inode stays; changed: a new inode, so a mapped old copy lives on.
  const auto inode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  };
  // The archive has not changed between the two calls, so the second one must leave the file in
  // place and not write the same bytes anew.
  const auto before = inode(natives / "a.so");
  ASSERT_EQ(unpack_natives(jar, natives), Result<void>{});
  EXPECT_EQ(inode(natives / "a.so"), before);
  test::write_text(natives / "a.so", "old");
  // Taken after the stale content is written, so the comparison is with the very file that
  // unpacking has to replace.
  const auto old_inode = inode(natives / "a.so");
  ASSERT_EQ(unpack_natives(jar, natives), Result<void>{});
  EXPECT_EQ(test::read_text(natives / "a.so"), "A");
  EXPECT_NE(inode(natives / "a.so"), old_inode);
}

TEST(Forge, WrapperAndClientJar) {
  EXPECT_TRUE(
      uses_forgewrapper({{"mainClass", "io.github.zekerzhayard.forgewrapper.installer.Main"}}));
  EXPECT_FALSE(uses_forgewrapper({{"mainClass", "net.minecraft.client.main.Main"}}));
  // A main class that is not a string counts as no match and raises no error; the same goes for
  // the document below that is an array.
  EXPECT_FALSE(uses_forgewrapper({{"mainClass", 1}}));
  EXPECT_TRUE(uses_forgewrapper({{"mainClass", "IO.GITHUB.FORGEWRAPPER.MAIN"}}));
  // The Kelvin sign lower-cases to a plain k under Unicode rules, so a comparison that folds only
  // ASCII letters would miss this name.
  EXPECT_TRUE(uses_forgewrapper({{"mainClass", "x.ZE\u212AERZHAYARD.Main"}}));  // Kelvin sign
  EXPECT_FALSE(uses_forgewrapper(json::array()));
  EXPECT_TRUE(is_forge_like_id("1.20.1-forge"));
  // This id contains "forge" too, so a bare substring search would wrongly accept it.
  EXPECT_FALSE(is_forge_like_id("1.20.1-neoforge"));

  test::TempHome home;
  const fs::path h = home.root() / "home";
  // Nothing has been written yet: a home without a libraries folder gives no variant instead of an
  // error.
  EXPECT_EQ(find_forge_jar_variant(h), std::nullopt);
  std::vector<std::pair<std::string, std::string>> full;
  // Content that does not compress, so the jar passes the size floor.
  std::uint32_t seed = 7;
  for (int i = 0; i < 8; ++i) {
    std::string body(10000, '\0');
    // A linear congruential generator whose unsigned state wraps at 32 bits. The shift keeps the
    // top byte, because the low bits repeat after short cycles and would compress. The fixed seed
    // makes the jar the same on every run, and eight such entries come to 80000 bytes.
    for (auto& ch : body) ch = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    full.emplace_back("f" + std::to_string(i), body);
  }
  full.emplace_back("net/minecraft/client/main/Main.class", "x");
  // Writes a jar where the search expects it: a folder named after the version, holding
  // forge-<version>-client.jar.
  auto write_jar = [&](const std::string& v,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
    test::write_text(forge_libraries_dir(h) / v / ("forge-" + v + "-client.jar"),
                     test::raw_zip(entries, home.root() / "t.zip"));
  };
  write_jar("1.19.2-43.2.0", full);
  write_jar("1.20.1-47.2.0", full);
  write_jar("1.9-x", {{"a", "small"}});
  // As plain text "1.9-x" sorts above "1.20.1-47.2.0", yet it must not win, since its jar is a
  // thin one. Of the two full jars the newer is taken.
  EXPECT_EQ(find_forge_jar_variant(h), "1.20.1-47.2.0");
  EXPECT_TRUE(is_thin_client_jar(forge_libraries_dir(h) / "1.9-x/forge-1.9-x-client.jar"));
  // Thin describes a jar that exists and is too small; a missing file is not thin.
  EXPECT_FALSE(is_thin_client_jar(forge_libraries_dir(h) / "missing.jar"));
}

TEST(LibraryInstall, AFailedParallelDownloadGetsOneSequentialRetryAndStopsNoOtherFile) {
  struct Case {
    const char* name;
    int failures;   // error answers before the file is served
    int status;     // of those answers
    bool succeeds;  // one failure is repaired by the sequential pass, two end the install
    std::size_t hits;
  };
  // The hits add up by attempt. One 404 costs the parallel try and is repaired by the sequential
  // one, 2 in all. Two 404s use up both tries, again 2, and the install fails. With two 503s the
  // sequential pass asks once more after the second error and gets the file, making 3.
  for (const Case& c : {Case{"once", 1, 404, true, 2}, Case{"twice", 2, 404, false, 2},
                        // A server error is worth a retry within the sequential pass too.
                        Case{"a server error twice", 2, 503, true, 3}}) {
    SCOPED_TRACE(c.name);
    test::InstallMirror m;
    m.publish(/*asset_delay_ms=*/0, /*library_delay_ms=*/20);
    const std::string lib0 = "/libraries.minecraft.net/org/example/lib0/1.0/lib0-1.0.jar";
    const std::string url0 = "https://libraries.minecraft.net/org/example/lib0/1.0/lib0-1.0.jar";
    const std::string status = "HTTP " + std::to_string(c.status);
    // Only the first answers for lib0 are errors; once they are used up, the same path serves the
    // real file.
    m.server.fail_next(lib0, c.failures, c.status);
    auto r = m.install();
    EXPECT_EQ(r.has_value(), c.succeeds) << (r ? "" : r.error());
    if (!c.succeeds) {
      // The error carries the public address, although the mirror on loopback gave the answer.
      EXPECT_EQ(r.error().text(), status + " для " + url0);
    }
    // The other tasks went on: each of them was asked for once, none abandoned and restarted.
    for (int i = 1; i < test::InstallMirror::kPlainLibraries; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_EQ(m.server.hits("/libraries.minecraft.net/org/example/lib" + n + "/1.0/lib" + n +
                              "-1.0.jar"),
                1u)
          << n;
    }
    EXPECT_EQ(m.server.hits(lib0), c.hits);
    // The first attempt and the notice of a second one are logged in every case, also when the
    // install fails in the end.
    const std::string log = m.log_text();
    EXPECT_NE(log.find("Библиотека: загрузка org/example/lib0/1.0/lib0-1.0.jar"),
              std::string::npos);
    EXPECT_NE(log.find("Библиотека org/example/lib0/1.0/lib0-1.0.jar: не скачалась сразу (" +
                       status + " для " + url0 + "), попробую ещё раз по очереди"),
              std::string::npos);
    if (c.succeeds) {
      EXPECT_TRUE(fs::exists(m.games() / "home/1.21/libraries/org/example/lib0/1.0/lib0-1.0.jar"));
      // The optional library the server lacks is tried in the parallel phase too, then skipped.
      const std::string optional = "org/lwjgl/lwjgl-platform/2/lwjgl-platform-2.jar";
      EXPECT_NE(log.find("Библиотека " + optional + ": не скачалась сразу"), std::string::npos);
      // A library the version can do without is noted as skipped, and the install still succeeds.
      EXPECT_NE(log.find("Пропуск опциональной lib: " + optional), std::string::npos);
    }
  }
}

// A file already on disk counts only at its listed size; anything else is fetched again.
TEST(LibraryInstall, APresentLibraryOfAnotherSizeIsFetchedAgain) {
  test::InstallMirror m;
  m.publish();
  const fs::path libraries = m.home.root() / "v/libraries";
  const auto lib = [](int i) {
    const std::string n = std::to_string(i);
    return "org/example/lib" + n + "/1.0/lib" + n + "-1.0.jar";
  };
  const std::string body1 = "library-1" + std::string(1000, 'L');
  // 15 bytes where the mirror's file has 1009, so the size alone gives it away. The next file
  // matches the mirror byte for byte and must cost no request.
  test::write_text(libraries / lib(0), "stale and short");
  test::write_text(libraries / lib(1), body1);
  core::http::Client client(std::chrono::seconds(30), "test");
  auto r = install_libraries(m.app, client, libraries, m.home.root() / "v/natives", m.doc, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(m.server.hits("/libraries.minecraft.net/" + lib(0)), 1u);
  EXPECT_EQ(test::read_text(libraries / lib(0)), "library-0" + std::string(1000, 'L'));
  EXPECT_EQ(m.server.hits("/libraries.minecraft.net/" + lib(1)), 0u);
}

// The natives pass reads the same rules as the rest, and a failed native gets its second try.
TEST(LibraryInstall, NativesFollowTheRulesAndGetASecondTry) {
  test::InstallMirror m;
  const std::string mac = "libraries.minecraft.net/org/mac/natives/1/natives-1-natives-linux.jar";
  const std::string mac_jar = test::raw_zip({{"mac-only.so", "mac"}}, m.home.root() / "mac.zip");
  // The jar is given to the mirror although it should not be asked for. Its absence afterwards
  // then comes from the rules and not from a failed download.
  m.lib_bodies.emplace_back(m.route(mac), mac_jar);
  // The entry offers a Linux classifier under a rule for osx only, so nothing but the rule keeps
  // it out.
  m.add_library({{"name", "org.mac:natives:1"},
                 {"rules", json::array({{{"action", "allow"}, {"os", {{"name", "osx"}}}}})},
                 {"downloads",
                  {{"classifiers",
                    {{"natives-linux",
                      {{"path", "org/mac/natives/1/natives-1-natives-linux.jar"},
                       {"url", m.https(mac)},
                       {"sha1", test::mirror_sha1(mac_jar)}}}}}}}});
  m.publish();
  const std::string lwjgl =
      "/libraries.minecraft.net/org/lwjgl/lwjgl-natives/1/lwjgl-natives-1-natives-linux.jar";
  m.server.fail_next(lwjgl, 1, 503);
  core::http::Client client(std::chrono::seconds(30), "test");
  const fs::path natives = m.home.root() / "v/natives";
  auto r = install_libraries(m.app, client, m.home.root() / "v/libraries", natives, m.doc, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  // One 503 and one good answer; the unpacked file below shows that the second try went on to the
  // natives folder.
  EXPECT_EQ(m.server.hits(lwjgl), 2u);
  EXPECT_EQ(test::read_text(natives / "liblwjgl.so"), "native-1");
  EXPECT_EQ(m.server.hits(m.route(mac)), 0u);
  EXPECT_FALSE(fs::exists(natives / "mac-only.so"));
}

TEST(LibraryInstall, TheWholeInstallMakesNoMoreConnectionsThanItsOneBatch) {
  test::InstallMirror m;
  m.publish(/*asset_delay_ms=*/0, /*library_delay_ms=*/20);  // the batch fills its slots
  core::http::Client client(std::chrono::seconds(30), "test");
  const fs::path base = m.home.root() / "v";
  // Counting starts here, so only connections opened by the install are measured.
  m.server.reset_connections();
  auto r = install_libraries(m.app, client, base / "libraries", base / "natives", m.doc, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  // Natives, the parallel batch, the second chances and the legacy entries: more files than the
  // batch runs at once, all over the connections the batch opened.
  EXPECT_GT(m.server.requests().size(), kLibraryDownloadPermits + 8);
  // At least two connections show that downloads ran in parallel. The upper bound shows reuse:
  // there are over eight more requests than permits, so a new connection for each request would
  // exceed it.
  EXPECT_GE(m.server.connections(), 2);
  EXPECT_LE(m.server.connections(), static_cast<int>(kLibraryDownloadPermits));
}

TEST(LibraryInstall, ForgeWrapperVersionLosesTheForgeClientEntry) {
  test::InstallMirror m;
  m.publish();
  core::http::Client client(std::chrono::seconds(30), "test");
  json doc = {{"mainClass", "io.github.zekerzhayard.forgewrapper.installer.Main"},
              {"libraries",
               {{{"name", "net.minecraftforge:forge:47.2.0:client"},
                 {"downloads",
                  {{"artifact",
                    {{"path", "net/minecraftforge/forge/47.2.0/forge-47.2.0-client.jar"},
                     {"url", "https://libraries.minecraft.net/forge-client.jar"}}}}}}}}};
  const fs::path base = m.home.root() / "v";
  // The id passed to the filter is one that is_forge_like_id refuses, while the document's main
  // class is one that uses_forgewrapper accepts.
  auto r = install_libraries(m.app, client, base / "libraries", base / "natives", doc, {},
                             forge_library_filter(doc, "1.20.1-neoforge", base));
  ASSERT_TRUE(r.has_value()) << r.error();
  // The client entry was the only library, so dropping it leaves an empty result, which still
  // counts as success.
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(m.server.hits("/libraries.minecraft.net/forge-client.jar"), 0u);

  // A document with no "libraries" key is an error, unlike the case above, where the list existed
  // and the filter emptied it.
  auto none =
      install_libraries(m.app, client, base / "libraries", base / "natives", json::object(), {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "version.json: нет libraries");
}

}  // namespace
}  // namespace vorn
