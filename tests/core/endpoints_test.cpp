#include "core/endpoints.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

using namespace vorn;
using vorn::test::TempHome;
namespace endpoints = vorn::core::endpoints;

namespace {

void use_rules(TempHome& home, std::string_view json) {
  auto file = test::write_text(home.root() / "rewrites.json", json);
  home.set_env("VORN_URL_REWRITES", file.string());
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
  endpoints::reload_rewrites();
}

TEST(Endpoints, NoVariableMeansNoRewrites) {
  TempHome home;  // clears VORN_URL_REWRITES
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
    endpoints::reload_rewrites();

    testing::internal::CaptureStderr();
    EXPECT_EQ(endpoints::rewrite("https://a.example/f"), "https://a.example/f");
    EXPECT_EQ(endpoints::rewrite("https://a.example/g"), "https://a.example/g");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("VORN_URL_REWRITES"), std::string::npos) << err;
  }
  endpoints::reload_rewrites();
}
