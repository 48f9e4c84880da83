/*
 * Talks to the Ely.by authentication server to sign an account in, renew its token or revoke it.
 * Each operation builds a JSON body and posts it through one helper, which reduces the answer to a
 * status and a JSON value; successful answers then become a StoredAccount through one shared
 * parser. Sign-in creates a client token that is stored with the account, and later refresh and
 * invalidate requests send that same token along with the access token. Refreshes of one account
 * run one after another under its lock.
 */
#include "launcher/accounts/ely.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>

#include "core/endpoints.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/accounts/msa.h"
#include "launcher/base/player_uuid.h"

namespace vorn {

using nlohmann::json;

namespace {

// Texts for the player, used when there is no reply and when the server's own wording cannot be
// shown.
constexpr std::string_view kUnreachable = "Ely.by недоступен — проверь интернет.";
constexpr std::string_view kRefused = "Ely.by отказал во входе";

// Folds a non-object, a missing key and a value that is not a string into the empty string, so
// callers test one case.
std::string text_of(const json& obj, std::string_view key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The server's text, never holding what was sent to it in secret.
std::string refusal_message(const json& body, const std::vector<std::string_view>& secrets) {
  // A missing or non-text errorMessage falls through to the fixed refusal text, and so does one
  // that service_text withholds because it contains a secret.
  if (body.is_object()) {
    auto it = body.find("errorMessage");
    if (it != body.end() && it->is_string())
      if (auto shown = service_text(it->get_ref<const std::string&>(), secrets)) return *shown;
  }
  return std::string(kRefused);
}

}  // namespace

core::http::Client ely_http_client() {
  return account_service_client("de-radarede/1.0.3");
}

// Fails only when the client gets no reply. A refusal by the server still counts as a result, so
// callers must check the status before they use the body.
Result<ElyReply> ely_authserver_post(const core::http::Client& client, std::string_view endpoint,
                                     const json& body) {
  const std::string address =
      std::string(core::endpoints::kElyAuth) + "/auth/" + std::string(endpoint);
  auto reply = client.request("POST", address, {{"Content-Type", "application/json"}}, body.dump());
  if (!reply) return fail(std::string(kUnreachable));
  ElyReply out;
  out.status = reply->status;
  std::string_view text = core::trim_unicode(reply->body);
  if (!text.empty()) {
    out.body = core::parse_json_or_discarded(text);
    // Text that is not JSON becomes null, the same value an empty body leaves, so callers see one
    // form of "nothing usable".
    if (out.body.is_discarded()) out.body = nullptr;
  }
  return out;
}

Result<StoredAccount> parse_ely_auth_response(const json& reply, std::string_view client_token) {
  std::string token = text_of(reply, "accessToken");
  if (token.empty()) return fail("Ely.by не выдал токен");
  std::string id;
  std::string name;
  if (reply.is_object()) {
    auto profile = reply.find("selectedProfile");
    if (profile != reply.end() && profile->is_object()) {
      id = text_of(*profile, "id");
      name = text_of(*profile, "name");
    }
  }
  // The form without dashes is both the one checked and the one stored.
  const std::string uuid = uuid_without_dashes(id);
  if (!is_profile_id(uuid)) return fail("У аккаунта Ely.by нет персонажа");
  StoredAccount a;
  a.uuid = uuid;
  // Any other name counts as none: a refresh then keeps the stored one.
  a.name = is_profile_name(name) ? name : std::string();
  a.minecraft_token = token;
  // No lifetime is read from the reply. ely_refresh does not consult this field; it renews the
  // token on each call.
  a.minecraft_expires_at = 0;
  a.provider = "ely";
  a.client_token = std::string(client_token);
  return a;
}

std::string new_ely_client_token() {
  unsigned char bytes[16];
  // An empty string signals that the random source failed; callers must not send it as a token.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  return core::hex_lower({reinterpret_cast<const char*>(bytes), sizeof bytes});
}

std::string sha256_hex(std::string_view bytes) {
  return core::hash_hex(core::HashKind::Sha256, bytes);
}

// Input is checked before the network is touched, and the account is saved before it is selected,
// so the settings are not pointed at an account that failed to save.
Result<std::pair<std::string, std::string>> ely_sign_in(std::string_view username,
                                                        std::string_view password,
                                                        const std::optional<std::string>& totp) {
  const std::string user(username);
  if (user.empty() || password.empty()) return fail("Введи ник или почту и пароль от Ely.by");
  std::string sent_password(password);
  // The one-time code travels inside the password field: password "abc" with code "123456" is sent
  // as "abc:123456".
  if (totp && !totp->empty()) sent_password += ":" + *totp;
  const std::string client_token = new_ely_client_token();
  if (client_token.empty()) return fail("Не удалось создать ключ входа Ely.by");
  auto client = ely_http_client();
  json body = {{"username", user},
               {"password", sent_password},
               {"clientToken", client_token},
               {"requestUser", true},
               {"agent", {{"name", "Minecraft"}, {"version", 1}}}};
  auto reply = TRY(ely_authserver_post(client, "authenticate", body));
  if (reply.status != 200) {
    const std::string message =
        refusal_message(reply.body, {password, sent_password, client_token});
    // Lower-casing makes the phrase checks below independent of the server's capitals.
    const std::string lower = core::unicode_lower(message);
    // Answers with a fixed marker instead of a text, so the caller can recognise that a code is
    // needed.
    if (lower.find("two factor") != std::string::npos) return fail(std::string(kElyTwoFactor));
    if (lower.find("invalid credentials") != std::string::npos)
      return fail(totp ? "Неверный пароль или код." : "Неверный ник, почта или пароль.");
    return fail(message);
  }
  StoredAccount account = TRY(parse_ely_auth_response(reply.body, client_token));
  TRY(save_account(account));
  TRY(select_account_in_settings(account.uuid));
  return std::pair{account.uuid, account.name};
}

Result<StoredAccount> ely_refresh(std::string_view uuid) {
  auto refresh_lock = account_refresh_lock(uuid);
  // The account is read after the lock is taken, so a caller that had to wait sends the token its
  // predecessor stored, not the replaced one.
  std::lock_guard serial(*refresh_lock);
  auto stored = find_stored_account(uuid);
  if (!stored) return fail("Аккаунт не найден — войди заново.");
  auto client = ely_http_client();
  json body = {{"accessToken", stored->minecraft_token},
               {"clientToken", stored->client_token},
               {"requestUser", true}};
  auto reply = TRY(ely_authserver_post(client, "refresh", body));
  if (reply.status != 200)
    return fail("Вход в Ely.by устарел — войди заново. (" +
                refusal_message(reply.body, {stored->minecraft_token, stored->client_token}) + ")");
  StoredAccount fresh = TRY(parse_ely_auth_response(reply.body, stored->client_token));
  if (fresh.name.empty()) fresh.name = stored->name;
  // False means the account was no longer stored when the reply arrived. The new tokens are then
  // dropped rather than bringing a removed account back.
  if (!TRY(update_stored_account(fresh))) return fail("Аккаунт не найден — войди заново.");
  return fresh;
}

// Works from the tokens in the passed account and neither reads nor changes the stored one.
void ely_invalidate(const StoredAccount& account) {
  auto client = ely_http_client();
  json body = {{"accessToken", account.minecraft_token}, {"clientToken", account.client_token}};
  (void)ely_authserver_post(client, "invalidate", body);
}

}  // namespace vorn
