/*
 * Plays the sign-in services on a local test server and drives the launcher against them. Host
 * rewriting leads to handlers that check each request and answer with canned tokens, and the later
 * Microsoft steps demand the token the step before handed out. A shell script acts as the browser
 * and follows the redirect that ends the sign-in page. Handlers read the scenario fields on every
 * request, so a test can change the outcome between calls. The fixture keeps the answers it gets
 * and, at teardown, searches them and the log for token text.
 */
#include "support/auth_services.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/base64.h"
#include "core/hash.h"
#include "launcher/base/storage.h"
#include "support/commands.h"
#include "support/harness.h"

namespace vorn::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Splits on '&' and decodes only the values, leaving keys as sent. A piece without '=' is dropped,
// and emplace keeps the first of two equal keys: "a=1&b&a=2" gives just a=1.
std::map<std::string, std::string> parse_form(const std::string& body) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  // The "<=" admits start equal to the size, which happens for an empty body or after a trailing
  // '&'; the piece is then empty and is skipped.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string piece = body.substr(start, end - start);
    auto eq = piece.find('=');
    if (eq != std::string::npos)
      out.emplace(piece.substr(0, eq), httplib::detail::decode_url(piece.substr(eq + 1), true));
    if (end == body.size()) break;
    start = end + 1;
  }
  return out;
}

