// The server catalogue against a loopback Modrinth v3: cards, the filter expression, the
// address look-up beside the search, and one server's page.
#include "launcher/content/server_catalog.h"

#include <gtest/gtest.h>

#include "launcher/content/modrinth.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/modrinth_fixture.h"

namespace vorn {
namespace {

using nlohmann::json;
using namespace test;

// A request that is refused marks the test as failed but does not stop it: the caller goes on with
// a default query, so there is always a value to use.
ServerQuery query(const json& request) {
  auto q = read_server_query(request);
  EXPECT_TRUE(q) << q.error();
  return q.value_or(ServerQuery{});
}

// The address carries blanks on purpose, and the ping data is there because the catalogue is asked
// only for servers that have it. The offline flag is nothing but a category, left out altogether
// when it is not wanted.
json server_project(const std::string& id, bool offline = false) {
  json p = {{"project_id", id},
            {"name", "Server " + id},
            {"minecraft_java_server",
             {{"address", " " + id + ".example "},
              {"ping", {{"data", {{"players_online", 12}, {"players_max", 100}}}}}}}};
  if (offline) p["categories"] = {"offline-mode"};
  return p;
}

class ServerCatalog : public ::testing::Test {
 protected:
  // Installs one handler for two kinds of request, since the address look-up and the search share
  // a path. The hits and the total are copied in, while lookup_hits and search_status are read
  // through the fixture on each request, so a test can change them later without installing the
  // handler again.
  void serve_search(const json& hits, int total) {
    modrinth.server.handle(
        ModrinthFixture::api3("/search"),
        [this, hits, total](const httplib::Request& req, httplib::Response& res) {
          // The limit is the only thing that tells the two apart here: the look-up asks for 5 and
          // the search for 20. If the client's look-up limit changes, this line has to follow.
          const bool lookup = req.get_param_value("limit") == "5";
          // The look-up's total of 9 fits none of the expected results, so it would show up if it
          // were ever added to the search's total.
          json answer = lookup ? json{{"hits", lookup_hits}, {"total_hits", 9}}
                               : json{{"hits", hits}, {"total_hits", total}};
          // Only the search can be made to fail. The look-up goes on answering, which the test of
          // a catalogue that is down relies on.
          if (!lookup && search_status != 200) {
            res.status = search_status;
            return;
          }
          res.set_content(answer.dump(), "application/json");
        });
  }
  // Holds look-ups and searches alike, so a count of 2 means one of each.
  std::vector<RecordedRequest> searches() {
    return modrinth.server.requests(ModrinthFixture::api3("/search"));
  }

