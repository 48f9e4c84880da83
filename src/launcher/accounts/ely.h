#pragma once
// Ely.by accounts: sign-in with name or e-mail, password and an optional one-time code at the
// Ely.by authentication server, the refresh before every launch and the invalidation when an
// account is removed.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/http.h"
#include "core/result.h"
#include "launcher/accounts/accounts_file.h"

namespace vorn {

inline constexpr std::string_view kElyTwoFactor = "ELY_TWO_FACTOR";

core::http::Client ely_http_client();

struct ElyReply {
  long status = 0;
  nlohmann::json body;  // null for an empty or non-JSON body
};
// POST of a JSON body to <auth server>/auth/<endpoint>.
Result<ElyReply> ely_authserver_post(const core::http::Client& client, std::string_view endpoint,
                                     const nlohmann::json& body);

Result<StoredAccount> parse_ely_auth_response(const nlohmann::json& reply,
                                              std::string_view client_token);

// 32 lower-case hex digits from 16 random bytes.
std::string new_ely_client_token();
std::string sha256_hex(std::string_view bytes);

// Signs in, stores and selects the account; answers {uuid, name}. The command trims the name
// and the code, never the password; a code present but empty reads as a try with a code.
Result<std::pair<std::string, std::string>> ely_sign_in(std::string_view username,
                                                        std::string_view password,
                                                        const std::optional<std::string>& totp);

// Refreshes the stored Ely.by account's token and saves it; answers the refreshed account.
// One refresh per account at a time; a removal during the refresh wins.
Result<StoredAccount> ely_refresh(std::string_view uuid);

// Tells the server to forget the account's tokens; every outcome is ignored.
void ely_invalidate(const StoredAccount& account);

}  // namespace vorn