// Turns the 64 hex digits back into 32 raw bytes, two digits at a time, because a PKCE challenge
// encodes the digest bytes and not their hex text.
std::string raw_sha256(const std::string& text) {
  const std::string hex = core::hash_hex(core::HashKind::Sha256, text);
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

void reply_json(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

namespace {
// Returns a connected descriptor that the caller must close, or -1 when either the socket or the
// connection fails.
int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

// Sends the pieces one by one to imitate a request that arrives in fragments, then reads until the
// peer closes, an error occurs or the timeout expires. The result is whatever arrived, possibly
// nothing; "refused" means no connection was made.
std::string raw_exchange(int port, const std::vector<std::string>& pieces, int pause_ms) {
  int fd = connect_loopback(port);
  if (fd < 0) return "refused";
  // The five seconds limit each recv, not the whole exchange, so a peer that keeps the connection
  // open ends the read after five silent seconds.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // The pause falls between pieces only: three pieces with 100 ms take 200 ms. MSG_NOSIGNAL stops
  // a peer that closed early from killing the test process, and send results are ignored so that
  // an early reply is still read.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    (void)::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
  }
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Nothing is sent on the connection; the caller owns the descriptor and closes it, and gets -1 on
// failure.
int idle_connection(int port) {
  return connect_loopback(port);
}

// Writes the PNG signature and header fields, then filler up to the requested size. This suits
// code that reads only the dimensions, since no image data follows. The header part takes 29
// bytes, so a smaller size still yields 29.
std::string fake_png(int width, int height, std::size_t size) {
  std::string png = "\x89PNG\r\n\x1a\n";
  // The explicit length is needed because the literal starts with zero bytes, which would
  // otherwise end the string at once. The length field says 13: two four-byte dimensions and the
  // five bytes added last.
  png += std::string("\0\0\0\x0dIHDR", 8);
  // PNG stores numbers with the highest byte first, so 64 becomes 00 00 00 40.
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>((v >> s) & 0xff));
  };
  be32(static_cast<std::uint32_t>(width));
  be32(static_cast<std::uint32_t>(height));
  png += std::string("\x08\x06\0\0\0", 5);
  while (png.size() < size) png.push_back(static_cast<char>(png.size() & 0x7f));
  return png;
}

AuthServices::AuthServices(TempHome& home) : home_(home) {
  dir_ = home.root() / "browser";
  fs::create_directories(dir_);
  // The handler paths further down begin with the host they answer for, which lets one server tell
  // the services apart.
  server_.rewrite_hosts(
      {"https://login.microsoftonline.com/", "https://user.auth.xboxlive.com/",
       "https://xsts.auth.xboxlive.com/", "https://api.minecraftservices.com/",
       "https://textures.minecraft.net/", "http://textures.minecraft.net/",
       "https://authserver.ely.by/", "http://skinsystem.ely.by/", "http://ely.by/",
       "https://ely.by/", "https://authlib-injector.yushi.moe/", "https://piston-meta.mojang.com/"},
      home);
  // The script takes the address as its second argument, logs it, then fetches it. Following
  // redirects (-L) is what delivers the code to the launcher's own listener; without it the fetch
  // would stop at the 302. The paths sit in single quotes, so they must not contain one.
  const fs::path browser = dir_ / "browser.sh";
  write_text(browser, "#!/bin/sh\necho \"$2\" >> '" + (dir_ / "opened.txt").string() +
                          "'\nexec curl -s -L --max-time 20 -o '" + browser_page().string() +
                          "' \"$2\"\n");
  fs::permissions(browser, fs::perms::owner_all);
  home.set_env("VORN_OPENER", browser.string());
  // Approves by default and echoes the state back. A test replaces this to send an error, a wrong
  // state or an empty string for no redirect.
  redirect_query = [](const std::string& state) { return "code=AUTHCODE-C1&state=" + state; };
  // Carries no access token, because the login handler adds a freshly numbered one to each reply.
  login_reply = {{"username", "x"}, {"expires_in", 86400}, {"token_type", "Bearer"}};
  // The extra brace level around skins and capes makes each a list holding one object; without it
  // they would become plain objects. The texture names match those served at the end of
  // install_microsoft.
  profile = {{"id", kMsUuid},
             {"name", "Tester"},
             {"skins",
              {{{"id", "s1"},
                {"state", "ACTIVE"},
                {"url", "http://textures.minecraft.net/texture/abc123"},
                {"variant", "CLASSIC"}}}},
             {"capes",
              {{{"id", "c1"},
                {"state", "ACTIVE"},
                {"url", "http://textures.minecraft.net/texture/cape1"},
                {"alias", "Migrator"}}}}};
  install_microsoft();
  install_ely();
}

void AuthServices::install_microsoft() {
  server_.handle("/login.microsoftonline.com/consumers/oauth2/v2.0/authorize",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   const std::string redirect = req.get_param_value("redirect_uri");
                   const std::string state = req.get_param_value("state");
                   {
                     // The lock ends before the callbacks run, so they can trigger further
                     // requests that take m_ without blocking them.
                     std::lock_guard lock(m_);
                     last_redirect_uri = redirect;
                     // There is a single code, so a later authorize request replaces the challenge
                     // of an earlier one.
                     challenges_["AUTHCODE-C1"] = req.get_param_value("code_challenge");
                   }
                   // Reads the digits after the last colon, as in "localhost:5000/done", which
                   // gives 5000. An address without a port gives 0.
                   int port = 0;
                   if (auto colon = redirect.rfind(':'); colon != std::string::npos)
                     port = std::atoi(redirect.c_str() + colon + 1);
                   if (before_redirect) before_redirect(port, state);
                   const std::string query = redirect_query(state);
                   // An empty query plays a user who never finishes: the page loads but the
                   // launcher's redirect address is not called.
                   if (query.empty()) {
                     res.set_content("<html>sign in here</html>", "text/html");
                     return;
                   }
                   res.status = 302;
                   res.set_header("Location", redirect + "?" + query);
                 });

  server_.handle(
      "/login.microsoftonline.com/consumers/oauth2/v2.0/token",
      [this](const httplib::Request& req, httplib::Response& res) {
        // Looking up a missing field yields an empty string, so an incomplete form fails the
        // comparisons below.
        auto form = parse_form(req.body);
        const bool form_type =
            req.get_header_value("Content-Type") == "application/x-www-form-urlencoded";
        const bool scope_ok = form["scope"] == "XboxLive.SignIn XboxLive.offline_access";
        if (token_scenario == "html") {
          res.set_content("<html>oops</html>", "text/html");
          return;
        }
        if (form["grant_type"] == "authorization_code") {
          std::lock_guard lock(m_);
          // Recomputes the challenge from the verifier and compares it with the one stored at
          // authorize time. Testing contains first keeps an unknown code from adding an empty
          // challenge to the map.
          const bool ok = form_type && scope_ok && challenges_.contains(form["code"]) &&
                          core::base64url_encode(raw_sha256(form["code_verifier"])) ==
                              challenges_[form["code"]] &&
                          form["redirect_uri"] == last_redirect_uri;
          if (!ok) {
            reply_json(res, {{"error", "invalid_grant"}, {"error_description", "bad code"}}, 400);
            return;
          }
          pkce_ok = true;
          reply_json(res, {{"token_type", "bearer"},
                           {"expires_in", 3600},
                           {"access_token", "MSA-AT-1"},
                           {"refresh_token", "MSA-RT-1"}});
          return;
        }
        // Accepts a refresh token by prefix, so the first and the renewed one both work. A wrong
        // content type or scope falls through to the last reply.
        if (form["grant_type"] == "refresh_token" && form["refresh_token"].starts_with("MSA-RT-") &&
            form_type && scope_ok) {
          if (token_scenario == "revoked") {
            reply_json(res,
                       {{"error", "invalid_grant"}, {"error_description", "AADSTS70000: revoked"}},
                       400);
            return;
          }
          json body = {{"access_token", "MSA-AT-2"}, {"expires_in", 3600}};
          // Leaving the field out lets a test check what happens when no new refresh token comes
          // back.
          if (token_scenario != "no-refresh") body["refresh_token"] = "MSA-RT-2";
          reply_json(res, body);
          return;
        }
        reply_json(res, {{"error", "unsupported_grant_type"}}, 400);
      });

  server_.handle("/user.auth.xboxlive.com/user/authenticate", [](const httplib::Request& req,
                                                                 httplib::Response& res) {
    // Parsing with exceptions off turns malformed JSON into a value that is not an object, so it
    // ends in the 401 below.
    json body = json::parse(req.body, nullptr, false);
    const bool ok = req.get_header_value("x-xbl-contract-version") == "1" &&
                    req.get_header_value("Accept") == "application/json" && body.is_object() &&
                    body["Properties"]["SiteName"] == "user.auth.xboxlive.com" &&
                    body["RelyingParty"] == "http://auth.xboxlive.com" &&
                    body["Properties"]["RpsTicket"].get<std::string>().starts_with("d=MSA-AT-");
    if (!ok) {
      res.status = 401;
      return;
    }
    reply_json(res, {{"Token", "XBL-UT"}, {"DisplayClaims", {{"xui", {{{"uhs", "UHS1"}}}}}}});
  });

  server_.handle("/xsts.auth.xboxlive.com/xsts/authorize", [this](const httplib::Request& req,
                                                                  httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    // Any value other than "ok" is itself the JSON error body, sent with 401 before the request is
    // checked.
    if (xsts_scenario != "ok") {
      res.status = 401;
      res.set_content(xsts_scenario, "application/json");
      return;
    }
    // UserTokens must be a list with exactly the token issued by the previous step, not a bare
    // string.
    const bool ok = req.get_header_value("x-xbl-contract-version") == "1" && body.is_object() &&
                    body["Properties"]["SandboxId"] == "RETAIL" &&
                    body["Properties"]["UserTokens"] == json{"XBL-UT"} &&
                    body["RelyingParty"] == "rp://api.minecraftservices.com/";
    if (!ok) {
      res.status = 401;
      return;
    }
    reply_json(res, {{"Token", "XSTS-T"}, {"DisplayClaims", {{"xui", {{{"uhs", "UHS1"}}}}}}});
  });

  server_.handle("/api.minecraftservices.com/launcher/login", [this](const httplib::Request& req,
                                                                     httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    // Unlike the two Xbox steps, this one rejects the contract version header. The xtoken joins
    // the user hash and the token from the previous reply.
    if (!req.get_header_value("x-xbl-contract-version").empty() || !body.is_object() ||
        body["xtoken"] != "XBL3.0 x=UHS1;XSTS-T" || body["platform"] != "PC_LAUNCHER") {
      reply_json(res, {{"errorMessage", "bad xtoken"}}, 401);
      return;
    }
    json reply = login_reply;
    // Numbering the tokens lets a test tell a renewed session from the old one.
    reply["access_token"] = "MC-AT-" + std::to_string(++tokens_issued_);
    reply_json(res, reply);
  });

  server_.handle("/api.minecraftservices.com/minecraft/profile",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   if (!req.get_header_value("Authorization").starts_with("Bearer MC-AT-")) {
                     res.status = 401;
                     return;
                   }
                   std::lock_guard lock(m_);
                   reply_json(res, profile, profile_status);
                 });
  serve_texture("abc123", fake_png(64, 64, 300));
  serve_texture("cape1", fake_png(64, 32, 120));
}

