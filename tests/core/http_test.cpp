/*
 * Runs the HTTP client against a local fixture server and checks both what the caller gets back
 * and what the server saw. Each test registers routes, sends requests through a Client and then
 * reads the result or the server's request log. Failures come back as values with a text, a kind
 * and a status, and the tests pin all three. Limits and cancel tokens are attached by deriving a
 * new client from an existing one. The proxy test uses its own small socket server, since it needs
 * the raw request line.
 */
#include "core/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "core/endpoints.h"
#include "support/fixture_server.h"
#include "support/peak_memory.h"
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
  const Case cases[] = {{500, "HTTP 500"}, {404, "HTTP 404"}, {403, "HTTP 403"}, {502, "HTTP 502"}};
  Client client(10s, "vorn-test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The same path is registered again on every turn, so the newest status must replace the one
    // before.
    server.serve("/s", "body", c.status);
    auto text = client.get_text(server.url("/s"));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), c.expected);
    auto json = client.get_json(server.url("/s"));
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().text(), c.expected);
    // The text and JSON helpers turn a status outside success into an error, whereas the raw get
    // further down hands the status to its caller.
    auto post = client.post_json(server.url("/s"), {{"a", 1}});
    ASSERT_FALSE(post);
    EXPECT_EQ(post.error().text(), c.expected);
    // The raw request answers any status.
    auto raw = client.get(server.url("/s"));
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(raw->status, c.status);
  }
  EXPECT_EQ(core::http::status_error(502).text(), "HTTP 502");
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
  // Only the start of the parser's message is compared, which leaves its details free to differ.
  EXPECT_TRUE(bad.error().starts_with("[json.exception.parse_error")) << bad.error();

  auto gz = client.get(server.url("/gz.json"));
  ASSERT_TRUE(gz) << gz.error();
  // The header still names the encoding although the body has already been unpacked. A missing
  // header would read as an empty string here and fail the check.
  EXPECT_FALSE(gz->headers["content-encoding"].empty());
  // Parsing works only on unpacked bytes, and the count shows that all 20000 characters came
  // through.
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

  // The third argument adds headers to this one request.
  auto json = client.post_json(server.url("/token"), {{"code", "abc"}}, {{"X-Extra", "1"}});
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ((*json)["access_token"], "t");
  auto text = client.post_text(server.url("/form"), "a=1&b=2", "application/x-www-form-urlencoded");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "done");

  // The two requests ran one after the other, so the log holds the token request at 0 and the form
  // at 1.
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(nlohmann::json::parse(log[0].body), nlohmann::json({{"code", "abc"}}));
  // The name is asked for in lower case here and in mixed case for the second request: the lookup
  // must not depend on case.
  EXPECT_EQ(log[0].header("content-type"), "application/json");
  EXPECT_EQ(log[0].header("x-extra"), "1");
  EXPECT_EQ(log[1].body, "a=1&b=2");
  EXPECT_EQ(log[1].header("Content-Type"), "application/x-www-form-urlencoded");
  for (const auto& r : log) EXPECT_EQ(r.header("User-Agent"), "DE Radarede/1.0.3");
}

TEST(Http, FollowsRedirectsAndRewritesAbsoluteUrls) {
  TempHome home;
  FixtureServer server;
  // After this call an address under one of these prefixes goes to the fixture server, with the
  // original host name as the first folder of the path. The routes below are registered in that
  // form.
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
  // The effective address is where the answer finally came from, after both the rewrite and the
  // redirect, not the one that was asked for.
  EXPECT_EQ(moved->effective_url, server.url("/maven.neoforged.net/releases/final"));
  // One hit on the old address shows that the redirect really passed through the server.
  EXPECT_EQ(server.hits("/maven.neoforged.net/releases/moved"), 1u);
}

TEST(Http, StalledServerTimesOut) {
  TempHome home;
  FixtureServer server;
  // The delay lasts far longer than the client's one second, so the time-out has to end the
  // request.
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
    // Lives just long enough to be given a free port. Once the block ends nothing of this test
    // listens there, and the connection fails before any HTTP is spoken.
    FixtureServer gone;
    port = gone.port();
  }
  Client client(5s, "vorn-test");
  auto text = client.get_text("http://127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_FALSE(text);
  // A text starting with "HTTP " is kept for statuses a server really sent, so a transport failure
  // must not look like one.
  EXPECT_FALSE(text.error().starts_with("HTTP ")) << text.error();
  EXPECT_NE(text.error().find("127.0.0.1"), std::string::npos) << text.error();
}

