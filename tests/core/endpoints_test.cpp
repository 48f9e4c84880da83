/*
 * Checks how URLs are rewritten from JSON rule files named by two environment variables, the
 * fallback's rules applying only where the first file's do not. The rules are cached for the whole
 * process, so a test first writes its file and sets the variables, then reloads, and only then
 * looks up URLs. The last test runs the real HTTP client against a local fixture server to show
 * that requests go through the same rules.
 */
#include "core/endpoints.h"

#include <gtest/gtest.h>

#include "core/http.h"
#include "support/fixture_server.h"
#include "support/network_guard.h"
#include "support/temp_home.h"

using namespace vorn;
using vorn::test::TempHome;
namespace endpoints = vorn::core::endpoints;

namespace {

constexpr const char* kFallback = "VORN_URL_REWRITES_FALLBACK";

// The rules alone, without the test program's network guard behind them.
void use_rules(TempHome& home, std::string_view json) {
  auto file = test::write_text(home.root() / "rewrites.json", json);
  home.set_env("VORN_URL_REWRITES", file.string());
  // With a catch-all fallback still set, a URL that no rule matches would come back redirected
  // instead of unchanged.
  home.unset_env(kFallback);
  endpoints::reload_rewrites();
}

}  // namespace

TEST(Endpoints, RewritesByFirstMatchingPrefix) {
  TempHome home;
  use_rules(home, R"([
    {"from": "https://a.example/", "to": "http://127.0.0.1:9/a.example/"},
    {"from": "https://a.example/deep/", "to": "http://never/"},
    {"from": "https://b.example/x/", "to": "http://127.0.0.1:9/bx/"}
  ])");

  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://a.example/v1/doc.json?q=1", "http://127.0.0.1:9/a.example/v1/doc.json?q=1"},
      {"https://a.example/deep/file", "http://127.0.0.1:9/a.example/deep/file"},  // first wins
      {"https://b.example/x/y", "http://127.0.0.1:9/bx/y"},
      {"https://b.example/other", "https://b.example/other"},  // no rule
      {"https://a.example", "https://a.example"},              // prefix needs the slash
      {"http://a.example/v1", "http://a.example/v1"},          // scheme is part of the prefix
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(endpoints::rewrite(c.url), c.expected);
  }
  // Drops this test's rules from the process-wide cache, so that they do not answer lookups in
  // later tests.
  endpoints::reload_rewrites();
}

TEST(Endpoints, NoVariableMeansNoRewrites) {
  TempHome home;  // clears VORN_URL_REWRITES
  home.unset_env(kFallback);
  endpoints::reload_rewrites();
  EXPECT_EQ(endpoints::rewrite(endpoints::kMojangManifest), endpoints::kMojangManifest);
}