  TempHome home;
  ModrinthFixture modrinth{home};
  json lookup_hits = json::array();
  int search_status = 200;
};

TEST_F(ServerCatalog, AnEmptyRequestAsksForPingedServersByPlayers) {
  serve_search(json::array(), 0);
  auto result = search_server_catalogue(query(json::object()));
  ASSERT_TRUE(result) << result.error();
  // No hits still make one page, so the page number 1 stays within range.
  EXPECT_EQ(to_json(*result).dump(), R"({"hits":[],"total":0,"page":1,"pages":1})");
  ASSERT_EQ(searches().size(), 1u);
  // The whole address is pinned, with the order of its parameters and the encoded filter. By
  // default servers are sorted by players online.
  EXPECT_EQ(
      searches()[0].target,
      ModrinthFixture::api3("/search") +
          "?limit=20&offset=0&new_filters=project_types%20%3D%20minecraft_java_server%20AND%20"
          "minecraft_java_server.ping.data%20EXISTS&index=minecraft_java_server.ping.data."
          "players_online");
  // Sorting by relevance is asked for by sending no index at all.
  EXPECT_EQ(server_search_path(query({{"sort", "relevance"}, {"page", 3}})).find("&index="),
            std::string::npos);
  // The offset counts the hits of the pages before: (3 - 1) * 20 = 40.
  EXPECT_NE(server_search_path(query({{"page", 3}})).find("offset=40"), std::string::npos);
  // Null is refused for the page and for the offline flag but is taken for the sort, where it
  // means the default. A sort of the wrong type is refused too.
  EXPECT_FALSE(read_server_query({{"page", nullptr}}));
  EXPECT_FALSE(read_server_query({{"offlineOnly", nullptr}}));
  EXPECT_FALSE(read_server_query({{"sort", 1}}));
  EXPECT_TRUE(read_server_query({{"sort", nullptr}}));
}

TEST(ServerFilters, BuildTheExpressionInItsOrder) {
  struct Case {
    json request;
    std::string expression;
  };
  const std::string base =
      "project_types = minecraft_java_server AND minecraft_java_server.ping.data EXISTS";
  // Categories are trimmed, and one that is empty, contains a blank or has 65 characters is
  // dropped without an error. "offline-mode" is dropped as well, since only offlineOnly may ask
  // for it. The "type-" names become content kinds, modded as "modpack". The prefix is tested
  // before trimming, so " type-modded" in the second row stays an ordinary category. Repeats are
  // kept, as the two "vanilla" entries show.
  const Case cases[] = {
      {{{"categories",
         {"type-modded", "survival ", "a b", "offline-mode", std::string(65, 'x'), ""}}},
       base +
           R"( AND categories IN ["survival"] AND minecraft_java_server.content.kind IN ["modpack"])"},
      {{{"categories", {" type-modded"}}, {"offlineOnly", true}, {"excludeDisclosures", {"x"}}},
       base +
           R"( AND categories IN ["offline-mode"] AND categories IN ["type-modded"] AND NOT disclosure_types = "x")"},
      {{{"gameVersions", {"1.20.1", "1.21"}},
        {"regions", {"eu"}},
        {"languages", {"ru", "en"}},
        {"excludeCategories", {"pvp", "type-vanilla", "type-vanilla"}}},
       base +
           R"( AND minecraft_java_server.content.supported_game_versions IN ["1.20.1", "1.21"])"
           R"( AND minecraft_server.region IN ["eu"] AND minecraft_server.languages IN ["ru", "en"])"
           R"( AND categories NOT IN ["pvp"])"
           R"( AND minecraft_java_server.content.kind NOT IN ["vanilla", "vanilla"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(server_filter_expression(query(c.request)), c.expression);
  }
}

TEST(ServerAddresses, TypedAddressesBecomeCandidates) {
  // Blanks and the trailing slash go and the name is lower-cased. The candidates run from the
  // closest to the loosest: the name as typed, then without its first label, then that base with
  // other common prefixes.
  const auto got = server_address_candidates(" PLAY.Example.com:25565/ ");
  std::vector<std::string> expected = {"play.example.com:25565", "play.example.com",
                                       "example.com:25565", "example.com"};
  // Each form comes with and without the port, because 25565 is the game's default and a server
  // may be listed either way.
  for (const char* p : {"mc.", "go.", "join.", "hub.", "pvp.", "srv.", "www."}) {
    expected.push_back(std::string(p) + "example.com:25565");
    expected.push_back(std::string(p) + "example.com");
  }
  EXPECT_EQ(got, expected);
  // Repeated schemes are stripped too. No port was typed, so the default one is added for the
  // second candidate.
  EXPECT_EQ(server_address_candidates("https://https://example.com")[1], "example.com:25565");
  // A port other than the default has to stay in each candidate, since dropping it would point at
  // a different server.
  for (const auto& a : server_address_candidates("example.com:8080"))
    EXPECT_TRUE(a.ends_with(":8080")) << a;
  // In order: a port of six digits, a name without a dot, an underscore, an empty first label,
  // nothing at all, and letters outside ASCII.
  for (const char* none :
       {"example.com:123456", "localhost", "my_server.com", ".example.com", "", "пример.рф"})
    EXPECT_TRUE(server_address_candidates(none).empty()) << none;
  // A name of 95 + 8 = 103 characters gives no candidates at all; it is not cut to fit.
  EXPECT_TRUE(server_address_candidates(std::string(95, 'a') + ".example").empty());
}

TEST_F(ServerCatalog, AddressMatchesComeFirstOnce) {
  // B is in both lists and Z only among the matches, so one run shows the removal of repeats as
  // well as a new card.
  lookup_hits = json::array({server_project("B"), server_project("Z", true)});
  serve_search(json::array({server_project("A"), server_project("B")}), 500);
  auto result = search_server_catalogue(query({{"query", "play.example.com"}}));
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> ids;
  for (const auto& c : result->cards) ids.push_back(c.project_id);
  // The matches keep their own order at the front, and the search's hits follow without B.
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "Z", "A"}));
  EXPECT_EQ(result->total, 501u);  // Z is new, B was among the hits
  ASSERT_EQ(searches().size(), 2u);

