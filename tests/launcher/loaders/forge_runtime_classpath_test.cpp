/*
 * Checks how the class path for a Forge start is put together. The rules for versions, gson, asm
 * and mixin are tested on plain path lists; build_forge_classpath is tested with a home folder and
 * a served Maven repository, where it drops installer libraries, fetches jopt-simple and log4j
 * when needed and may add the patched client jar. Order is part of each expected result, because
 * Java takes a class from the first jar that has it. The outcome depends on the game version, on
 * whether ForgeWrapper starts the game, and on which files already exist.
 */
#include "launcher/loaders/forge_runtime_classpath.h"

#include <gtest/gtest.h>

#include "launcher/launch/launch_args.h"
#include "support/loader_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LoaderFixture;
using test::write_text;

// Comparing text makes the spelling count; path equality would treat /a//b and /a/b as the same.
std::vector<std::string> texts(const ClasspathList& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.string());
  return out;
}
ClasspathList paths(std::initializer_list<const char*> items) {
  ClasspathList out;
  for (const char* p : items) out.emplace_back(p);
  return out;
}

TEST(ClasspathRules, DottedVersions) {
  struct Case {
    const char *a, *b;
    std::strong_ordering order;
  };
  // Versions are compared part by part between the dots, with missing or empty parts as 0. The
  // digits within a part are joined: 0-alpha-3 reads as 03, so 6.0-alpha-3 equals 6.3. The first
  // part of 21w03a is far above 1, which puts a snapshot after 1.17. A part too large for the
  // number type counts as 0.
  for (const Case& c : {Case{"1.10", "1.9", std::strong_ordering::greater},
                        Case{"1.13", "1.13.0", std::strong_ordering::equal},
                        Case{"2.8.9", "2.8.9.1", std::strong_ordering::less},
                        Case{"6.0-alpha-3", "6.3", std::strong_ordering::equal},
                        Case{"21w03a", "1.17", std::strong_ordering::greater},
                        Case{"1..2", "1.0.2", std::strong_ordering::equal},
                        Case{"99999999999", "0", std::strong_ordering::equal}}) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compare_dotted_versions(c.a, c.b), c.order);
  }
}

