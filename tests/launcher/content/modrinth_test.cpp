// The catalogue client against a loopback Modrinth: base failover, rate limits, the encoders,
// the version record and the verified file download.
#include "launcher/content/modrinth.h"

#include <gtest/gtest.h>

#include "core/endpoints.h"
#include "core/hash.h"
#include "core/text.h"
#include "support/modrinth_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace test;

// The main API, its mirror and the file host on one loopback server, or one of them on a port
// that refuses connections.
class ModrinthClient : public ::testing::Test {
 protected:
  // The hook is set through a free function and outlives the test that set it. One test's hook
  // captures a local vector by reference, so it has to be cleared before the next test runs.
  void TearDown() override { set_modrinth_sleep_for_tests(nullptr); }

  void main_refuses() { refuse("https://api.modrinth.com/"); }
  void mirror_refuses() { refuse("https://mirror.deradarede.org/"); }
  // Writes a fresh set of rules on each call, so only the host named last is refused:
  // main_refuses() followed by mirror_refuses() leaves the main API answering. No row in the
  // tables below asks for both at once.
  void refuse(const std::string& prefix) {
    dead.stop();
    json rules = json::array();
    for (std::string p : {"https://api.modrinth.com/", "https://mirror.deradarede.org/",
                          "https://cdn.modrinth.com/"})
      rules.push_back({{"from", p},
                       {"to", (p == prefix ? dead.base_url() : modrinth.server.base_url()) + "/" +
                                  p.substr(8)}});
    // The order matters: the file has to be written and the variable has to point at it before
    // reload_rewrites() reads the rules.
    write_text(home.root() / "rules.json", rules.dump());
    home.set_env("VORN_URL_REWRITES", (home.root() / "rules.json").string());
    core::endpoints::reload_rewrites();
  }

  // Members are built in this order: the fixture needs the home directory, and the client is made
  // last, once the fixture stands.
  TempHome home;
  ModrinthFixture modrinth{home};
  FixtureServer dead;
  core::http::Client client = *modrinth_client();
};

