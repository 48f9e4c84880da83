#include "core/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/fixture_server.h"
#include "support/temp_home.h"

using namespace vorn;
using namespace std::chrono_literals;
using core::http::Client;
using test::FixtureServer;
using test::TempHome;

TEST(Http, NonSuccessStatusIsHttpAndCode) {
  TempHome home;
  FixtureServer server;
  struct Case {
    int status;
    const char* expected;
  };
  const Case cases[] = {{500, "HTTP 500"}, {404, "HTTP 404"}, {403, "HTTP 403"}, {304, "HTTP 304"}};
  Client client(10s, "vorn-test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.serve("/s", "body", c.status);
    auto text = client.get_text(server.url("/s"));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), c.expected);
    auto json = client.get_json(server.url("/s"));
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error(), c.expected);
    auto post = client.post_json(server.url("/s"), {{"a", 1}});
    ASSERT_FALSE(post);
    EXPECT_EQ(post.error(), c.expected);
    // The raw request answers any status.
    auto raw = client.get(server.url("/s"));
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(raw->status, c.status);
  }
  EXPECT_EQ(core::http::status_error(502), "HTTP 502");
}

TEST(Http, ReadsJsonAndReportsTheParserText) {
  TempHome home;
  FixtureServer server;
  server.serve_json("/ok.json", {{"versions", {1, 2}}});
  server.serve("/bad.json", "{\"versions\": [");
  // A chunked JSON answer comes compressed (gzip or brotli); it must read the same.
  server.serve_json("/gz.json", {{"big", std::string(20000, 'x')}}).chunked("/gz.json");
  Client client(10s, "vorn-test");

  auto ok = client.get_json(server.url("/ok.json"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)["versions"], nlohmann::json({1, 2}));

  auto bad = client.get_json(server.url("/bad.json"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("[json.exception.parse_error")) << bad.error();

  auto gz = client.get(server.url("/gz.json"));
  ASSERT_TRUE(gz) << gz.error();
  EXPECT_FALSE(gz->headers["content-encoding"].empty());
  EXPECT_EQ(nlohmann::json::parse(gz->body)["big"].get<std::string>().size(), 20000u);
  EXPECT_NE(server.requests("/gz.json").at(0).header("Accept-Encoding").find("gzip"),
            std::string::npos);
}

TEST(Http, SendsUserAgentHeadersAndPostBodies) {
  TempHome home;
  FixtureServer server;
  server.serve_json("/token", {{"access_token", "t"}});
  server.serve("/form", "done");
  Client client(10s, "DE Radarede/1.0.3");

  auto json = client.post_json(server.url("/token"), {{"code", "abc"}}, {{"X-Extra", "1"}});
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ((*json)["access_token"], "t");
  auto text = client.post_text(server.url("/form"), "a=1&b=2", "application/x-www-form-urlencoded");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "done");

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(nlohmann::json::parse(log[0].body), nlohmann::json({{"code", "abc"}}));
  EXPECT_EQ(log[0].header("content-type"), "application/json");
  EXPECT_EQ(log[0].header("x-extra"), "1");
  EXPECT_EQ(log[1].body, "a=1&b=2");
  EXPECT_EQ(log[1].header("Content-Type"), "application/x-www-form-urlencoded");
  for (const auto& r : log) EXPECT_EQ(r.header("User-Agent"), "DE Radarede/1.0.3");
}

TEST(Http, FollowsRedirectsAndRewritesAbsoluteUrls) {
  TempHome home;
  FixtureServer server;
  server.rewrite_hosts({"https://piston-meta.mojang.com/", "https://maven.neoforged.net/releases/"},
                       home);
  server.serve("/piston-meta.mojang.com/mc/doc.json", "manifest");
  server.serve("/maven.neoforged.net/releases/moved", "", 302,
               {{"Location", server.url("/maven.neoforged.net/releases/final")}});
  server.serve("/maven.neoforged.net/releases/final", "here");
  Client client(10s, "vorn-test");

  auto doc = client.get_text("https://piston-meta.mojang.com/mc/doc.json");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(*doc, "manifest");

  auto moved = client.get("https://maven.neoforged.net/releases/moved");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->body, "here");
  EXPECT_EQ(moved->effective_url, server.url("/maven.neoforged.net/releases/final"));
  EXPECT_EQ(server.hits("/maven.neoforged.net/releases/moved"), 1u);
}

TEST(Http, StalledServerTimesOut) {
  TempHome home;
  FixtureServer server;
  server.serve("/stall", "late").delay("/stall", 15000);
  Client client(1s, "vorn-test");
  auto text = client.get_text(server.url("/stall"));
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("timed out"), std::string::npos) << text.error();
}

TEST(Http, TransportFailureIsCurlText) {
  TempHome home;
  int port = 0;
  {
    FixtureServer gone;
    port = gone.port();
  }
  Client client(5s, "vorn-test");
  auto text = client.get_text("http://127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_FALSE(text);
  EXPECT_FALSE(text.error().starts_with("HTTP ")) << text.error();
  EXPECT_NE(text.error().find("127.0.0.1"), std::string::npos) << text.error();
}

TEST(Http, TlsIsVerifiedAndTrustsTheTestCa) {
  TempHome home;
  FixtureServer server(FixtureServer::Options{.tls = true});
  server.serve("/secure", "tls ok");
  Client client(10s, "vorn-test");

  auto untrusted = client.get_text(server.url("/secure"));
  ASSERT_FALSE(untrusted);
  EXPECT_FALSE(untrusted.error().starts_with("HTTP ")) << untrusted.error();

  home.set_env("VORN_TLS_CA_FILE", server.ca_file().string());
  auto trusted = client.get_text(server.url("/secure"));
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(*trusted, "tls ok");
}

TEST(Http, OneClientServesManyThreads) {
  TempHome home;
  FixtureServer server;
  for (int i = 0; i < 8; ++i) server.serve("/t" + std::to_string(i), "body " + std::to_string(i));
  const Client client(10s, "vorn-test");
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      const Client copy = client;  // copies share the connection cache
      for (int k = 0; k < 20; ++k) {
        auto text = (k % 2 ? copy : client).get_text(server.url("/t" + std::to_string(i)));
        if (text && *text == "body " + std::to_string(i)) ++good;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 160);
}

TEST(Http, QueryRoutesAndCustomHandlers) {
  TempHome home;
  FixtureServer server;
  server.serve("/v2/search", "any query");
  server.serve("/v2/search?query=sodium", "sodium only");
  server.handle("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_content(req.method + " " + req.get_param_value("x"), "text/plain");
  });
  Client client(10s, "vorn-test");

  EXPECT_EQ(client.get_text(server.url("/v2/search?query=sodium")).value_or("?"), "sodium only");
  EXPECT_EQ(client.get_text(server.url("/v2/search?query=iris")).value_or("?"), "any query");
  auto echo = client.request("PUT", server.url("/echo?x=7"), {}, "payload");
  ASSERT_TRUE(echo) << echo.error();
  EXPECT_EQ(echo->status, 201);
  EXPECT_EQ(echo->body, "PUT 7");
  EXPECT_EQ(server.requests("/echo").at(0).body, "payload");
  EXPECT_EQ(server.requests("/v2/search").size(), 2u);
  EXPECT_EQ(server.requests("/v2/search").at(1).target, "/v2/search?query=iris");
  EXPECT_EQ(client.get(server.url("/nowhere"))->status, 404);
}
