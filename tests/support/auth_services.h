#pragma once
// A loopback stand-in for the sign-in services: the Microsoft identity platform, Xbox Live,
// XSTS, the Minecraft services (profile, skins, capes), the texture host, the Ely.by
// authentication server and skin system, and the authlib-injector releases, all behind one
// FixtureServer that VORN_URL_REWRITES points the launcher at. A fake browser (VORN_OPENER, a
// curl script) follows the authorize redirect back to the launcher's loopback listener.
//
// Every token, password and code the fixtures hand out is in secrets(); expect_no_secrets
// checks a text (the launcher log, an answer) against them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "launcher/commands/dispatch.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/temp_home.h"

namespace vorn::test {

inline constexpr const char* kMsUuid = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kElyUuid = "ffc8fdc95824509e8a57c99b940fb996";
inline constexpr const char* kElyPassword = "pw-Secret-7";
inline constexpr const char* kElyCode = "604917";

// A raw loopback client: connects, sends each piece (pausing between them), then reads the
// whole reply until the other side closes.
std::string raw_exchange(int port, const std::vector<std::string>& pieces, int pause_ms = 0);
// A connection that sends nothing; closed when the returned descriptor is closed.
int idle_connection(int port);

// A valid 64×h RGBA PNG header with padding bytes up to `size` (nothing else is checked).
std::string fake_png(int width = 64, int height = 64, std::size_t size = 200);

class AuthServices {
 public:
  explicit AuthServices(TempHome& home);

  FixtureServer& server() { return server_; }

  // ---- Microsoft ----
  // The query the authorize step redirects with, given the request's state ("" = no redirect:
  // the fake browser then gets a plain page and the sign-in keeps waiting).
  std::function<std::string(const std::string& state)> redirect_query;
  // Runs on the authorize request before the redirect, with the listener's port and the state.
  std::function<void(int port, const std::string& state)> before_redirect;
  // Token endpoint scenarios: "ok", "no-refresh", "revoked", "html".
  std::string token_scenario = "ok";
  std::string xsts_scenario = "ok";  // "ok" or a JSON body to answer 401 with
  nlohmann::json login_reply;        // /launcher/login success body (access_token set)
  int profile_status = 200;
  nlohmann::json profile;         // /minecraft/profile body
  std::string last_redirect_uri;  // from the authorize request
  bool pkce_ok = false;           // the code exchange proved the verifier
  int minecraft_tokens_issued() const { return tokens_issued_.load(); }

  // ---- Textures (https://textures.minecraft.net/texture/<key>) ----
  void serve_texture(const std::string& key, const std::string& bytes);

  // ---- Ely.by ----
  std::string ely_refresh_scenario = "ok";  // "ok" or "expired"
  void serve_ely_skin(const std::string& nick, const nlohmann::json& reply, int status = 200);

  // ---- authlib-injector ----
  // Serves the release listing and the jar; `listed_sha256` empty: the jar's own digest.
  void serve_authlib_injector(const std::string& jar_bytes, std::string listed_sha256 = {});

  // ---- The fake browser ----
  std::filesystem::path browser_page() const { return dir_ / "page.html"; }
  std::vector<std::string> opened() const;

  // Every secret the fixtures hand out or take in.
  std::vector<std::string> secrets() const;
  void expect_no_secrets(const std::string& text, const std::string& where) const;

 private:
  void install_microsoft();
  void install_ely();

  TempHome& home_;
  FixtureServer server_;
  std::filesystem::path dir_;
  mutable std::mutex m_;
  std::map<std::string, std::string> challenges_;  // code -> challenge
  std::atomic<int> tokens_issued_{0};
};

// A test of the sign-in commands: a temporary home, the services, a fake app, and at the end the
// check that neither the launcher log nor any answer carries a secret of the fixtures.
class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  cmd::Answer call(std::string_view name, const nlohmann::json& args = nlohmann::json::object());
  nlohmann::json ok(std::string_view name, const nlohmann::json& args = nlohmann::json::object());
  std::string log_text() const;

  TempHome home;
  AuthServices services{home};
  FakeApp app;
  std::vector<std::string> answers;
};

}  // namespace vorn::test