TEST_F(ModrinthClient, GetFailsOverToTheMirrorByTheRules) {
  struct Case {
    const char* name;
    int main_status;  // 0: refused
    int mirror_status;
    std::string body;
    std::string expected;  // the answer's dump, or the error
    bool mirror_asked;
  };
  // Between them the rows show which answers are final. A 404 or a 200 with a broken body ends at
  // the main host, while a refused connection or a 500 passes the request on, and then the
  // mirror's failure is the one reported.
  const Case cases[] = {
      {"404 ends at main", 404, 200, "[1]", "Не найдено на Modrinth", false},
      {"main refused, mirror answers", 0, 200, "[1]", "[1]", true},
      // The mirror's refusal is the text (a refused mirror logs no request).
      {"main 500, mirror refused", 500, 0, "[1]", "Modrinth недоступен: ", false},
      {"main refused, mirror 502", 0, 502, "[1]", "Modrinth ответил 502", true},
      {"a body that is not JSON ends at main", 200, 200, "x", "syntax error", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request log is shared by all rows, so a mirror hit left from an earlier row would spoil
    // the mirror_asked check.
    modrinth.server.clear_requests();
    if (c.main_status == 0) main_refuses();
    if (c.mirror_status == 0) mirror_refuses();
    // 0 is only the table's mark for a refused host and no HTTP status, so 200 stands in for it
    // here. Nobody sees that answer, because the rules send the main host's requests to the
    // stopped server.
    modrinth.server.serve(ModrinthFixture::api("/tag/x"), c.body,
                          c.main_status ? c.main_status : 200);
    modrinth.server.serve(ModrinthFixture::mirror_api("/tag/x"), c.body, c.mirror_status);
    auto answer = modrinth_get_json(client, "/tag/x");
    const std::string got = answer ? answer->dump() : answer.error();
    // A part of the text is enough: the JSON parser puts its own words around "syntax error", and
    // the text for a refused mirror goes on after the colon with a reason that is not pinned here.
    EXPECT_TRUE(got.starts_with(c.expected) || got.find(c.expected) != std::string::npos) << got;
    EXPECT_EQ(modrinth.server.hits(ModrinthFixture::mirror_api("/tag/x")) > 0, c.mirror_asked);
    // This covers the requests to both hosts. Only the start of the header is fixed; what follows
    // the bracket is left open.
    for (const auto& r : modrinth.server.requests())
      EXPECT_TRUE(r.header("User-Agent").starts_with("de-radarede/1.0.3 ("))
          << r.header("User-Agent");
    // Back to both hosts answering.
    modrinth.server.rewrite_hosts({"https://api.modrinth.com/", "https://mirror.deradarede.org/",
                                   "https://cdn.modrinth.com/"},
                                  home);
  }
}

// What the catalogue says is not there is told by its kind, not by its words: a 404 from
// either host; a host that answers otherwise, or is not reached, is no "not found".
TEST_F(ModrinthClient, OnlyAnAnswerOf404IsNotFound) {
  struct Case {
    const char* name;
    int main_status;  // 0: refused
    int mirror_status;
    bool not_found;
  };
  // The second row shows that the mirror's 404 counts as much as the main host's. The last two
  // show that neither a 5xx, a 403 nor a refused connection may be taken for a missing project.
  const Case cases[] = {
      {"main 404", 404, 200, true},
      {"main refused, mirror 404", 0, 404, true},
      {"main 500, mirror 502", 500, 502, false},
      {"main 403, mirror refused", 403, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.main_status == 0) main_refuses();
    if (c.mirror_status == 0) mirror_refuses();
    // The body is valid JSON in every row, so a failure can only come from the status or the
    // connection, not from parsing.
    modrinth.server.serve(ModrinthFixture::api("/project/gone"), "{}",
                          c.main_status ? c.main_status : 200);
    modrinth.server.serve(ModrinthFixture::mirror_api("/project/gone"), "{}", c.mirror_status);
    auto answer = modrinth_get_json(client, "/project/gone");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().is(ErrorKind::NotFound), c.not_found) << answer.error();
    modrinth.server.rewrite_hosts({"https://api.modrinth.com/", "https://mirror.deradarede.org/",
                                   "https://cdn.modrinth.com/"},
                                  home);
  }
}

// Each host gets three attempts with a wait between them, and there is no wait after the third.
// Two hosts with two waits each make the four recorded sleeps.
TEST_F(ModrinthClient, PostWaitsOutRateLimitsThenTriesTheMirror) {
  std::vector<std::chrono::seconds> slept;
  // The hook stands in for the real sleep, so the test records the waits without spending the ten
  // seconds they add up to.
  set_modrinth_sleep_for_tests([&](std::chrono::seconds s) { slept.push_back(s); });
  const std::string main = ModrinthFixture::api("/version_files");
  const std::string mirror = ModrinthFixture::mirror_api("/version_files");

  // The main host's "0" is raised to a wait of 1 second, and the mirror's " 4 " is read as 4
  // despite the blanks. The different values show in the recorded list which host each wait
  // belongs to.
  modrinth.server.serve(main, "{}", 429, {{"x-ratelimit-reset", "0"}});
  modrinth.server.serve(mirror, "{}", 429, {{"x-ratelimit-reset", " 4 "}});
  auto answer = modrinth_post_json(client, "/version_files", {{"hashes", json::array()}});
  ASSERT_FALSE(answer);
  // Once both hosts have used up their attempts, the rate limit is reported like any other bad
  // status.
  EXPECT_EQ(answer.error().text(), "Modrinth ответил 429");
  EXPECT_EQ(modrinth.server.hits(main), 3u);
  EXPECT_EQ(modrinth.server.hits(mirror), 3u);
  EXPECT_EQ(slept,
            (std::vector<std::chrono::seconds>{std::chrono::seconds(1), std::chrono::seconds(1),
                                               std::chrono::seconds(4), std::chrono::seconds(4)}));
  EXPECT_EQ(modrinth.server.requests(main)[0].header("Content-Type"), "application/json");

  // A 404 on a POST is not the end: the mirror answers.
  modrinth.server.clear_requests();
  modrinth.server.serve(main, "nope", 404);
  modrinth.server.serve_json(mirror, {{"ok", true}});
  answer = modrinth_post_json(client, "/version_files", json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"ok":true})");
}

