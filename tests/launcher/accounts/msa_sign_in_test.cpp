// The Microsoft sign-in in the browser: the loopback listener, the redirect rules, the
// time-out and the cancel, with a fake browser that follows the authorize redirect.
#include "launcher/accounts/msa_sign_in.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "launcher/base/launcher_settings.h"
#include "platform/platform.h"
#include "support/auth_services.h"
#include "support/cmd_runner.h"

using namespace vorn;
using namespace vorn::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class SignInTest : public AuthTest {
 protected:
  // Generous waits for the sign-ins a redirect ends: they end as soon as it arrives.
  std::future<Result<AccountSummary>> start(MsaSignInOptions options = {20s, 5s}) {
    return std::async(std::launch::async, [options] { return msa_sign_in({}, options); });
  }
  // The browser writes what it got after the listener has answered: wait for it (5 s at most).
  std::string page() {
    for (int i = 0; i < 100; ++i) {
      std::error_code ec;
      if (std::filesystem::exists(services.browser_page(), ec)) {
        std::string text = read_text(services.browser_page());
        if (text.find("</html>") != std::string::npos) return text;
      }
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
};

std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Whether a TCP connection to address:port is taken.
bool connects(const std::string& address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TEST_F(SignInTest, TheCommandSignsInStoresAndSelectsTheAccount) {
  int port = 0;
  services.before_redirect = [&](int p, const std::string&) { port = p; };
  json summary = ok("accounts_login", {{"page",
                                        {{"lang", "en-US"},
                                         {"okTitle", "You're in!"},
                                         {"okText", "t"},
                                         {"okPixel", "p"},
                                         {"failTitle", "f"},
                                         {"failText", "t"},
                                         {"failPixel", "p"},
                                         {"close", "You can close this tab"}}}});
  EXPECT_EQ(summary, json({{"uuid", kMsUuid}, {"name", "Tester"}, {"kind", "microsoft"}}));
  EXPECT_EQ(ok("home_load")["selectedAccount"], kMsUuid);
  EXPECT_EQ(ok("accounts_list"), json::array({summary}));
  EXPECT_TRUE(services.pkce_ok);
  EXPECT_EQ(services.last_redirect_uri, "http://127.0.0.1:" + std::to_string(port) + "/");

  // The nine parameters in their order, encoded as the identity platform expects.
  auto authorize =
      services.server().requests("/login.microsoftonline.com/consumers/oauth2/v2.0/authorize");
  ASSERT_EQ(authorize.size(), 1u);
  const std::string query = authorize[0].target.substr(authorize[0].target.find('?') + 1);
  std::vector<std::string> names;
  for (std::size_t at = 0; at < query.size();) {
    auto amp = query.find('&', at);
    std::string piece = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    names.push_back(piece.substr(0, piece.find('=')));
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "response_type", "redirect_uri",
                                             "response_mode", "scope", "prompt", "state",
                                             "code_challenge", "code_challenge_method"}));
  EXPECT_NE(query.find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);
  EXPECT_NE(query.find("&scope=XboxLive.SignIn%20XboxLive.offline_access&prompt=select_account&"),
            std::string::npos);
  EXPECT_TRUE(query.ends_with("&code_challenge_method=S256"));

  EXPECT_NE(page().find("card--ok"), std::string::npos);
  EXPECT_NE(page().find("<html lang=\"en-US\">"), std::string::npos);
  // The listener is gone with the call.
  EXPECT_EQ(raw_exchange(port, {get("/")}), "refused");
}

// A profile whose id is no player's, or whose name the game does not take, becomes no account
// and no selection in the settings.
TEST_F(SignInTest, AProfileThatIsNoPlayersIsNeitherStoredNorSelected) {
  struct Case {
    json profile;
    std::string text;
  };
  const Case cases[] = {
      {{{"id", "../../../etc-passwd"}, {"name", "<img src=x onerror=alert(1)> $(id)"}},
       "В профиле нет id"},
      {{{"id", kMsUuid}, {"name", "<img src=x onerror=alert(1)> $(id)"}}, "В профиле нет ника"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.dump());
    services.profile = c.profile;
    auto a = call("accounts_login", {{"page",
                                      {{"lang", "en-US"},
                                       {"okTitle", "t"},
                                       {"okText", "t"},
                                       {"okPixel", "p"},
                                       {"failTitle", "f"},
                                       {"failText", "t"},
                                       {"failPixel", "p"},
                                       {"close", "c"}}}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(ok("accounts_list"), json::array());
    EXPECT_TRUE(ok("home_load")["selectedAccount"].is_null());
  }
}

// The listener is bound to 127.0.0.1 alone: another address of this machine (127.0.0.2 is one
// on every Linux) does not reach it, so nobody on the network can answer the browser's
// redirect in its place.
TEST_F(SignInTest, TheRedirectListenerTakesConnectionsOnlyOnLoopback) {
  std::vector<std::pair<std::string, bool>> reached;
  services.before_redirect = [&](int port, const std::string&) {
    for (const std::string address : {"127.0.0.1", "127.0.0.2"})
      reached.push_back({address, connects(address, port)});
  };
  auto result = start().get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(reached,
            (std::vector<std::pair<std::string, bool>>{{"127.0.0.1", true}, {"127.0.0.2", false}}));
}

// Side requests, strangers' probes and stale tabs never end the wait; neither does a
// connection that sends nothing or a request that arrives in pieces.
TEST_F(SignInTest, OnlyTheRedirectOfThisSignInEndsTheWait) {
  std::vector<std::string> replies;
  int idle = -1;
  services.before_redirect = [&](int port, const std::string& state) {
    idle = idle_connection(port);
    replies.push_back(raw_exchange(port, {get("/favicon.ico")}));
    replies.push_back(raw_exchange(port, {get("/")}));
    replies.push_back(raw_exchange(port, {get("/?error=access_denied")}));
    replies.push_back(raw_exchange(port, {get("/?code=X&state=" + state + "x")}));
    replies.push_back(raw_exchange(
        port, {"GET /?code=AUTHCODE-C1&st", "ate=" + state + " HTTP/1.1\r\n\r\n"}, 200));
  };
  auto result = start({20s, 60s}).get();
  if (idle >= 0) ::close(idle);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(replies.size(), 5u);
  for (int i : {0, 1})
    EXPECT_TRUE(replies[i].ends_with("Content-Length: 0\r\nConnection: close\r\n\r\n")) << i;
  for (int i : {2, 3}) EXPECT_NE(replies[i].find("card--fail"), std::string::npos) << i;
  EXPECT_NE(replies[4].find("card--ok"), std::string::npos);
}

TEST_F(SignInTest, RedirectOutcomes) {
  struct Case {
    std::string name;
    std::function<std::string(const std::string&)> query;
    std::string error;
    std::string page_class;  // what the browser was shown
    std::chrono::milliseconds wait = 20s;
  };
  const Case cases[] = {
      {"error with its description",
       [](const std::string& s) {
         return "error=access_denied&error_description=The+user+has+denied&state=" + s;
       },
       "Microsoft не пустил: The user has denied", "card--fail"},
      {"error before a code", [](const std::string& s) { return "state=" + s + "&error=x&code=C"; },
       "Microsoft не пустил: x", "card--fail"},
      {"state without a code", [](const std::string& s) { return "state=" + s; },
       "Microsoft не вернул код входа", ""},
      {"only a wrong state",
       [](const std::string& s) { return "code=C&state=" + s.substr(1) + "A"; },
       "Ответ Microsoft не совпал с запросом. Попробуй ещё раз.", "card--fail", 6s},
      {"no redirect at all", [](const std::string&) { return std::string(); },
       "Вход занял слишком долго. Попробуй ещё раз.", "", 2s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(services.browser_page());
    services.redirect_query = c.query;
    auto r = start({c.wait, 5s}).get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    if (!c.page_class.empty()) {
      EXPECT_NE(page().find(c.page_class), std::string::npos);
    }
  }
  EXPECT_FALSE(find_stored_account(kMsUuid));
}

// The redirect of this sign-in without a code gets no answer at all: the browser sees an empty
// reply, not a result page.
TEST_F(SignInTest, ARedirectWithTheStateButNoCodeGetsNoAnswer) {
  // The exchange ends the sign-in before the fixture's handler returns: wait for its word.
  std::promise<std::string> reply;
  services.redirect_query = [](const std::string&) { return std::string(); };
  services.before_redirect = [&](int port, const std::string& state) {
    reply.set_value(raw_exchange(port, {get("/?state=" + state)}));
  };
  auto r = start().get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Microsoft не вернул код входа");
  EXPECT_EQ(reply.get_future().get(), "");
}

// Hundreds of local connections that send nothing neither end the sign-in nor keep the
// browser's redirect out, even in a process with few descriptors to spare.
TEST_F(SignInTest, AFloodOfIdleConnectionsIsCappedAndTheWaitGoesOn) {
  std::promise<std::vector<int>> flood;
  services.before_redirect = [&](int port, const std::string&) {
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i)
      if (int fd = idle_connection(port); fd >= 0) idle.push_back(fd);
    flood.set_value(std::move(idle));
  };
  const json page = {{"lang", "en-US"},  {"okTitle", "t"},  {"okText", "t"},    {"okPixel", "p"},
                     {"failTitle", "f"}, {"failText", "t"}, {"failPixel", "p"}, {"close", "c"}};
  platform::ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", "ulimit -n 96 && exec \"$0\" accounts_login \"$1\"", vorn_cmd_path().string(),
               json({{"page", page}}).dump()};
  auto done = platform::run_process(spec, std::chrono::seconds(120));
  ASSERT_TRUE(done) << done.error();
  const std::vector<int> idle = flood.get_future().get();
  for (int fd : idle) ::close(fd);
  EXPECT_EQ(done->exit_code, 0) << done->out << done->err;
  EXPECT_TRUE(done->out.starts_with("ok ")) << done->out;
  EXPECT_GT(idle.size(), 96u);
}

TEST_F(SignInTest, CancelEndsTheRunningSignInOnlyFromItsStart) {
  // A cancel while nothing waits is not remembered for a sign-in asked for after it.
  msa_sign_in_cancel();
  MsaSignInOptions fresh{20s, 5s};
  fresh.requested = std::chrono::steady_clock::now();
  ASSERT_TRUE(start(fresh).get());

  // One asked for before the cancel and begun only after it (its task was late) ends at once.
  MsaSignInOptions asked{30s, 5s};
  asked.requested = std::chrono::steady_clock::now();
  msa_sign_in_cancel();
  auto late = msa_sign_in({}, asked);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "Вход отменён.");

  // A cancel while the browser is still being opened is not lost.
  const auto marker = home.root() / "browser-started";
  const auto slow = write_text(home.root() / "slow-browser.sh",
                               "#!/bin/sh\necho > '" + marker.string() + "'\nsleep 3\n");
  std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
  home.set_env("VORN_OPENER", slow.string());
  auto waiting = start({30s, 5s});
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(std::filesystem::exists(marker));
  // One sign-in at a time: a second is refused while the first runs.
  auto second = msa_sign_in({}, {2s, 5s});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(),
            "Вход через Microsoft уже идёт. Закончи его в браузере или отмени.");
  EXPECT_TRUE(call("accounts_login_cancel").ok);
  auto r = waiting.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Вход отменён.");
}

TEST_F(SignInTest, ABrowserThatCannotStartEndsTheSignIn) {
  home.set_env("VORN_OPENER", (home.root() / "no-such-browser").string());
  auto r = start().get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Не удалось открыть браузер: ")) << r.error();
}

TEST(RedirectQuery, DecodesValuesButNotNames) {
  struct Case {
    std::string query, name;
    std::optional<std::string> value;
  };
  const Case cases[] = {{"a=1&b=2", "b", "2"},
                        {"a=x+y%41%4a%zz%", "a", "x yAJ%zz%"},
                        {"a=1&a=2", "a", "1"},
                        {"a", "a", std::nullopt},
                        {"code=", "code", ""},
                        {"c%6fde=1", "code", std::nullopt},
                        {"k=a=b", "k", "a=b"},
                        {"k=%FF", "k", "\xEF\xBF\xBD"},
                        // '+' is a space of the form; an escaped plus stays a plus.
                        {"error_description=1%2B1+is+2%2b", "error_description", "1+1 is 2+"},
                        {"code=M.C5%2BQ%2B%2B+x", "code", "M.C5+Q++ x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(redirect_query_param(c.query, c.name), c.value);
  }
}