void AuthServices::install_ely() {
  server_.handle("/authserver.ely.by/auth/authenticate", [](const httplib::Request& req,
                                                            httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    // The one-time code must not come in a totp field; it is expected after the password,
    // separated by a colon.
    if (!body.is_object() || req.get_header_value("User-Agent") != "de-radarede/1.0.3" ||
        body.contains("totp") || body["agent"] != json{{"name", "Minecraft"}, {"version", 1}} ||
        body["requestUser"] != true) {
      reply_json(res, {{"errorMessage", "bad request"}}, 400);
      return;
    }
    const std::string password = body["password"];
    // The right password alone gets the two-factor error, password plus code signs in, and
    // anything else counts as invalid credentials.
    if (password == kElyPassword) {
      reply_json(res,
                 {{"error", "ForbiddenOperationException"},
                  {"errorMessage", "Account protected with two factor auth."}},
                 401);
      return;
    }
    if (password != std::string(kElyPassword) + ":" + kElyCode) {
      reply_json(res,
                 {{"error", "ForbiddenOperationException"},
                  {"errorMessage", "Invalid credentials. Invalid nickname or password."}},
                 401);
      return;
    }
    reply_json(res, {{"accessToken", "ELY-AT-1"},
                     {"clientToken", body["clientToken"]},
                     {"selectedProfile",
                      {{"id", "ffc8fdc9-5824-509e-8a57-c99b940fb996"}, {"name", "Tester"}}}});
  });
  server_.handle("/authserver.ely.by/auth/refresh", [this](const httplib::Request& req,
                                                           httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    if (ely_refresh_scenario != "ok" || !body.is_object() ||
        !body["accessToken"].get<std::string>().starts_with("ELY-AT-")) {
      reply_json(res, {{"errorMessage", "Token expired."}}, 401);
      return;
    }
    const std::string old = body["accessToken"];
    // Skips the seven characters of the prefix checked above and adds one, so a token ending in 1
    // is renewed as 2.
    const int n = std::atoi(old.c_str() + 7) + 1;
    // The profile name is empty here, unlike at sign-in, so a caller cannot rely on a refresh to
    // supply the nickname.
    reply_json(
        res, {{"accessToken", "ELY-AT-" + std::to_string(n)},
              {"clientToken", body["clientToken"]},
              {"selectedProfile", {{"id", "ffc8fdc9-5824-509e-8a57-c99b940fb996"}, {"name", ""}}}});
  });
  server_.serve("/authserver.ely.by/auth/invalidate", "");
}