TEST(ModrinthRateLimit, WaitsByTheHeader) {
  struct Case {
    std::optional<std::string> header;
    int seconds;
  };
  // A readable number is held between 1 and 10: "0" gives 1, "15" gives 10, "\t7" gives 7.
  // Anything unreadable gives 2, and that includes a missing header, a negative number and one too
  // long for an integer, which is not cut down to 10.
  const Case cases[] = {{std::nullopt, 2}, {"0", 1},   {"15", 10},
                        {" 4 ", 4},        {"+3", 3},  {"-1", 2},
                        {"abc", 2},        {"", 2},    {"+", 2},
                        {"3\x01", 2},      {"\t7", 7}, {"99999999999999999999999", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("<none>"));
    EXPECT_EQ(rate_limit_wait(c.header).count(), c.seconds);
  }
}

TEST(ModrinthEncoders, EncodeQueryValuesAndLists) {
  // Encoding goes byte by byte, so "ü" becomes its two UTF-8 bytes C3 and BC. A blank turns into
  // %20 and not "+", and the slash is encoded too, so a value cannot add a path segment.
  EXPECT_EQ(percent_encode("a b/ü"), "a%20b%2F%C3%BC");
  EXPECT_EQ(percent_encode("Hello, World"), "Hello%2C%20World");
  EXPECT_EQ(percent_encode("A-z_0.9~"), "A-z_0.9~");
  // The list is first written as compact JSON and then percent-encoded as a whole, so an empty
  // list still sends "[]" and not an empty value.
  EXPECT_EQ(json_array_param({}), "%5B%5D");
  EXPECT_EQ(json_array_param({"fabric", "quilt"}), "%5B%22fabric%22%2C%22quilt%22%5D");
  // An id with a quote stays one item of a valid array.
  EXPECT_EQ(json_array_param({"a\",\"b"}), percent_encode(R"(["a\",\"b"])"));

  // Anything that is not an array reads as an empty list. Inside an array, items that are not
  // strings are skipped, but an empty string is kept.
  EXPECT_TRUE(json_string_list(json::object()).empty());
  EXPECT_TRUE(json_string_list(3).empty());
  EXPECT_TRUE(json_string_list(nullptr).empty());
  EXPECT_EQ(json_string_list(json::array({"a", 1, ""})), (std::vector<std::string>{"a", ""}));
}