TEST(Http, TlsIsVerifiedAndTrustsTheTestCa) {
  TempHome home;
  FixtureServer server(FixtureServer::Options{.tls = true});
  server.serve("/secure", "tls ok");
  Client client(10s, "vorn-test");

  // No certificate authority has been named yet, so the handshake must fail and no status can
  // exist.
  auto untrusted = client.get_text(server.url("/secure"));
  ASSERT_FALSE(untrusted);
  EXPECT_FALSE(untrusted.error().starts_with("HTTP ")) << untrusted.error();

  // Set after the client was built and has already failed once: the same client must pick the file
  // up on its next request.
  home.set_env("VORN_TLS_CA_FILE", server.ca_file().string());
  auto trusted = client.get_text(server.url("/secure"));
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(*trusted, "tls ok");
}

TEST(Http, OneClientServesManyThreads) {
  TempHome home;
  FixtureServer server;
  // Each thread gets its own route and body, so an answer delivered to the wrong thread is
  // noticed.
  for (int i = 0; i < 8; ++i) server.serve("/t" + std::to_string(i), "body " + std::to_string(i));
  const Client client(10s, "vorn-test");
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  // The index is captured by value; by reference, a thread would read the loop variable while it
  // moves on.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      const Client copy = client;  // copies share the connection cache
      for (int k = 0; k < 20; ++k) {
        // Odd turns use the thread's copy and even turns the shared client, so both are in use at
        // the same time.
        auto text = (k % 2 ? copy : client).get_text(server.url("/t" + std::to_string(i)));
        if (text && *text == "body " + std::to_string(i)) ++good;
      }
    });
  for (auto& t : threads) t.join();
  // Eight threads with twenty requests each. A failed or mixed-up answer is simply not counted,
  // which leaves the total short.
  EXPECT_EQ(good.load(), 160);
}

TEST(Http, QueryRoutesAndCustomHandlers) {
  TempHome home;
  FixtureServer server;
  server.serve("/v2/search", "any query");
  // A route that names a query wins over the plain path, which catches the remaining queries.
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
  // The log groups requests by path without the query, so both searches count here; the target
  // keeps the query as it was sent.
  EXPECT_EQ(server.requests("/v2/search").size(), 2u);
  EXPECT_EQ(server.requests("/v2/search").at(1).target, "/v2/search?query=iris");
  EXPECT_EQ(client.get(server.url("/nowhere"))->status, 404);
}

TEST(Http, ABodyPastItsLimitIsRefusedAsSoonAsItIsPassed) {
  TempHome home;
  FixtureServer server;
  // 1 << 30 bytes, 32 times the default document limit of 32 MiB.
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  // The third argument chooses chunked sending. Without it the length is announced up front; with
  // it the client learns the size only by counting what arrives.
  server.serve_generated("/huge", kGiB, false, '[', "application/json");
  server.serve_generated("/huge-chunked", kGiB, true, '[', "application/json");
  const Client client(60s, "vorn-test");
  test::reset_peak_memory();
  // Taken right after the reset, so the later difference is only what these requests added. The
  // bound of 100 MiB leaves room above the 32 MiB limit yet is far below a whole body.
  const std::uint64_t before = test::peak_memory_bytes();
  for (const char* path : {"/huge", "/huge-chunked"}) {
    SCOPED_TRACE(path);
    auto r = client.get(server.url(path));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), core::http::body_too_large_text(core::http::kDocumentBodyLimit));
  }
  EXPECT_EQ(core::http::body_too_large_text(core::http::kDocumentBodyLimit),
            "Ответ сервера больше 32 МиБ — так много не ждали");
  // Nowhere near the gigabyte: at most the limit was ever held.
  EXPECT_LT(test::peak_memory_bytes() - before, std::uint64_t{100} << 20);
  // An announced length past the limit is refused before the body is sent.
  EXPECT_LT(server.bytes_sent(), std::uint64_t{1} << 20);

  // Right at a client's own limit a body still reads, either way it is sent.
  const Client small = client.with_body_limit(std::size_t{1} << 20);
  // The limit is inclusive: 1048576 bytes read, 1048577 are refused, whether the length was
  // announced or not.
  struct Case {
    std::uint64_t size;
    bool chunked;
    bool ok;
  };
  const Case cases[] = {
      {1 << 20, false, true},
      {1 << 20, true, true},
      {(1 << 20) + 1, false, false},
      {(1 << 20) + 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : " with a length"));
    server.serve_generated("/sized", c.size, c.chunked, '[', "application/json");
    auto r = small.get(server.url("/sized"));
    // Stops the test when success and expectation differ, so the branches below may use the body
    // or the error without asking again.
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error());
    if (c.ok) {
      EXPECT_EQ(r->body.size(), c.size);
    } else {
      EXPECT_EQ(r.error().text(), core::http::body_too_large_text(std::size_t{1} << 20));
    }
  }
}