void AuthServices::serve_texture(const std::string& key, const std::string& bytes) {
  server_.serve("/textures.minecraft.net/texture/" + key, bytes, 200,
                {{"Content-Type", "image/png"}});
}

void AuthServices::serve_ely_skin(const std::string& nick, const json& reply, int status) {
  server_.serve("/skinsystem.ely.by/textures/" + nick, reply.dump(), status,
                {{"Content-Type", "application/json"}});
}

// An empty listed_sha256 means the true hash of the jar; passing another value publishes a
// checksum that does not match the download.
void AuthServices::serve_authlib_injector(const std::string& jar_bytes, std::string listed_sha256) {
  if (listed_sha256.empty()) listed_sha256 = core::hash_hex(core::HashKind::Sha256, jar_bytes);
  server_.serve_json("/authlib-injector.yushi.moe/artifact/latest.json",
                     {{"build_number", 53},
                      {"version", "1.2.5"},
                      {"download_url",
                       "https://authlib-injector.yushi.moe/artifact/53/authlib-injector-1.2.5.jar"},
                      {"checksums", {{"sha256", listed_sha256}}}});
  server_.serve("/authlib-injector.yushi.moe/artifact/53/authlib-injector-1.2.5.jar", jar_bytes);
}

// Gives one entry per browser launch, oldest first, and an empty list if the browser was not
// started.
std::vector<std::string> AuthServices::opened() const {
  std::vector<std::string> out;
  std::ifstream in(dir_ / "opened.txt");
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Numbered tokens are listed by prefix, so one entry covers every number issued.
std::vector<std::string> AuthServices::secrets() const {
  return {"MSA-AT-", "MSA-RT-",    "MC-AT-", "XBL-UT",     "XSTS-T",
          "ELY-AT-", kElyPassword, kElyCode, "AUTHCODE-C1"};
}

// EXPECT does not stop at the first hit, so a single run reports each leaked entry.
void AuthServices::expect_no_secrets(const std::string& text, const std::string& where) const {
  for (const auto& s : secrets())
    EXPECT_EQ(text.find(s), std::string::npos) << s << " in " << where;
}

void AuthTest::SetUp() {
  reset_data_root_for_tests();
  harness_start(app);
}

// The harness is finished before the scan, so that lines logged during shutdown are searched too.
void AuthTest::TearDown() {
  harness_finish(app);
  services.expect_no_secrets(log_text(), "latest.log");
  for (const auto& a : answers) services.expect_no_secrets(a, "an answer");
  reset_data_root_for_tests();
}

// Yields empty text when the log directory is unavailable or the file cannot be opened.
std::string AuthTest::log_text() const {
  auto dir = logs_dir();
  if (!dir) return {};
  std::ifstream in(*dir / "latest.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records failed answers as well as good ones, since error text can also carry a token. Only
// answers obtained through here are searched at teardown.
cmd::Answer AuthTest::call(std::string_view name, const json& args) {
  cmd::Answer a = test::answer_of(app, name, args);
  answers.push_back(a.text);
  return a;
}

// A failed command marks the test as failed but lets it continue with a null value; the text is
// parsed only on success.
json AuthTest::ok(std::string_view name, const json& args) {
  cmd::Answer a = call(name, args);
  EXPECT_TRUE(a.ok) << name << ": " << a.text;
  return a.ok ? json::parse(a.text) : json();
}

}  // namespace vorn::test