TEST(ModrinthVersionRecord, ReadsVersionsByTheirRules) {
  // A record is refused only for lack of a usable id: an empty id, a missing one, or a value that
  // is not an object at all.
  EXPECT_FALSE(parse_modrinth_version(json{{"id", ""}, {"name", "x"}}));
  EXPECT_FALSE(parse_modrinth_version(json{{"name", "x"}}));
  EXPECT_FALSE(parse_modrinth_version(json::array()));

  auto v = parse_modrinth_version(json::parse(R"({
    "id": "V1", "project_id": "P", "loaders": ["fabric", 3, "quilt"],
    "files": [{"url": "u1", "filename": "a.jar", "hashes": {"sha1": "ABC"}},
              {"url": "u2", "hashes": {"sha1": "DEF"}, "primary": true}]})"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->loaders, (std::vector<std::string>{"fabric", "quilt"}));
  // The list of hashes is lower-cased and covers every file here, also the one that has no name.
  EXPECT_EQ(v->file_sha1s, (std::vector<std::string>{"abc", "def"}));
  // The flag decides before the name is looked at, so the well-formed a.jar is not taken in its
  // place.
  EXPECT_FALSE(v->primary_file);  // the primary one has no file name

  // With no file flagged as primary the first one is taken.
  v = parse_modrinth_version(json::parse(R"({"id": "V1",
    "files": [{"url": "u1", "filename": "a.jar", "hashes": {"sha1": "ABC"}},
              {"url": "u2", "filename": "b.jar"}]})"));
  ASSERT_TRUE(v && v->primary_file);
  EXPECT_EQ(v->primary_file->file_name, "a.jar");
  // Unlike the entries of file_sha1s, the primary file's hash keeps the case it was sent in, so a
  // comparison between the two has to ignore case.
  EXPECT_EQ(v->primary_file->sha1, "ABC");

  // Only required dependencies with a project id count, each project once and in order of
  // appearance. The second B, the entry with a null project and the optional C fall out, which
  // leaves B and D.
  EXPECT_EQ(parse_version_dependencies(json::parse(R"({"dependencies": [
    {"project_id": "B", "dependency_type": "required"},
    {"project_id": "B", "dependency_type": "required"},
    {"project_id": null, "version_id": "x", "dependency_type": "required"},
    {"project_id": "C", "dependency_type": "optional"},
    {"project_id": "D", "dependency_type": "required"}]})")),
            (std::vector<std::string>{"B", "D"}));

  // Quilt also runs Fabric mods, so it yields both names with its own first. Names are matched by
  // exact case, and an unknown one gives an empty list, not an error.
  EXPECT_EQ(parse_loader_kind("quilt"), (std::vector<std::string>{"quilt", "fabric"}));
  EXPECT_EQ(parse_loader_kind("neoforge"), std::vector<std::string>{"neoforge"});
  EXPECT_TRUE(parse_loader_kind(std::nullopt).empty());
  EXPECT_TRUE(parse_loader_kind("Fabric").empty());
}

TEST(ModrinthFileNames, OnlyPlainNamesPass) {
  // The names fail for being empty, for a separator of either platform, or for a leading dot,
  // which also covers "..".
  for (const char* bad : {"", "../x.jar", "a/b.jar", "a\\b.jar", ".hidden.jar", ".."})
    EXPECT_EQ(error_of(check_mod_file_name(bad)), "Странное имя файла у мода") << bad;
  // The length is given because a plain C string would end at the zero byte and become the
  // acceptable-looking "a". The seven bytes are "a", the zero and "b.jar".
  EXPECT_EQ(error_of(check_mod_file_name(std::string("a\0b.jar", 7))), "Странное имя файла у мода");
  EXPECT_EQ(check_mod_file_name("sodium-0.5.3.jar").value_or(""), "sodium-0.5.3.jar");
}