TEST(Endpoints, RulesAreReadOncePerProcessUntilReloaded) {
  TempHome home;
  use_rules(home, R"([{"from": "https://a.example/", "to": "http://one/"}])");
  EXPECT_EQ(endpoints::rewrite("https://a.example/f"), "http://one/f");

  test::write_text(home.root() / "rewrites.json",
                   R"([{"from": "https://a.example/", "to": "http://two/"}])");
  EXPECT_EQ(endpoints::rewrite("https://a.example/f"), "http://one/f");

  endpoints::reload_rewrites();
  EXPECT_EQ(endpoints::rewrite("https://a.example/f"), "http://two/f");
  endpoints::reload_rewrites();
}

TEST(Endpoints, UnusableFileMeansNoRewritesAndOneLine) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: the file is missing
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"not json", "[{"},
      {"not an array", R"({"from": "https://a.example/", "to": "http://x/"})"},
      {"rule without to", R"([{"from": "https://a.example/"}])"},
      {"empty from", R"([{"from": "", "to": "http://x/"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const auto file = home.root() / "rewrites.json";
    if (c.content) test::write_text(file, c.content);
    home.set_env("VORN_URL_REWRITES", file.string());
    home.unset_env(kFallback);
    endpoints::reload_rewrites();

    // The file is read at the first lookup after a reload, so capturing from here catches its
    // message. Two lookups and a single line show that the failure is remembered too, not reported
    // on each call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(endpoints::rewrite("https://a.example/f"), "https://a.example/f");
    EXPECT_EQ(endpoints::rewrite("https://a.example/g"), "https://a.example/g");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("VORN_URL_REWRITES"), std::string::npos) << err;
  }
  endpoints::reload_rewrites();
}

TEST(Endpoints, FallbackRulesTakeOnlyWhatTheFirstFileLeaves) {
  TempHome home;
  const auto fallback = test::write_text(home.root() / "fallback.json", R"([
    {"from": "https://a.example/", "to": "http://never/"},
    {"from": "https://", "to": "http://127.0.0.1:9/https/"}
  ])");
  struct Case {
    const char* url;
    const char* expected;
  };
  {
    SCOPED_TRACE("with rules of the test's own");
    use_rules(home, R"([{"from": "https://a.example/", "to": "http://127.0.0.1:8/a/"}])");
    // Must come after use_rules(), which unsets this variable.
    home.set_env(kFallback, fallback.string());
    endpoints::reload_rewrites();
    const Case cases[] = {
        {"https://a.example/f", "http://127.0.0.1:8/a/f"},  // the test's rule comes first
        {"https://b.example/f", "http://127.0.0.1:9/https/b.example/f"},
        {"http://b.example/f", "http://b.example/f"},  // no rule in either file
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.url);
      EXPECT_EQ(endpoints::rewrite(c.url), c.expected);
    }
  }
  {
    SCOPED_TRACE("the fallback alone");
    // The fallback variable still names the same file, so its first rule, shadowed until now,
    // takes the URL.
    home.unset_env("VORN_URL_REWRITES");
    endpoints::reload_rewrites();
    EXPECT_EQ(endpoints::rewrite("https://a.example/f"), "http://never/f");
  }
  {
    SCOPED_TRACE("an unusable fallback leaves the test's rules");
    use_rules(home, R"([{"from": "https://a.example/", "to": "http://127.0.0.1:8/a/"}])");
    home.set_env(kFallback, test::write_text(home.root() / "bad.json", "[{").string());
    endpoints::reload_rewrites();
    testing::internal::CaptureStderr();
    EXPECT_EQ(endpoints::rewrite("https://a.example/f"), "http://127.0.0.1:8/a/f");
    EXPECT_EQ(endpoints::rewrite("https://b.example/f"), "https://b.example/f");
    const std::string err = testing::internal::GetCapturedStderr();
    // The shorter variable's name is itself a prefix of this one, so the check includes the colon
    // to tell which file was reported.
    EXPECT_TRUE(err.starts_with(std::string(kFallback) + ": ")) << err;
  }
  endpoints::reload_rewrites();
}

// The test program's guard: whatever a test does not rewrite lands on a port that refuses.
TEST(Endpoints, TheTestProgramRefusesEveryAddressATestLeavesUnrewritten) {
  // The fallback variable is left alone here, unlike in the tests above, because the guard's own
  // rules are what is tested.
  TempHome home;
  const std::string refusing = test::refusing_base_url();
  ASSERT_FALSE(refusing.empty()) << "the test program started without its network guard";
  test::FixtureServer server;
  server.rewrite_hosts({"https://api.modrinth.com/"}, home);
  server.serve("/api.modrinth.com/v2/tag/loader", "[]");
  struct Case {
    std::string url, expected;
  };
  // Under the refusing base, the original scheme becomes the first path segment and the host the
  // second, so http and https addresses stay distinct.
  const Case cases[] = {
      {"https://api.modrinth.com/v2/tag/loader", server.url("/api.modrinth.com/v2/tag/loader")},
      {std::string(endpoints::kModrinthMirror) + "/modrinth/v2/x",
       refusing + "/https/mirror.deradarede.org/modrinth/v2/x"},
      {std::string(endpoints::kElySkins) + "/skins/x.png",
       refusing + "/http/skinsystem.ely.by/skins/x.png"},
      {server.url("/direct"), server.url("/direct")},  // a fixture is reached as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(endpoints::rewrite(c.url), c.expected);
  }
  core::http::Client client(std::chrono::seconds(5), "vorn-test");
  EXPECT_TRUE(client.get_text("https://api.modrinth.com/v2/tag/loader").has_value());
  auto refused = client.get_text(std::string(endpoints::kModrinthMirror) + "/modrinth/v2/x");
  ASSERT_FALSE(refused.has_value());
  // Only the modrinth request reached the fixture; the mirror request failed without being
  // recorded there.
  EXPECT_EQ(server.requests().size(), 1u);
}
