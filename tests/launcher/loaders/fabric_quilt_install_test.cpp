/*
 * Installs Fabric and Quilt versions of game 1.21 against a test server and compares the files,
 * the requests and the log with what is expected. A shared fixture serves the base game, both meta
 * services and both loader jars; tests then replace a route or remove installed files and install
 * again. Requests should run from the base game to the loader list, the loader profile and the
 * loader library. Counts over a later install need the requests cleared, or the log's length
 * noted, beforehand.
 */
#include "launcher/loaders/fabric_quilt_install.h"

#include <gtest/gtest.h>

#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "support/commands.h"
#include "support/install_mirror.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::InstallMirror;
using test::read_text;

// The official mirror plus the Fabric and Quilt meta services for 1.21.
class LoaderInstallTest : public ::testing::Test {
 protected:
  // Each route starts with the upstream host name, so one server can stand for several services
  // and a prefix test tells them apart.
  static constexpr const char* kFabricLoaders = "/meta.fabricmc.net/v2/versions/loader/1.21";
  static constexpr const char* kFabricProfile =
      "/meta.fabricmc.net/v2/versions/loader/1.21/0.16.9/profile/json";
  static constexpr const char* kFabricLibrary =
      "/maven.fabricmc.net/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar";
  static constexpr const char* kQuiltGames = "/meta.quiltmc.org/v3/versions";
  static constexpr const char* kQuiltLoaders = "/meta.quiltmc.org/v3/versions/loader/1.21";
  static constexpr const char* kQuiltProfile =
      "/meta.quiltmc.org/v3/versions/loader/1.21/0.26.3/profile/json";