TEST_F(ModrinthClient, DownloadsAreVerifiedAndOnlyFromTheCatalogueHosts) {
  CatalogVersion a{.id = "V1", .project = "PA", .file_name = "a.jar", .bytes = mod_jar("a")};
  const std::string url = ModrinthFixture::file_url(a);
  const std::string sha1 = core::sha1_hex(a.bytes);

  // The file host's copy is damaged, the mirror's is right: the mirror is asked last.
  modrinth.server.serve(ModrinthFixture::file_path(a), "damaged");
  modrinth.server.serve(ModrinthFixture::mirror_file_path(a), a.bytes);
  // Only the file host's address is passed in. The client works out the mirror's address itself,
  // which the second entry of the log confirms.
  auto bytes = download_verified(client, {url}, core::ascii_lower(sha1));
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, a.bytes);
  auto log = modrinth.server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log.back().path, ModrinthFixture::mirror_file_path(a));

  // An upper-case SHA-1 matches too; both copies wrong is the checksum text.
  modrinth.server.serve(ModrinthFixture::mirror_file_path(a), "also damaged");
  EXPECT_EQ(error_of(download_verified(client, {url}, sha1)),
            "Файл скачался с ошибкой (не совпала контрольная сумма)");
  // A damaged copy is the fault to tell, also when the mirror then fails to answer.
  modrinth.server.serve(ModrinthFixture::mirror_file_path(a), "", 404);
  EXPECT_EQ(error_of(download_verified(client, {url}, sha1)),
            "Файл скачался с ошибкой (не совпала контрольная сумма)");
  // Now neither host delivers a copy, so there is no checksum to complain about and the last
  // status is told: the mirror's 410, not the file host's 503.
  modrinth.server.serve(ModrinthFixture::file_path(a), "", 503);
  modrinth.server.serve(ModrinthFixture::mirror_file_path(a), "", 410);
  EXPECT_EQ(error_of(download_verified(client, {url}, sha1)), "Сервер ответил 410");
  EXPECT_EQ(error_of(download_verified(client, {}, sha1)), "Не удалось скачать файл");

  // Addresses off the catalogue's hosts, or without TLS, are never fetched; a mirror copy is
  // not taken without a hash to check it by.
  modrinth.server.clear_requests();
  // Each address breaks one rule: plain HTTP, the catalogue's host as the start of a longer name,
  // the same host as the user part before "@", a file address, and a foreign host. A check by
  // prefix alone would let the second and third through.
  for (std::string other : {"http://cdn.modrinth.com/data/PA/versions/V1/a.jar",
                            "https://cdn.modrinth.com.evil.example/a.jar",
                            "https://cdn.modrinth.com@evil.example/a.jar", "file:///etc/passwd",
                            "https://example.org/a.jar"}) {
    EXPECT_EQ(error_of(download_verified(client, {other}, sha1)), "Не удалось скачать файл")
        << other;
  }
  modrinth.server.serve(ModrinthFixture::file_path(a), "", 500);
  modrinth.server.serve(ModrinthFixture::mirror_file_path(a), "anything");
  EXPECT_EQ(error_of(download_verified(client, {url}, "")), "Сервер ответил 500");
  // The log was cleared before the loop, so the zero also shows that none of the addresses above
  // led to a request for the mirror's copy.
  EXPECT_EQ(modrinth.server.hits(ModrinthFixture::mirror_file_path(a)), 0u);
}

TEST_F(ModrinthClient, AFileIsWrittenOnlyWhenItsHashMatches) {
  CatalogVersion a{.id = "V1", .project = "PA", .file_name = "sodium.jar", .bytes = mod_jar("s")};
  // The test does not make the game/mods directory, so the download has to create whatever is
  // missing on the way to the target.
  const fs::path target = home.root() / "game/mods/sodium.jar";
  modrinth.server.serve(ModrinthFixture::file_path(a), a.bytes);
  ASSERT_TRUE(
      download_to_file(client, {ModrinthFixture::file_url(a)}, core::sha1_hex(a.bytes), target));
  EXPECT_EQ(read_text(target), a.bytes);
  // The temporary name swaps the extension, so sodium.jar would be sodium.part. None may be left
  // beside the finished file.
  EXPECT_FALSE(fs::exists(target.parent_path() / "sodium.part"));
  // A failed check writes nothing at all.
  const fs::path other = home.root() / "game/mods/other.jar";
  // Forty digits is the length of a SHA-1 in hex, so the argument has the right shape and the
  // download fails on the comparison.
  EXPECT_FALSE(
      download_to_file(client, {ModrinthFixture::file_url(a)}, std::string(40, '0'), other));
  EXPECT_FALSE(fs::exists(other));
  EXPECT_FALSE(fs::exists(target.parent_path() / "other.part"));
}

}  // namespace
}  // namespace vorn