TEST(Http, ACancelEndsARequestTheServerNeverAnswers) {
  TempHome home;
  FixtureServer server;
  // Silent before the headers, and silent after the first byte of the body.
  server.serve("/silent", "late").delay("/silent", 120000);
  // The first byte goes out and the second waits, so the client is already inside the body when
  // the cancel comes.
  server.serve("/stalled", "ab").throttle("/stalled", 1, 120000);
  for (const char* path : {"/silent", "/stalled"}) {
    SCOPED_TRACE(path);
    std::atomic<bool> cancel{false};
    // An atomic can't be copied, so the client refers to this very token, which has to outlive the
    // request.
    const Client client = Client(180s, "vorn-test").with_cancel(cancel);
    // The future is declared last and so destroyed first; its destructor waits for the request,
    // which uses the client and the token.
    auto answer = std::async(std::launch::async, [&] { return client.get(server.url(path)); });
    // Waits up to five seconds (500 times 10 ms) until the server holds the request. Cancelling
    // sooner could stop it before it was sent, which is the separate case at the end.
    for (int i = 0; i < 500 && server.in_flight() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.in_flight(), 1);
    cancel = true;
    // Far sooner than the client's time-out: the request watches the token.
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    auto r = answer.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), core::kCancelledText);
  }
  // A raised token stops a request before it is sent.
  std::atomic<bool> raised{true};
  // The first round already asked for this path, so the log must be emptied before zero hits can
  // mean anything.
  server.clear_requests();
  auto r = Client(10s, "vorn-test").with_cancel(raised).get(server.url("/silent"));
  EXPECT_EQ(r.error().text(), core::kCancelledText);
  EXPECT_EQ(server.hits("/silent"), 0u);
}

// What callers decide by: a server's refusal, a broken answer, no answer and a cancel are told
// apart by kind, whatever the words.
TEST(Http, EachFailureOfARequestHasItsKind) {
  TempHome home;
  FixtureServer server;
  server.serve("/missing", "gone", 404);
  server.serve("/busy", "later", 503);
  server.serve("/bad.json", "{\"versions\": [");
  int gone_port = 0;
  {
    FixtureServer gone;
    gone_port = gone.port();
  }
  // Raised from the start, so the cancelled case below ends as a cancel although its address would
  // answer 404.
  std::atomic<bool> raised{true};
  struct Case {
    const char* name;
    // Each case brings its own call and gets the shared client, which lets one case derive a
    // cancelled client from it.
    std::function<Result<nlohmann::json>(const Client&)> request;
    ErrorKind kind;
    // Zero where the failure isn't a status: a broken JSON body, no server, or a cancel.
    long status;
  };
  const Case cases[] = {
      {"404", [&](const Client& c) { return c.get_json(server.url("/missing")); },
       ErrorKind::HttpStatus, 404},
      {"503",
       [&](const Client& c) {
         return c.post_json(server.url("/busy"), {{"a", 1}});
       },
       ErrorKind::HttpStatus, 503},
      {"not JSON", [&](const Client& c) { return c.get_json(server.url("/bad.json")); },
       ErrorKind::InvalidInput, 0},
      {"no server",
       [&](const Client& c) {
         return c.get_json("http://127.0.0.1:" + std::to_string(gone_port) + "/x");
       },
       ErrorKind::Network, 0},
      {"cancelled",
       [&](const Client& c) { return c.with_cancel(raised).get_json(server.url("/missing")); },
       ErrorKind::Cancelled, 0},
  };
  const Client client(10s, "vorn-test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.request(client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind) << r.error();
    EXPECT_EQ(r.error().http_status(), c.status);
  }
}

