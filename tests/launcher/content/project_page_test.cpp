// A catalogue project's page.
#include "launcher/content/project_page.h"

#include <gtest/gtest.h>

#include "support/commands.h"
#include "support/fake_app.h"
#include "support/modrinth_fixture.h"

namespace vorn {
namespace {

using nlohmann::json;
using test::error_of;

TEST(ProjectPage, ReadsTheProjectAndItsTeam) {
  // The "js" delimiter is needed because the text contains a bracket followed by a quote, in the
  // javascript address, which would end a plain raw string early.
  const json project = json::parse(R"js({
    "id": "AANobbMI", "slug": "sodium", "project_type": "mod", "title": "Sodium",
    "description": "Fast", "body": "# Sodium\n\n**bold**\n\n<script>x()</script>",
    "icon_url": " ", "downloads": 12, "followers": 7, "categories": ["optimization"],
    "loaders": ["fabric"], "game_versions": ["1.20", "1.20.1"], "client_side": "required",
    "server_side": "unsupported", "license": {"id": "LGPL-3.0-only", "name": "GNU LGPL", "url": null},
    "published": "2021-01-03T00:56:52Z", "updated": "2024-01-01T00:00:00Z",
    "source_url": "https://github.com/x/y", "issues_url": "javascript:alert(1)", "wiki_url": null,
    "discord_url": " https://discord.gg/x ",
    "donation_urls": [{"id": "patreon", "platform": "Patreon", "url": "https://patreon.com/x"}],
    "gallery": [{"url": "https://c/1.png", "featured": false, "ordering": 2, "title": " "},
                {"url": "https://c/2.png", "raw_url": "https://c/2-raw.png", "featured": true, "ordering": 5},
                {"url": "  "}]})js");
  // A missing "accepted" counts as accepted and only an explicit false drops the member. A user
  // without a name is dropped as well. The owner is listed second but has the lower ordering, so
  // the page puts it first.
  const json members = json::parse(R"([
    {"accepted": true, "ordering": 1, "role": "Dev", "user": {"username": "b", "avatar_url": " "}},
    {"ordering": 0, "role": "Owner", "user": {"username": "a", "avatar_url": "https://a/x.png"}},
    {"accepted": false, "ordering": 0, "role": "Pending", "user": {"username": "c"}},
    {"ordering": 0, "role": "Nobody", "user": {}}])");
  const auto page = project_page_json(project, members);
  EXPECT_EQ(page["projectId"], "AANobbMI");
  // An address made of blanks counts as none, here and for the member's avatar below.
  EXPECT_EQ(page["iconUrl"], nullptr);
  EXPECT_EQ(page["follows"], 7);
  // The body is rendered from Markdown, and the script element goes together with its contents.
  // Only the line breaks around it stay, hence the empty line at the end.
  EXPECT_EQ(page["bodyHtml"], "<h1>Sodium</h1>\n<p><strong>bold</strong></p>\n\n");
  EXPECT_EQ(page["licenseUrl"], nullptr);
  // A featured picture goes first whatever its ordering, so 5 comes before 2. The raw address is
  // preferred to the plain one, a blank title becomes null, and an entry with a blank address is
  // dropped.
  EXPECT_EQ(page["gallery"].dump(),
            R"([{"url":"https://c/2-raw.png","title":null,"description":null},)"
            R"({"url":"https://c/1.png","title":null,"description":null}])");
  // A link is taken as sent: the discord address with a blank in front is none.
  EXPECT_EQ(page["links"].dump(), R"([{"kind":"source","url":"https://github.com/x/y"},)"
                                  R"({"kind":"donate","url":"https://patreon.com/x"}])");
  EXPECT_EQ(page["members"].dump(), R"([{"name":"a","role":"Owner","avatarUrl":"https://a/x.png"},)"
                                    R"({"name":"b","role":"Dev","avatarUrl":null}])");
}

TEST(ProjectPage, KeysAndEdgeValues) {
  // Arrays in place of objects stand for a project with no readable field, so each value on the
  // page is its default.
  const auto page = project_page_json(json::array(), json::array());
  std::vector<std::string> keys;
  for (const auto& [key, value] : page.items()) keys.push_back(key);
  // The keys are compared in order and the list is not alphabetical, so the page has to be a JSON
  // type that keeps the order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "projectId",  "slug",        "projectType",  "title",      "description",
                      "bodyHtml",   "iconUrl",     "color",        "downloads",  "follows",
                      "categories", "loaders",     "gameVersions", "clientSide", "serverSide",
                      "licenseId",  "licenseName", "licenseUrl",   "published",  "updated",
                      "gallery",    "links",       "members"}));
  // Missing text becomes an empty string, a count 0 and a list an empty array. Only the icon, the
  // colour and the licence address become null, so a reader has to expect null for just those.
  EXPECT_EQ(page.dump(),
            R"({"projectId":"","slug":"","projectType":"","title":"","description":"",)"
            R"("bodyHtml":"","iconUrl":null,"color":null,"downloads":0,"follows":0,)"
            R"("categories":[],"loaders":[],"gameVersions":[],"clientSide":"","serverSide":"",)"
            R"("licenseId":"","licenseName":"","licenseUrl":null,"published":"","updated":"",)"
            R"("gallery":[],"links":[],"members":[]})");

  struct Case {
    const char* project;  // JSON members of the project
    const char* key;
    const char* answer;  // the page's value, as JSON
  };
  // Some rows hide a rule. The main categories keep their repeats, while an additional one is
  // added only if not there yet: a, b, a plus b, c, c gives a, b, a, c. The source link may be
  // plain HTTP but a donation may not, and an upper-case scheme is not recognised. In the gallery
  // b leads as featured, then c with -1 comes before a with 0, and c's blank raw address falls
  // back to the plain one.
  const Case cases[] = {
      {R"("color": 16777215)", "color", "16777215"},
      {R"("color": 4294967301)", "color", "5"},  // 2^32 + 5: the low 32 bits
      {R"("color": 0)", "color", "0"},
      {R"("color": -1)", "color", "null"},
      {R"("color": 2.5)", "color", "null"},
      {R"("color": "red")", "color", "null"},
      {R"("downloads": -3)", "downloads", "0"},
      {R"("downloads": 2.5)", "downloads", "0"},
      {R"("follows": 9)", "follows", "0"},  // the catalogue's key is "followers"
      {R"("categories": ["a", "b", "a"], "additional_categories": ["b", "c", "c"])", "categories",
       R"(["a","b","a","c"])"},
      {R"("additional_categories": ["x", 1, "x"])", "categories", R"(["x"])"},
      {R"("license": {"url": "  "})", "licenseUrl", "null"},
      {R"("license": {"url": "https://l"})", "licenseUrl", R"("https://l")"},
      {R"("source_url": "http://s", "issues_url": "HTTPS://i", "wiki_url": " https://w")", "links",
       R"([{"kind":"source","url":"http://s"}])"},
      {R"("donation_urls": [{"url": "http://d"}, {"url": "https://d"}, {"url": "https://d"}, "x"])",
       "links", R"([{"kind":"donate","url":"https://d"},{"kind":"donate","url":"https://d"}])"},
      {R"("gallery": [{"url": "https://a", "ordering": 0}, {"url": "https://b", "featured": true,
                      "ordering": 5}, {"raw_url": " ", "url": "https://c", "ordering": -1}])",
       "gallery",
       R"([{"url":"https://b","title":null,"description":null},)"
       R"({"url":"https://c","title":null,"description":null},)"
       R"({"url":"https://a","title":null,"description":null}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    // The row holds only the members, so the braces are added here and each row tests its fields
    // against an otherwise empty project.
    const json project = json::parse(std::string("{") + c.project + "}");
    EXPECT_EQ(project_page_json(project, json::array())[c.key].dump(), c.answer);
  }

  // The sort has to be stable: zero-a and zero-b share ordering 0 and keep the order they were
  // sent in, while "two" moves from first to last.
  const json members = json::parse(R"([
    {"ordering": 2, "role": "r", "user": {"username": "two"}},
    {"ordering": 0, "role": "r", "user": {"username": "zero-a"}},
    {"ordering": 0, "role": "r", "user": {"username": "zero-b"}}])");
  const auto team = project_page_json(json::object(), members);
  std::vector<std::string> names;
  for (const auto& m : team["members"]) names.push_back(m["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"zero-a", "zero-b", "two"}));
}

TEST(ProjectPage, ComesFromTheCatalogue) {
  test::TempHome home;
  test::ModrinthFixture modrinth(home);
  modrinth.add_project({{"id", "P1"}, {"title", "One"}, {"body", "hi"}});
  // The team lives under its own path, so a page takes two requests. This entry has no ordering
  // and no "accepted" and still counts as a member.
  modrinth.server.serve_json(test::ModrinthFixture::api("/project/P1/members"),
                             json::parse(R"([{"role": "Owner", "user": {"username": "u"}}])"));
  // The command trims the id it is given.
  test::FakeApp app;
  // Goes through the command layer with the id packed as JSON. The direct calls to
  // content_project() further down skip that layer, and with it the trimming.
  const auto asked = [&](std::string_view id) {
    return test::result_of(test::call(app, "content_project", json{{"projectId", id}}.dump()));
  };
  const auto first = asked(" P1 ");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["title"], "One");
  EXPECT_EQ((*first)["members"][0]["name"], "u");
  // The team is the last thing asked for, so the project itself has been fetched before it.
  EXPECT_EQ(modrinth.server.requests().back().path,
            test::ModrinthFixture::api("/project/P1/members"));

  // Ids outside 1 to 64 bytes of letters, digits, "-" and "_" are refused before any request.
  modrinth.server.clear_requests();
  for (const std::string& id : std::vector<std::string>{"a/b", "a.b", "   ", std::string(65, 'a')})
    EXPECT_EQ(error_of(content_project(id)), "Не похоже на проект Modrinth") << id;
  EXPECT_TRUE(modrinth.server.requests().empty());
  // 64 characters is the longest id allowed, so this one passes the check and reaches the
  // catalogue, which does not know it.
  EXPECT_EQ(error_of(content_project(std::string(64, 'a'))), "Не найдено на Modrinth");
  EXPECT_EQ(modrinth.server.requests().size(), 1u);  // no members asked for an unknown project
  // This id uses each allowed kind of character at once: both letter cases, a digit, the dash and
  // the underscore.
  modrinth.add_project({{"id", "abc_DEF-9"}, {"title", "Odd"}});
  EXPECT_TRUE(asked(" abc_DEF-9 "));

  // A team that cannot be had leaves the page without members.
  modrinth.server.fail_next(test::ModrinthFixture::api("/project/P1/members"), 1, 500);
  modrinth.server.serve(test::ModrinthFixture::mirror_api("/project/P1/members"), "fail", 500);
  auto page = content_project("P1");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["title"], "One");
  // The failure leaves an empty array and not null, so it looks the same as a project without a
  // team.
  EXPECT_EQ((*page)["members"], json::array());
}

}  // namespace
}  // namespace vorn