  // ErrorTexts calls this again before each of its cases, so it has to put back every route that a
  // case may have replaced.
  void SetUp() override {
    m.publish();
    fabric_profile = {{"id", "fabric-loader-0.16.9-1.21"},
                      {"inheritsFrom", "1.21"},
                      {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                      {"arguments",
                       {{"game", json::array()},
                        {"jvm", json::array({"-DFabricMcEmu= net.minecraft.client.main.Main "})}}},
                      {"libraries", json::array({{{"name", "net.fabricmc:fabric-loader:0.16.9"},
                                                  {"url", "https://maven.fabricmc.net/"}}})},
                      {"type", "release"}};
    // Fabric's choice is the first entry, so this list yields 0.16.9, and the version in
    // kFabricProfile and kFabricLibrary must match it.
    m.server.serve_json(kFabricLoaders,
                        json::array({{{"loader", {{"version", "0.16.9"}, {"stable", true}}}},
                                     {{"loader", {{"version", "0.16.8"}}}}}));
    m.server.serve_json(kFabricProfile, fabric_profile);
    m.server.serve(kFabricLibrary, "fabric-loader-jar");

    // Starts as a copy, so parent, main class and arguments stay Fabric's; just the id and the
    // library differ.
    quilt_profile = fabric_profile;
    quilt_profile["id"] = "quilt-loader-0.26.3-1.21";
    quilt_profile["libraries"] =
        json::array({{{"name", "org.quiltmc:quilt-loader:0.26.3"},
                      {"url", "https://maven.quiltmc.org/repository/release/"}}});
    m.server.serve(
        "/maven.quiltmc.org/repository/release/org/quiltmc/quilt-loader/0.26.3/"
        "quilt-loader-0.26.3.jar",
        "quilt");
    m.server.serve_json(kQuiltGames, {{"game", json::array({{{"version", "1.21"}}})}});
    // The first entry is a beta and the second a release. The install picks 0.26.3, so Quilt does
    // not simply take the head of the list as Fabric does.
    m.server.serve_json(kQuiltLoaders, json::array({{{"loader", {{"version", "0.26.4-beta.1"}}}},
                                                    {{"loader", {{"version", "0.26.3"}}}}}));
    m.server.serve_json(kQuiltProfile, quilt_profile);
  }

  // The paths of the requests that matter for the order: documents, jar, meta, loader library.
  std::vector<std::string> flow_requests() const {
    // Keeps arrival order, since the tests compare the whole vector. Requests outside the filter
    // are left out so that their number and order cannot upset the comparison.
    std::vector<std::string> out;
    for (const auto& r : m.server.requests())
      if (r.path == m.manifest_path || r.path == m.doc_path || r.path.ends_with("/client.jar") ||
          r.path.starts_with("/meta.") || r.path.starts_with("/maven.fabricmc.net") ||
          r.path.starts_with("/maven.quiltmc.org"))
        out.push_back(r.path);
    return out;
  }
  std::size_t meta_requests() const {
    std::size_t n = 0;
    for (const auto& r : m.server.requests()) n += r.path.starts_with("/meta.");
    return n;
  }

  InstallMirror m;
  json fabric_profile, quilt_profile;
};

TEST_F(LoaderInstallTest, FabricInstallsTheBaseThenTheProfileAndACopiedJar) {
  ASSERT_EQ(m.install("1.21-fabric"), Result<void>{});
  const fs::path g = m.games();
  // The list has to come before the profile because the build it names, 0.16.9, is part of the
  // profile's path. The profile in turn names the loader library, which therefore comes last.
  EXPECT_EQ(flow_requests(),
            (std::vector<std::string>{m.manifest_path, m.doc_path,
                                      "/piston-data.mojang.com/v1/objects/c/client.jar",
                                      kFabricLoaders, kFabricProfile, kFabricLibrary}));

  // The profile as served, keys ascending, its own id kept; the jar a copy of the base's.
  EXPECT_EQ(read_text(g / "versions/1.21-fabric/1.21-fabric.json"),
            core::dump_pretty(fabric_profile));
  EXPECT_EQ(json::parse(read_text(g / "versions/1.21-fabric/1.21-fabric.json"))["id"],
            "fabric-loader-0.16.9-1.21");
  EXPECT_EQ(read_text(g / "versions/1.21-fabric/1.21-fabric.jar"),
            read_text(g / "versions/1.21/1.21.jar"));
  EXPECT_EQ(
      read_text(
          g /
          "home/1.21-fabric/libraries/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"),
      "fabric-loader-jar");
  const std::string log = m.log_text();
  EXPECT_NE(log.find("Fabric: профиль для 1.21"), std::string::npos);
  EXPECT_NE(log.find("Установка версии 1.21-fabric выполнена успешно"), std::string::npos);
  EXPECT_EQ(log.find("Установка версии 1.21 выполнена успешно"), std::string::npos)
      << "the base gets no tail";

  // Installed: the next install asks no meta service at all.
  m.server.clear_requests();
  ASSERT_EQ(m.install("1.21-fabric"), Result<void>{});
  EXPECT_EQ(meta_requests(), 0u);
  EXPECT_NE(m.log_text().find("Установка Fabric 1.21-fabric (ассеты и библиотеки)"),
            std::string::npos);

  // Without its jar the version counts as missing: a new choice and a rewritten profile.
  fs::remove(g / "versions/1.21-fabric/1.21-fabric.jar");
  m.server.clear_requests();
  ASSERT_EQ(m.install("1.21-fabric"), Result<void>{});
  EXPECT_EQ(m.server.hits(kFabricLoaders), 1u);
  EXPECT_EQ(m.server.hits(kFabricProfile), 1u);
  EXPECT_TRUE(fs::exists(g / "versions/1.21-fabric/1.21-fabric.jar"));
}

// A wanted build (a modpack's) that the installed one already is, or is newer than, keeps the
// installed profile without asking the meta service, so a pack install works offline; only a
// newer wanted build is installed.
TEST_F(LoaderInstallTest, AnInstalledBuildServesAWantedBuildUpToItsOwn) {
  ASSERT_EQ(m.install("1.21-fabric"), Result<void>{});  // 0.16.9, the list's choice
  json newer = fabric_profile;
  newer["libraries"][0]["name"] = "net.fabricmc:fabric-loader:0.16.10";
  // The served list names 0.16.9 and 0.16.8, so this build can be reached solely through the
  // wanted version.
  m.server.serve_json("/meta.fabricmc.net/v2/versions/loader/1.21/0.16.10/profile/json", newer);
  m.server.serve("/maven.fabricmc.net/net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar",
                 "fabric-loader-jar-10");
  struct Case {
    const char* wanted;
    bool installed;
  };
  // As text 0.16.10 sorts before 0.16.9, because 1 comes before 9; the last case needs the parts
  // compared as numbers, 10 against 9. It stands last because it replaces the installed build that
  // the first two are measured against.
  const Case cases[] = {{"0.16.9", false}, {"0.16.8", false}, {"0.16.10", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    m.server.clear_requests();
    const auto done =
        install_version_under(m.app, "1.21-fabric", HomePersist{}, InstallRequest{{}, c.wanted});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(meta_requests() > 0, c.installed);
  }
  EXPECT_EQ(json::parse(read_text(m.games() /
                                  "versions/1.21-fabric/1.21-fabric.json"))["libraries"][0]["name"],
            "net.fabricmc:fabric-loader:0.16.10");
}

TEST_F(LoaderInstallTest, TheCommonTailRunsOnceAndOnlyForTheLoaderVersion) {
  auto occurrences = [](const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
  };
  for (const char* id : {"1.21-fabric", "1.21-quilt"}) {
    SCOPED_TRACE(id);
    const std::size_t before = m.log_text().size();
    ASSERT_EQ(m.install(id), Result<void>{});
    const std::string log = m.log_text().substr(before);
    // The first count takes in a success line for whatever version, the second just this one's.
    // Both being 1 means the base wrote none, even on the first pass, where the base is installed
    // too.
    EXPECT_EQ(occurrences(log, "выполнена успешно"), 1u);
    EXPECT_EQ(occurrences(log, "Установка версии " + std::string(id) + " выполнена успешно"), 1u);
    EXPECT_EQ(occurrences(log, "Java: версии "), 1u);
    EXPECT_EQ(occurrences(log, "Качаем ассеты: "), 1u);
  }
}

TEST_F(LoaderInstallTest, QuiltChecksTheGameListAndPicksItsLoader) {
  ASSERT_EQ(m.install("1.21-quilt"), Result<void>{});
  const fs::path g = m.games();
  // One request more than Fabric: the list of supported games is read before the loader list, so
  // an unsupported game ends the install there.
  EXPECT_EQ(flow_requests(),
            (std::vector<std::string>{m.manifest_path, m.doc_path,
                                      "/piston-data.mojang.com/v1/objects/c/client.jar",
                                      kQuiltGames, kQuiltLoaders, kQuiltProfile,
                                      "/maven.quiltmc.org/repository/release/org/quiltmc/"
                                      "quilt-loader/0.26.3/quilt-loader-0.26.3.jar"}));
  EXPECT_EQ(read_text(g / "versions/1.21-quilt/1.21-quilt.json"), core::dump_pretty(quilt_profile));
  EXPECT_EQ(read_text(g / "versions/1.21-quilt/1.21-quilt.jar"), m.client_jar);
  EXPECT_NE(m.log_text().find("Quilt: профиль для 1.21"), std::string::npos);
}

TEST_F(LoaderInstallTest, ErrorTexts) {
  // The setup replaces a route after the defaults are in place, and error is the whole expected
  // text. An empty error marks the case whose message comes from the JSON parser, where a search
  // for "parse error" is enough. The routes in not_requested must get no hit, which proves how
  // early the install stopped.
  struct Case {
    const char* name;
    std::string id;
    std::function<void()> setup;
    std::string error;
    std::vector<std::string> not_requested;
  };
  const std::vector<Case> cases = {
      {"fabric list as an object",
       "1.21-fabric",
       [&] {
         m.server.serve_json(kFabricLoaders, {{"loader", "0.16.9"}});
       },
       "Fabric loader 1.21: не массив",
       {kFabricProfile}},
      {"fabric list empty",
       "1.21-fabric",
       [&] { m.server.serve_json(kFabricLoaders, json::array()); },
       "Fabric: нет loader для 1.21",
       {kFabricProfile}},
      {"fabric first entry without a text version",
       "1.21-fabric",
       [&] {
         // The version is the number 16, not text. The sound second entry does not rescue the
         // install, so the head of the list is binding for Fabric.
         m.server.serve_json(kFabricLoaders, json::array({{{"loader", {{"version", 16}}}},
                                                          {{"loader", {{"version", "0.16.8"}}}}}));
       },
       "Fabric: loader.version",
       {kFabricProfile}},
      {"fabric list answers 500",
       "1.21-fabric",
       [&] { m.server.fail_next(kFabricLoaders, 1, 500); },
       "HTTP 500",
       {kFabricProfile}},
      {"fabric loader version that is not one path segment",
       "1.21-fabric",
       [&] {
         // The version becomes part of a request path, where ../../x would climb out of the
         // intended folder; it is refused before the profile is requested.
         m.server.serve_json(kFabricLoaders, json::array({{{"loader", {{"version", "../../x"}}}}}));
       },
       "Fabric: недопустимая версия loader «../../x»",
       {kFabricProfile}},
      {"fabric profile answers 404",
       "1.21-fabric",
       [&] { m.server.fail_next(kFabricProfile, 1, 404); },
       "HTTP 404",
       {}},
      {"fabric profile not JSON",
       "1.21-fabric",
       [&] { m.server.serve(kFabricProfile, "<html>"); },
       "",
       {}},
      {"quilt game list answers 503",
       "1.21-quilt",
       [&] { m.server.fail_next(kQuiltGames, 1, 503); },
       "HTTP 503",
       {kQuiltLoaders}},
      {"quilt without the game version",
       "1.21-quilt",
       [&] {
         m.server.serve_json(kQuiltGames, json::array({{{"version", "1.20.1"}}}));
       },
       "Quilt не поддерживает версию: 1.21",
       {kQuiltLoaders}},
      {"quilt game list empty",
       "1.21-quilt",
       [&] { m.server.serve_json(kQuiltGames, json::array()); },
       "Quilt не поддерживает версию: 1.21",
       {kQuiltLoaders}},
      {"quilt list as an object",
       "1.21-quilt",
       [&] { m.server.serve_json(kQuiltLoaders, json::object()); },
       "Quilt loader 1.21: не массив",
       {kQuiltProfile}},
      {"quilt list empty",
       "1.21-quilt",
       [&] { m.server.serve_json(kQuiltLoaders, json::array()); },
       "Для 1.21 нет сборок quilt-loader",
       {kQuiltProfile}},
      {"quilt picker error",
       "1.21-quilt",
       [&] { m.server.serve_json(kQuiltLoaders, json::array({json::object()})); },
       "Quilt meta loader: ни у одной записи нет version",
       {kQuiltProfile}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the default routes back after the previous case's change. The requests are cleared
    // after that and before the case's own setup, so the hit counts cover this install alone.
    SetUp();
    m.server.clear_requests();
    c.setup();
    auto result = m.install(c.id);
    ASSERT_FALSE(result);
    if (c.error.empty())
      EXPECT_NE(result.error().find("parse error"), std::string::npos) << result.error();
    else
      EXPECT_EQ(result.error().text(), c.error);
    for (const auto& path : c.not_requested) EXPECT_EQ(m.server.hits(path), 0u) << path;
    // No profile may stay behind after a failure. As the cases share one fixture, a leftover could
    // also make a later case look installed and skip the step it means to test.
    EXPECT_FALSE(fs::exists(m.games() / "versions" / c.id / (c.id + ".json")));
  }
}

TEST_F(LoaderInstallTest, AMissingBaseJarFailsTheCopyWithItsText) {
  ASSERT_EQ(m.install("1.21-fabric"), Result<void>{});
  const fs::path g = m.games();
  // The base counts as installed while its jar path exists; a folder there cannot be copied.
  fs::remove(g / "versions/1.21/1.21.jar");
  fs::create_directories(g / "versions/1.21/1.21.jar");
  fs::remove(g / "versions/1.21-fabric/1.21-fabric.jar");
  auto result = m.install("1.21-fabric");
  ASSERT_FALSE(result);
  EXPECT_TRUE(
      result.error().starts_with("Не удалось скопировать client.jar 1.21 → Fabric 1.21-fabric: "))
      << result.error();
  // The loader profile from the first install is still there, so a half-copied jar under the final
  // name would make the version look installed. Neither that name nor the .part name may remain.
  EXPECT_FALSE(fs::exists(g / "versions/1.21-fabric/1.21-fabric.jar"));
  EXPECT_FALSE(fs::exists(g / "versions/1.21-fabric/1.21-fabric.jar.part"));
}

// The base a loader install fetches gets its jar and document first, its assets and libraries
// only with the loader's: until the whole install has finished, neither the base nor the loader
// version reads as ready anywhere (the base's row shows while the loader version is missing). A
// base that was whole before stays so.
TEST_F(LoaderInstallTest, AStoppedLoaderInstallLeavesItsBaseUnfinishedUnlessItWasWhole) {
  cmd::register_all_commands();
  const fs::path g = m.games();
  // With exceptions turned off, text that is not JSON parses to a discarded value, which equals
  // neither true nor false and so fails the comparison instead of throwing.
  const auto installed = [&](const std::string& id) {
    const cmd::Answer a =
        test::call(m.app, "launcher_version_installed", json{{"versionId", id}}.dump());
    EXPECT_TRUE(a.ok) << a.text;
    return json::parse(a.text, nullptr, false);
  };
  // Returns null when the list has no row for the base; null equals neither true nor false, so a
  // missing row fails both kinds of check.
  const auto base_row_unfinished = [&] {
    const cmd::Answer a = test::call(m.app, "instances_list", "{}");
    EXPECT_TRUE(a.ok) << a.text;
    const json listed = json::parse(a.text, nullptr, false);
    for (const auto& r : listed["rows"])
      if (r["rowId"] == "1.21") return r["unfinished"];
    return json();
  };
  struct Loader {
    const char* id;
    const char* profile;
  };
  const Loader loaders[] = {{"1.21-fabric", kFabricProfile}, {"1.21-quilt", kQuiltProfile}};
  for (const Loader& l : loaders) {
    SCOPED_TRACE(l.id);
    // Removes the base too, since the second pass would otherwise start with the whole base that
    // the first one left.
    fs::remove_all(g / "versions");
    // The loader's profile fails after the base's jar and document are in place.
    m.server.fail_next(l.profile, 1, 404);
    // The failure was set for one request, so the next install gets the served profile without a
    // reset.
    ASSERT_FALSE(m.install(l.id).has_value());
    // This function already says yes because jar and document exist, while the command still says
    // no until assets and libraries are done. Code that needs a finished version must not rely on
    // this one alone.
    EXPECT_TRUE(*game_version_installed("1.21", std::nullopt));
    EXPECT_EQ(installed("1.21"), false);
    EXPECT_EQ(installed(l.id), false);
    EXPECT_EQ(base_row_unfinished(), true);

    // The next install of the loader version finishes both.
    ASSERT_EQ(m.install(l.id), Result<void>{});
    EXPECT_EQ(installed("1.21"), true);
    EXPECT_EQ(installed(l.id), true);
    EXPECT_FALSE(fs::exists(version_unfinished_mark(g, "1.21")));
    EXPECT_FALSE(fs::exists(version_unfinished_mark(g, l.id)));

    // A whole base is left as it is by a loader install that fails.
    fs::remove_all(g / "versions" / l.id);
    // Just the loader's folder was removed, so this failure meets a base that is already whole and
    // must not turn it back into an unfinished one.
    m.server.fail_next(l.profile, 1, 404);
    ASSERT_FALSE(m.install(l.id).has_value());
    EXPECT_EQ(installed("1.21"), true);
    EXPECT_EQ(base_row_unfinished(), false);
    EXPECT_FALSE(fs::exists(version_unfinished_mark(g, "1.21")));
  }
}

TEST(LoaderVersionText, OnlyOnePlainSegmentGoesIntoARequestPath) {
  for (const char* ok : {"0.16.9", "0.26.4-beta.1", "0.15.0+build.1", "1_2"})
    EXPECT_TRUE(is_safe_loader_version(ok)) << ok;
  // A slash or backslash would add a segment, ? and # would end the path, and %2F is an encoded
  // slash. Two dots in a row are refused even inside a name, as in a..b.
  for (const char* bad :
       {"", ".", "..", "a/b", "a\\b", "a..b", "0.1?x=1", "0.1#f", "0.1%2F", "a b"})
    EXPECT_FALSE(is_safe_loader_version(bad)) << bad;
}

}  // namespace
}  // namespace vorn
