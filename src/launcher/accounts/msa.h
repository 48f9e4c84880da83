#pragma once
// A Microsoft account becomes a game account: the identity platform's token, Xbox Live user
// authentication, XSTS, the Minecraft services' game token and profile. ensure_msa_session
// keeps a stored account's game token fresh for launches and skin changes.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.h"
#include "core/result.h"
#include "launcher/accounts/accounts_file.h"

namespace vorn {

inline constexpr std::string_view kMsaScope = "XboxLive.SignIn XboxLive.offline_access";
inline constexpr std::string_view kBuiltInMsaClientId = "4d7e0c19-8a2b-4f63-9e15-c0d2a7e8f341";
inline constexpr std::int64_t kMsaRefreshMarginSeconds = 180;
inline constexpr std::int64_t kDefaultGameTokenLifetime = 86400;

// Unix seconds; tests hand in their own.
using UnixClock = std::function<std::int64_t()>;
std::int64_t system_unix_now();

// The clients of the account services: 30 seconds per request, connection included.
core::http::Client account_service_client(std::string_view user_agent);
core::http::Client msa_http_client();
// A sign-in service's own text (a refusal, a description) as the window may show it: invalid
// bytes replaced, control characters dropped (line breaks and tabs become blanks), trimmed, at
// most kServiceTextChars characters with "…" where it was cut. None when it holds one of the
// secrets (the password sent, a token), which are never handed back.
inline constexpr std::size_t kServiceTextChars = 300;
std::optional<std::string> service_text(std::string_view text,
                                        const std::vector<std::string_view>& secrets = {});

// settings/msa-client-id.txt, else VORN_MSA_CLIENT_ID, else the built-in id (each trimmed).
std::string msa_client_id();
// name=value pairs joined by "&"; values percent-encoded byte by byte except A-Z a-z 0-9 - . _ ~.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

struct MsaTokens {
  std::string access_token;
  std::string refresh_token;  // empty when the reply had none
};
Result<MsaTokens> msa_token_request(const core::http::Client& client, std::string_view form_body);

struct XboxReply {
  bool success = false;
  nlohmann::json body;  // null when the body is not JSON
};
Result<XboxReply> xbox_post_json(const core::http::Client& client, std::string_view url,
                                 const nlohmann::json& body, bool contract_header);

// The XSTS refusal text for a reply body.
std::string xsts_refusal_text(const nlohmann::json& body);
// expires_in when it is an integer within int64, else the default lifetime.
std::int64_t game_token_lifetime(const nlohmann::json& reply);

Result<StoredAccount> xbox_minecraft_login(const core::http::Client& client,
                                           std::string_view msa_access_token,
                                           std::string_view refresh_token,
                                           const UnixClock& now = system_unix_now);

struct MsaSession {
  std::string uuid;  // 8-4-4-4-12 when stored as 32 characters
  std::string name;
  std::string minecraft_token;
};
// The stored token while it has more than 180 s left, else a refresh through the whole chain,
// saved. One refresh per account at a time; a removal during the refresh wins.
Result<MsaSession> ensure_msa_session(std::string_view uuid,
                                      const UnixClock& now = system_unix_now);

}  // namespace vorn