  // offlineOnly drops cards without the flag, matches included.
  result = search_server_catalogue(query({{"query", "play.example.com"}, {"offlineOnly", true}}));
  ASSERT_EQ(result->cards.size(), 1u);
  EXPECT_EQ(result->cards[0].project_id, "Z");

  // A catalogue that is down still answers the matches alone.
  search_status = 502;
  result = search_server_catalogue(query({{"query", "play.example.com"}}));
  ASSERT_TRUE(result) << result.error();
  // With no answer from the search, the total is just the number of matches, B and Z.
  EXPECT_EQ(result->total, 2u);
  EXPECT_EQ(result->pages, 1u);
  lookup_hits = json::array();
  // With no matches either there is nothing to show, and the search's error comes through.
  EXPECT_EQ(error_of(search_server_catalogue(query({{"query", "play.example.com"}}))),
            "Modrinth ответил 502");

  // Page 2 makes no look-up.
  modrinth.server.clear_requests();
  // The status has to be set back, or the search for page 2 would fail as well.
  search_status = 200;
  ASSERT_TRUE(search_server_catalogue(query({{"query", "play.example.com"}, {"page", 2}})));
  EXPECT_EQ(searches().size(), 1u);
}

TEST(ServerCards, ReadEveryKeyOrNull) {
  // The counts show two kinds of refusal: 12.0 is not an integer and -1 is below zero, so both
  // become null. The latency is 1 * 1000 + 250000000 / 1000000 = 1250 milliseconds. The shown
  // categories come from display_categories without repeats or blanks, while the offline flag is
  // read from categories.
  auto card = parse_server_project(json::parse(R"({
      "project_id": "P", "display_categories": ["a", "a", "", "b"], "categories": ["offline-mode"],
      "gallery": ["", "https://g/1.png"], "followers": 7, "color": 16711680,
      "minecraft_java_server": {"address": "  mc.example.org ", "verified_plays_2w": 3,
        "ping": {"data": {"players_online": 12.0, "players_max": -1,
                          "latency": {"secs": 1, "nanos": 250000000}}},
        "content": {"kind": "modpack", "project_name": "  ", "project_id": " PACK "}},
      "minecraft_server": {"region": "", "languages": ["ru", "ru"]}})"));
  ASSERT_TRUE(card);
  const auto j = server_card_json(*card);
  // The number of keys is fixed: a value that is missing is sent as null and its key stays.
  EXPECT_EQ(j.size(), 24u);
  EXPECT_EQ(
      j.dump(),
      R"({"projectId":"P","slug":"","name":"","summary":"","iconUrl":null,)"
      R"("banner":"https://g/1.png","color":16711680,"categories":["a","b"],)"
      R"("address":"mc.example.org","playersOnline":null,"playersMax":null,"latencyMs":1250,)"
      R"("region":null,"languages":["ru"],"contentKind":"modpack","recommendedVersion":null,)"
      R"("gameVersions":[],"offlineMode":true,"plays2w":3,"follows":7,"packProjectId":"PACK",)"
      R"("packVersionId":null,"packName":null,"packIcon":null})");
  // The id has to be a string, though an empty one is accepted. A server that says nothing of its
  // content counts as vanilla.
  EXPECT_FALSE(parse_server_project(json{{"project_id", 5}}));
  EXPECT_EQ(parse_server_project(json{{"project_id", ""}})->content_kind, "vanilla");
  // Without whole seconds the latency is unknown, not zero, which would read as a perfect
  // connection.
  EXPECT_FALSE(parse_server_project(json::parse(R"({"project_id": "P",
      "minecraft_java_server": {"ping": {"data": {"latency": {"nanos": 5}}}}})"))
                   ->latency_ms);
}