namespace {

// A proxy on the loopback that remembers the first line of the one request it gets and refuses
// it, so nothing goes further.
class RefusingProxy {
 public:
  // Listening begins before the thread starts, so a client may connect at once: the kernel queues
  // the connection until accept takes it.
  RefusingProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which makes the kernel pick a free one; getsockname
    // then reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("no loopback port for the proxy");
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket and port are already set. From here first_line_ belongs to the
    // thread until it is joined.
    thread_ = std::thread([this] {
      const int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;  // closed without a request
      std::string head;
      char buf[1024];
      // The head may arrive in several pieces, so reading goes on to the blank line that ends it.
      // The size check stops a head that never ends, and a closed connection ends the loop as
      // well.
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
        const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      // If no line end arrived, find gives npos and substr keeps everything received.
      first_line_ = head.substr(0, head.find("\r\n"));
      // The zero length and the close tell the client that no body follows and that the connection
      // is over.
      const std::string no =
          "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(conn, no.data(), no.size(), MSG_NOSIGNAL);
      ::close(conn);
    });
  }
  // The order matters: wake the thread, wait for it, then close. Closing first could let the
  // descriptor's number be reused while the thread still works with it.
  ~RefusingProxy() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes an accept that never got a connection
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request line, once the proxy has been asked (call after the request ended).
  std::string first_line() {
    ::shutdown(fd_, SHUT_RDWR);
    // The join makes the thread's write to first_line_ visible here. A second call finds nothing
    // to join and returns the stored line.
    if (thread_.joinable()) thread_.join();
    return first_line_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string first_line_;
};

}  // namespace

TEST(Http, ProxiesNamedByTheEnvironmentCarryTheRequests) {
  struct Case {
    const char* variable;
    std::string url;
    std::string request_line;  // how the proxy is asked
  };
  // For an https address the client asks the proxy for a tunnel to host and port (443 by default);
  // for a plain http address it sends the whole URL in the GET line.
  const Case cases[] = {
      {"https_proxy", "https://proxied.test/file", "CONNECT proxied.test:443 HTTP/1.1"},
      {"HTTPS_PROXY", "https://proxied.test/file", "CONNECT proxied.test:443 HTTP/1.1"},
      {"http_proxy", "http://proxied.test/file", "GET http://proxied.test/file HTTP/1.1"},
      {"ALL_PROXY", "https://proxied.test/file", "CONNECT proxied.test:443 HTTP/1.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    TempHome home;
    // Variables inherited from the surroundings would hide which one took effect, so each case
    // starts without them.
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"})
      home.unset_env(v);
    // Replaces an inherited exception list, which might otherwise exempt the tested host.
    for (const char* v : {"no_proxy", "NO_PROXY"}) home.set_env(v, "127.0.0.1");
    // The address stays as it is (the test programs send every unnamed host to a closed port).
    home.set_env(
        "VORN_URL_REWRITES",
        test::write_text(home.root() / "rewrites.json",
                         R"([{"from": "https://proxied.test/", "to": "https://proxied.test/"},
                                      {"from": "http://proxied.test/", "to": "http://proxied.test/"}])")
            .string());
    // The rewrites are kept in memory, so the new variable counts only after a reload, which must
    // come before the request.
    core::endpoints::reload_rewrites();
    RefusingProxy proxy;
    home.set_env(c.variable, proxy.url());

    auto answer = Client(10s, "vorn-test").get(c.url);
    // Read after the request has ended, because first_line shuts the listening socket down.
    EXPECT_EQ(proxy.first_line(), c.request_line);
    // Over plain http the proxy's 403 is itself an ordinary answer, which get returns as a
    // success, so only the tunnel case must fail.
    if (c.url.starts_with("https:")) {
      EXPECT_FALSE(answer);  // the tunnel was refused
    }
  }
  // Runs after the last case's home has gone out of scope, so its rewrite table doesn't stay
  // loaded for later tests.
  core::endpoints::reload_rewrites();
}