TEST(ClasspathRules, OneOfEachFamilyNewestLast) {
  struct Case {
    const char* name;
    ClasspathList in, out;
    // Selects the variant that also sorts out the mixin jars; otherwise only gson and asm are
    // handled.
    bool mixin = false;
  };
  // The survivors of each family move to the end, in the order mixin, gson, asm. Versions are
  // compared as numbers: gson 2.10.1 beats 2.8.9 because 10 is more than 8, where text order would
  // say the opposite. On a tie the earlier jar stays. asm keeps one jar for each artifact, so asm
  // and asm-tree both remain. A Fabric mixin displaces the Sponge one whatever their versions.
  const Case cases[] = {
      {"no gson: unchanged", paths({"/l/a.jar", "/l/b.jar"}), paths({"/l/a.jar", "/l/b.jar"})},
      {"empty", {}, {}},
      {"equal gson: the earlier moves to the end",
       paths({"/l/com/google/code/gson/gson/2.10/a.jar", "/x.jar",
              "/l/com/google/code/gson/gson/2.10/b.jar"}),
       paths({"/x.jar", "/l/com/google/code/gson/gson/2.10/a.jar"})},
      {"folded matching and the newest gson",
       paths({"/L/COM/GOOGLE/CODE/GSON/GSON/2.8.9/g.jar",
              "/l/com/google/code/gson/gson/2.10.1/g.jar", "/c.jar"}),
       paths({"/c.jar", "/l/com/google/code/gson/gson/2.10.1/g.jar"})},
      {"one jar per asm artifact; a short asm path goes",
       paths({"/l/org/ow2/asm/asm/9.3/asm-9.3.jar", "/l/org/ow2/asm/asm-tree/9.7/t.jar",
              "/l/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar", "/l/org/ow2/asm/odd.jar", "/c.jar"}),
       paths({"/c.jar", "/l/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar",
              "/l/org/ow2/asm/asm-tree/9.7/t.jar"})},
      {"Fabric keeps the newest Fabric mixin, before gson and asm",
       paths({"/l/net/fabricmc/sponge-mixin/0.15.3+mixin.0.8.7/m.jar",
              "/l/org/spongepowered/mixin/mixin/0.8.5/m.jar",
              "/l/com/google/code/gson/gson/2.10/g.jar",
              "/l/net/fabricmc/sponge-mixin/0.12.5/m.jar", "/l/org/ow2/asm/asm/9.6/a.jar",
              "/c.jar"}),
       paths({"/c.jar", "/l/net/fabricmc/sponge-mixin/0.15.3+mixin.0.8.7/m.jar",
              "/l/com/google/code/gson/gson/2.10/g.jar", "/l/org/ow2/asm/asm/9.6/a.jar"}),
       true},
      {"without a Fabric mixin the newest Sponge one stays",
       paths({"/l/org/spongepowered/mixin/mixin/0.8.5/m.jar",
              "/l/org/spongepowered/mixin/mixin/0.8/m.jar", "/c.jar"}),
       paths({"/c.jar", "/l/org/spongepowered/mixin/mixin/0.8.5/m.jar"}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(c.mixin ? apply_mixin_gson_asm_rules(c.in) : gson_then_asm_paths(c.in)),
              texts(c.out));
  }
}

// Gives each test a home folder and a server, and passes lists through the whole build. Listed
// jars need not exist on disk, so most of them are bare paths.
class ForgeClasspath : public ::testing::Test {
 protected:
  fs::path lib(const std::string& rel) const { return home / "libraries" / rel; }
  Result<ClasspathList> build(const std::string& game, bool forgewrapper, ClasspathList list,
                              const json& doc = json::object()) {
    return build_forge_classpath(client, home, game, doc, forgewrapper, std::move(list));
  }
  // Throws when the file is missing, so it is applied only to jars that a test wrote or had
  // fetched. The build returns those in canonical spelling and leaves paths without a file as
  // listed.
  fs::path canonical(const fs::path& p) const { return fs::canonical(p); }

  LoaderFixture f;
  core::http::Client client{std::chrono::seconds(10), "test"};
  // Initialised from f, so it has to stay declared after it.
  fs::path home = f.home_of("x-forge");
  // The same relative Maven path names the file under libraries and the route on the served
  // repository.
  const std::string jopt_rel = "net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar";
  const std::string api_rel = "org/apache/logging/log4j/log4j-api/2.17.1/log4j-api-2.17.1.jar";
  const std::string core_rel = "org/apache/logging/log4j/log4j-core/2.17.1/log4j-core-2.17.1.jar";
};

TEST_F(ForgeClasspath, UniversalForgeGetsJoptFirstAndLosesInstallerLibraries) {
  f.serve_central(jopt_rel, "jopt-5.0.4");
  const fs::path universal =
      lib("net/minecraftforge/forge/1.12.2-14.23.5.2864/forge-1.12.2-14.23.5.2864-universal.jar");
  const fs::path log4j = lib("org/apache/logging/log4j/log4j-core/2.8.1/log4j-core-2.8.1.jar");
  // Hides the fixture's HTTP client inside this test; build() still uses the member.
  const fs::path client = f.games() / "versions/x-forge/x-forge.jar";
  auto out = build(
      "1.12.2", false,
      {universal, lib("net/sf/jopt-simple/jopt-simple/4.6/jopt-simple-4.6.jar"), log4j,
       lib("net/minecraftforge/installertools/1.3/installertools-1.3.jar"),
       lib("com/nothome/javaxdelta/2.0.1/javaxdelta-2.0.1.jar"),
       lib("io/netty/netty-transport-classes-epoll/4.1.82/"
           "netty-transport-classes-epoll-4.1.82.jar"),
       lib("net/minecraftforge/forge/1.12.2-14.23.5.2864/forge-1.12.2-14.23.5.2864-installer.jar"),
       client});
  ASSERT_TRUE(out) << out.error();
  const fs::path jopt = lib(jopt_rel);
  EXPECT_EQ(test::read_text(jopt), "jopt-5.0.4");
  // jopt-simple 5.0.4 replaces the listed 4.6 and moves to the front. The installer tools,
  // javaxdelta, the netty epoll classes and the installer jar are gone. log4j 2.8.1 stays, since
  // 1.12.2 lies below the versions that get the patched one.
  EXPECT_EQ(texts(*out), texts({canonical(jopt), universal, log4j, client}));
  EXPECT_TRUE(f.logged("Forge CP: jopt-simple-5.0.4 → " + jopt.string()));
  EXPECT_TRUE(f.logged("[FORGE-CP] forgeHasClientJar=false forgeUniversalOrClient=true"));
  EXPECT_TRUE(f.logged("[FORGE-CP]   FINAL: " + jopt.string()));

  // A jopt-simple already there, even an empty file, is never fetched again.
  write_text(jopt, "");
  // Forgets the requests of the first build, so that the check below sees the second one alone.
  f.server.clear_requests();
  ASSERT_TRUE(build("1.12.2", false, {universal, client}));
  EXPECT_TRUE(f.request_paths().empty());
}

TEST_F(ForgeClasspath, ForgeWrapperInTheLog4jWindowGetsThePatchedLog4jAfterJopt) {
  f.serve_central(api_rel, "api");
  f.serve_central(core_rel, "core");
  const fs::path jopt = lib(jopt_rel);
  // In place already, which leaves only the two log4j jars to come from the server.
  write_text(jopt, "jopt");
  const fs::path fw = lib("io/github/zekerzhayard/ForgeWrapper/1.6.0/ForgeWrapper-1.6.0.jar");
  const fs::path client = f.games() / "versions/x-forge/x-forge.jar";
  const fs::path old_api = lib("org/apache/logging/log4j/log4j-api/2.8.1/log4j-api-2.8.1.jar");
  const fs::path old_core = lib("org/apache/logging/log4j/log4j-core/2.8.1/log4j-core-2.8.1.jar");
  for (const char* game : {"1.16.5", "1.13"}) {
    SCOPED_TRACE(game);
    // The list has core before api and jopt-simple near the end; the result must start with
    // jopt-simple, api, core, whatever the order given.
    auto out = build(game, true, {old_core, fw, old_api, jopt, client});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(texts(*out), texts({canonical(jopt), canonical(lib(api_rel)),
                                  canonical(lib(core_rel)), fw, client}));
  }
  EXPECT_EQ(test::read_text(lib(core_rel)), "core");

  // Past the window the old log4j stays in the list, although the patched jars now lie in the same
  // home.
  auto outside = build("1.17.1", true, {old_core, jopt, client});
  ASSERT_TRUE(outside);
  EXPECT_EQ(texts(*outside), texts({canonical(jopt), old_core, client}));
  // Not a ForgeWrapper start: its jar goes.
  auto plain = build("1.17.1", false, {fw, jopt, client});
  EXPECT_EQ(texts(*plain), texts({canonical(jopt), client}));
}

// The patched log4j replaces the listed one for game versions from 1.13 up to, not including,
// 1.17; the versions at either edge keep what they list.
TEST_F(ForgeClasspath, TheLog4jReplacementCoversExactlyItsGameVersions) {
  f.serve_central(api_rel, "api");
  f.serve_central(core_rel, "core");
  const fs::path jopt = lib(jopt_rel);
  write_text(jopt, "jopt");
  const fs::path client = f.games() / "versions/x-forge/x-forge.jar";
  const fs::path old_core = lib("org/apache/logging/log4j/log4j-core/2.8.1/log4j-core-2.8.1.jar");
  struct Case {
    const char* game;
    bool replaced;
  };
  // The jars fetched for 1.13 remain on disk for the later cases, so 1.17 also shows that the game
  // version decides and not the presence of the files. The snapshot 21w03a compares as later than
  // 1.17 and therefore keeps its own log4j.
  const Case cases[] = {{"1.12.2", false}, {"1.13", true},    {"1.16.5", true},
                        {"1.17", false},   {"1.17.1", false}, {"21w03a", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    auto out = build(c.game, true, {old_core, jopt, client});
    ASSERT_TRUE(out) << out.error();
    const ClasspathList expected = c.replaced
                                       ? ClasspathList{canonical(jopt), canonical(lib(api_rel)),
                                                       canonical(lib(core_rel)), client}
                                       : ClasspathList{canonical(jopt), old_core, client};
    EXPECT_EQ(texts(*out), texts(expected));
  }
}

TEST_F(ForgeClasspath, PatchedClientListedMeansNoJoptAndNoRequest) {
  const fs::path client_jar =
      lib("net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-client.jar");
  // Has to be a full client jar: its content is what tells a patched client from a thin one.
  write_text(client_jar, test::full_client_jar_bytes());
  const fs::path game_jar = f.games() / "versions/x-forge/x-forge.jar";
  // With the patched client listed, both jopt-simple versions are dropped rather than reduced to
  // one, and none is fetched in their place.
  auto out = build(
      "1.20.1", false,
      {lib("net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar"), client_jar,
       lib("net/sf/jopt-simple/jopt-simple/6.0-alpha-3/jopt-simple-6.0-alpha-3.jar"), game_jar});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(texts(*out), texts({canonical(client_jar), game_jar}));
  EXPECT_TRUE(f.request_paths().empty());
  // The client came with the list, so the message about adding it must not appear.
  EXPECT_FALSE(f.logged("Forge CP: добавлен forge-client"));
}

TEST_F(ForgeClasspath, AFullClientInTheHomeIsAddedOnceWhenTheListLacksIt) {
  // The coordinate tells the build which version's client jar to look for under libraries; the
  // list itself does not mention it.
  const json doc = {{"libraries", {{{"name", "net.minecraftforge:forge:1.20.1-47.3.0:client"}}}}};
  const fs::path client_jar =
      lib("net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-client.jar");
  const fs::path jopt = lib(jopt_rel);
  write_text(jopt, "jopt");
  const fs::path game_jar = f.games() / "versions/x-forge/x-forge.jar";

  // 65535 bytes is one short of 64 KiB and still too small to count as a patched client, so the
  // list comes back without it.
  write_text(client_jar, std::string(65535, 'x'));  // thin: never added
  auto thin = build("1.20.1", false, {jopt, game_jar}, doc);
  EXPECT_EQ(texts(*thin), texts({canonical(jopt), game_jar}));

  write_text(client_jar, test::full_client_jar_bytes());
  auto out = build("1.20.1", false, {jopt, game_jar}, doc);
  ASSERT_TRUE(out) << out.error();
  // The client jar goes to the end, behind the game jar, and jopt-simple stays because the client
  // was not in the list to begin with.
  EXPECT_EQ(texts(*out), texts({canonical(jopt), game_jar, canonical(client_jar)}));
  EXPECT_EQ(f.log_count("Forge CP: добавлен forge-client (" + client_jar.string() + ")"), 1u);

  // Called directly with the jar listed, the function has to recognise it and not append it twice.
  ClasspathList listed{client_jar};
  add_forge_client_to_classpath(home, doc, listed);
  EXPECT_EQ(listed.size(), 1u);
}

TEST_F(ForgeClasspath, MavenCentralDownFailsTheBuildWithItsAddress) {
  // The checksum file is requested before the jar, so its 404 is the error reported and its
  // address is the one in the text.
  f.server.serve("/repo1.maven.org/maven2/" + jopt_rel + ".sha1", "gone", 404);
  auto out = build("1.12.2", false, {f.games() / "versions/x-forge/x-forge.jar"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(),
            "Maven HTTP https://repo1.maven.org/maven2/" + jopt_rel + ".sha1: HTTP 404");

  // A body that is not the one the repository vouches for never lands.
  f.server.serve("/repo1.maven.org/maven2/" + jopt_rel + ".sha1", std::string(40, 'a'));
  f.server.serve("/repo1.maven.org/maven2/" + jopt_rel, "tampered");
  out = build("1.12.2", false, {f.games() / "versions/x-forge/x-forge.jar"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "Неверная контрольная сумма файла jopt-simple-5.0.4.jar");
  EXPECT_FALSE(fs::exists(lib(jopt_rel)));
}

TEST_F(ForgeClasspath, JoptFirstOrdersLog4jApiBeforeCore) {
  // The file name is arbitrary: jopt-simple is recognised by its folders.
  const fs::path jopt = lib("net/sf/jopt-simple/jopt-simple/5.0.4/x.jar");
  const ClasspathList list = {"/a.jar", "/l/org/apache/logging/log4j/log4j-core/2/log4j-core-2.jar",
                              jopt, "/l/org/apache/logging/log4j/log4j-api/2/log4j-api-2.jar"};
  // With ForgeWrapper and a game version in the log4j window, api and core follow directly behind
  // jopt-simple, api first, and the rest comes after.
  EXPECT_EQ(texts(put_jopt_simple_first(list, home, true, "1.16.5")),
            texts({jopt, "/l/org/apache/logging/log4j/log4j-api/2/log4j-api-2.jar",
                   "/l/org/apache/logging/log4j/log4j-core/2/log4j-core-2.jar", "/a.jar"}));
  // Below the window only jopt-simple moves; the others keep their relative order, core before api
  // included.
  EXPECT_EQ(texts(put_jopt_simple_first(list, home, true, "1.12.2")),
            texts({jopt, "/a.jar", "/l/org/apache/logging/log4j/log4j-core/2/log4j-core-2.jar",
                   "/l/org/apache/logging/log4j/log4j-api/2/log4j-api-2.jar"}));
  // Without a jopt-simple in the list there is nothing to move and nothing is added.
  EXPECT_EQ(texts(put_jopt_simple_first({"/a.jar"}, home, true, "1.16.5")), texts({"/a.jar"}));
  EXPECT_EQ(join_classpath({"/a.jar", "/b.jar"}), "/a.jar:/b.jar");
  // A backslash separates segments just as a slash does, so the text splits into a, b and c.jar
  // below the root.
  EXPECT_EQ(maven_coordinate_segments("/h/libraries", "a\\b//c.jar"),
            fs::path("/h/libraries/a/b/c.jar"));
}

}  // namespace
}  // namespace vorn