TEST_F(ServerCatalog, DetailsComeFromTheProject) {
  modrinth.server.serve_json(ModrinthFixture::api3("/project/abc"), json::parse(R"js({
      "id": "abc", "project_id": "ignored", "name": "Srv", "description": "**hi**<script>x</script>",
      "categories": ["survival"], "published": "2024-01-01T00:00:00Z",
      "gallery": [{"raw_url": " https://g/raw.png ", "url": "https://g/u.png"},
                  {"raw_url": "  ", "url": "https://g/2.png"}, {"title": "no address"}],
      "link_urls": {"wiki": {"url": "https://wiki.example"}, "discord": {"url": " https://discord.gg/x "},
                    "site": {"url": "http://site.example"}, "store": {"url": "HTTPS://caps.example"},
                    "plain": "https://plain.example", "evil": {"url": "javascript:alert(1)"}}})js"));
  // The command trims the id it is given.
  FakeApp app;
  const cmd::Answer answer = call(app, "servers_details", R"({"projectId": " abc "})");
  ASSERT_TRUE(answer.ok) << answer.text;
  // The ordered type keeps the keys as they were sent, so the dump of the links below compares the
  // real order.
  const nlohmann::ordered_json details = nlohmann::ordered_json::parse(answer.text);
  // The page goes by "id", so the differing "project_id" in the answer is passed over.
  EXPECT_EQ(details["server"]["projectId"], "abc");
  EXPECT_EQ(details["server"]["categories"], json({"survival"}));
  EXPECT_EQ(details["server"]["banner"], "https://g/raw.png");
  // A blank raw address falls back to the plain one, and an entry with neither is dropped. The
  // first picture also serves as the banner.
  EXPECT_EQ(details["gallery"], json({"https://g/raw.png", "https://g/2.png"}));
  // Links are sorted by kind, not left in the order sent. They are trimmed first, unlike on a
  // project's page, so the discord one survives its leading blank. The upper-case scheme, the
  // plain string and the javascript address are dropped.
  EXPECT_EQ(
      details["links"].dump(),
      R"([{"kind":"discord","url":"https://discord.gg/x"},)"
      R"({"kind":"site","url":"http://site.example"},{"kind":"wiki","url":"https://wiki.example"}])");
  EXPECT_EQ(details["bodyHtml"], "<p><strong>hi</strong></p>\n");
  // A missing date is an empty string, not null.
  EXPECT_EQ(details["updated"], "");
  EXPECT_EQ(details.size(), 6u);

  modrinth.server.clear_requests();
  // A bad id is turned away before any request, as the empty log below proves.
  for (const std::string& bad : {std::string(65, 'a'), std::string(), std::string("a/b")})
    EXPECT_EQ(error_of(servers_details(bad)), "Некорректный сервер") << bad;
  EXPECT_EQ(modrinth.server.requests().size(), 0u);
  // Here the id is required: an object with only "project_id" is reported as no server, just like
  // the null and the array that follow.
  modrinth.server.serve_json(ModrinthFixture::api3("/project/noid"), {{"project_id", "noid"}});
  EXPECT_EQ(error_of(servers_details("noid")), "Сервер не найден");
  modrinth.server.serve_json(ModrinthFixture::api3("/project/null"), nullptr);
  EXPECT_EQ(error_of(servers_details("null")), "Сервер не найден");
  modrinth.server.serve_json(ModrinthFixture::api3("/project/list"), json::array({1}));
  EXPECT_EQ(error_of(servers_details("list")), "Сервер не найден");
  // Nothing is served under this path. The status itself is told here, not the text for a server
  // that was not found.
  EXPECT_EQ(error_of(servers_details("missing")), "Modrinth ответил 404");
}

}  // namespace
}  // namespace vorn
